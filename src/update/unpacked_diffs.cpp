/*
 * Matches diff names to their archive, reads the headers of unpacked diffs and records what
 * archives gave, in tables that answer by name without searching the archive list.
 */
#include "update/unpacked_diffs.h"

#include <utility>

#include "diff/diff_file.h"
#include "frame/errors.h"
#include "frame/text.h"

namespace kob::update {

bool IsDiffOfArchive(const std::string& archive, const std::string& name) {
  // The letter is read from the archive's name by position below, so its shape is checked first.
  if (!diff::IsPackedDiffName(archive) || !diff::IsDiffName(name)) return false;
  // The archive's name is the diff's with its archiver letter, the series
  // letters in any case.
  const std::string archive_of_name = diff::ArchiveNameOf(name, archive[diff::kArchiverLetterAt]);
  // QX123456.161 with the letter Z becomes QX123456.Z61; comparing only behind the series letters
  // lets qx match QX.
  return diff::HasSeriesLetters(name) &&
         archive_of_name.compare(diff::kSeriesLettersLength, std::string::npos, archive,
                                 diff::kSeriesLettersLength) == 0;
}

std::vector<diff::DiffHeader> HeadersIn(const std::string& directory, const std::vector<std::string>& names) {
  std::vector<diff::DiffHeader> headers;
  for (const std::string& name : names) {
    platform::File file;
    frame::CheckIo(
        platform::File::OpenExisting(frame::JoinPath(directory, name), platform::OpenMode::kRead, &file));
    diff::HeaderBytes bytes{};
    std::size_t got = 0;
    frame::CheckIo(file.Read(bytes.data(), bytes.size(), &got));
    frame::CheckIo(file.Close());
    // A shorter file is skipped, so the headers need not line up with the names.
    if (got == bytes.size()) headers.push_back(diff::DecodeHeader(bytes));
  }
  return headers;
}

void UnpackRecord::Add(UnpackedArchive archive) {
  // Copied before the move below; for a repeated name, insert keeps the signed version already
  // there.
  unpacked_.insert(archive.diffs.begin(), archive.diffs.end());
  signed_.insert(archive.signed_versions.begin(), archive.signed_versions.end());
  archives_.push_back(std::move(archive));
}

std::optional<platform::EntryVersion> UnpackRecord::SignedVersion(const std::string& name) const {
  const auto it = signed_.find(name);
  if (it == signed_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kob::update
