#include "update/unpacked_diffs.h"

#include <utility>

#include "diff/diff_file.h"
#include "frame/errors.h"
#include "frame/text.h"

namespace kob::update {

bool IsDiffOfArchive(const std::string& archive, const std::string& name) {
  if (!diff::IsPackedDiffName(archive) || !diff::IsDiffName(name)) return false;
  return frame::UpperStr(name.substr(0, 2)) == "QX" && name.compare(2, 7, archive, 2, 7) == 0 &&
         name.compare(10, 2, archive, 10, 2) == 0;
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
    if (got == bytes.size()) headers.push_back(diff::DecodeHeader(bytes));
  }
  return headers;
}

void UnpackRecord::Add(UnpackedArchive archive) {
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
