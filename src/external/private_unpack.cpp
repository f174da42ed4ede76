/*
 * Copies an archive into a fresh private directory, unpacks it there and tells what came out.
 * Prepare must succeed before Unpack, since it sets the directory, the copy's name and the byte
 * count on which Unpack builds its bound; Run does both in turn. Unpack keeps its outcome in
 * members, so a failed unpacking shows in Failure and not in the value Run returns.
 */
#include "external/private_unpack.h"

#include <algorithm>
#include <cstdint>

#include "external/archiver.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "platform/archiver_process.h"
#include "platform/error_number.h"

namespace kob::external {
namespace {

constexpr std::int64_t kMegabyte = std::int64_t{1024} * 1024;

// "in/A.ZIP" gives "A.ZIP"; a path without a slash is returned whole.
std::string LastPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindNote(const platform::DirectoryEntry& entry) {
  switch (entry.kind) {
    case platform::EntryKind::kSymlink:
      return " (symbolischer Link)";
    case platform::EntryKind::kDirectory:
      return " (Verzeichnis)";
    case platform::EntryKind::kOther:
      return " (Gerät, Pipe oder Socket)";
    case platform::EntryKind::kFile:
      // A link count above 1 means that the same file also has a name elsewhere, so it is marked
      // although it is a regular file.
      return entry.links > 1 ? " (harter Link)" : "";
    case platform::EntryKind::kMissing:
      break;
  }
  return "";
}

}  // namespace

int PrivateUnpack::Run(const frame::Settings& settings, const std::string& parent,
                       const std::string& archive_path, frame::PackerIndex archiver) {
  if (const int rc = Prepare(parent, archive_path); frame::IoFailed(rc)) return rc;
  Unpack(settings, archiver);
  return platform::kOk;
}

int PrivateUnpack::Prepare(const std::string& parent, const std::string& archive_path) {
  archive_name_ = LastPart(archive_path);
  if (const int rc = platform::PrivateDirectory::Create(parent, frame::kUnpackDirPrefix, &dir_);
      frame::IoFailed(rc))
    return rc;
  if (const int rc = platform::CopyRegularFile(archive_path, copy_path(), &archive_version_);
      frame::IoFailed(rc)) {
    (void)dir_.Remove();
    // The copy's error is what the caller gets, even if removing the directory fails as well.
    return rc;
  }
  // The bound is on what the archiver adds to the archive's copy.
  if (const int rc = platform::TreeBytes(dir_.path(), &copy_bytes_); frame::IoFailed(rc)) {
    (void)dir_.Remove();
    return rc;
  }
  return platform::kOk;
}

void PrivateUnpack::Unpack(const frame::Settings& settings, frame::PackerIndex archiver) {
  limit_mb_ = settings.UnpackLimit;
  // Computed in 64 bits, as a limit of 2048 MB is already 2147483648 bytes, one more than a signed
  // 32-bit number holds. The copy's bytes are added because it lies in the same directory and
  // would otherwise use up part of the limit.
  const platform::ArchiverBounds bounds{dir_.path(),
                                        std::int64_t{settings.UnpackLimit} * kMegabyte + copy_bytes_};
  // The bare name is enough, because RunArchiver enters the directory before the command runs.
  result_ = RunArchiver(settings, archive_name_, "", dir_.path(), archiver, Direction::kUnpack, "", bounds);
}

std::string PrivateUnpack::copy_path() const { return frame::JoinPath(dir_.path(), archive_name_); }

std::string PrivateUnpack::Failure(const std::string& template_text) const {
  if (frame::IoFailed(result_.start_error))
    return template_text + " lieferte Fehlercode #" + frame::NumToStr(result_.start_error);
  // Tested before the exit status, so that an archiver stopped at its bound is reported with the
  // limit and not with a mere status.
  if (result_.over_limit)
    return template_text + " entpackte mehr als " + frame::NumToStr(limit_mb_) + " MB (UNPACKLIMIT)";
  if (result_.exit_status != 0)
    return template_text + " endete mit Status " + frame::NumToStr(result_.exit_status);
  return "";
}

std::vector<platform::DirectoryEntry> PrivateUnpack::Entries() const {
  std::vector<platform::DirectoryEntry> entries;
  frame::CheckIo(platform::ListEntries(dir_.path(), &entries));
  // Name and kind must both match: if the archiver put a symlink or directory in place of the
  // copy, that entry stays in the list for the caller to see.
  std::erase_if(entries, [this](const platform::DirectoryEntry& e) {
    return e.name == archive_name_ && e.kind == platform::EntryKind::kFile;
  });
  return entries;
}

// Searches for the prefix that Prepare gives its directories, so `directory` has to be the parent
// used by the earlier run.
void RemoveUnpackLeftovers(const std::string& directory) {
  platform::RemoveLeftoverPrivateDirectories(directory, frame::kUnpackDirPrefix);
}

std::string EntryNames(const std::vector<platform::DirectoryEntry>& entries) {
  std::string text;
  for (const platform::DirectoryEntry& entry : entries) {
    if (!text.empty()) text += ", ";
    text += frame::VisibleName(entry.name) + KindNote(entry);
    // Checked after a name is added, so the last one is never cut: 250 characters plus ", " and a
    // name of 10 make 262, and the loop ends there.
    if (text.size() > 255) break;  // a log line holds no more
  }
  return text;
}

}  // namespace kob::external
