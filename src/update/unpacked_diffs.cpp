#include "update/unpacked_diffs.h"

#include <cstdint>
#include <set>
#include <utility>

#include "diff/diff_file.h"
#include "frame/errors.h"
#include "frame/text.h"

namespace kob::update {
namespace {

// The names of the diffs an archive can hold: "QX" in any letter case, its
// ADRESSE digits, ".", any digit, and its last two digits.
std::vector<std::string> DiffNamesOf(const std::string& archive) {
  std::vector<std::string> names;
  if (!diff::IsPackedDiffName(archive)) return names;
  for (const char* prefix : {"QX", "Qx", "qX", "qx"}) {
    for (char digit = '0'; digit <= '9'; ++digit) {
      std::string name = diff::ArchiveNameOf(archive, digit);
      name.replace(0, 2, prefix);
      names.push_back(name);
    }
  }
  return names;
}

std::optional<platform::EntryVersion> VersionOfFile(const std::string& path) {
  if (platform::EntryKindOf(path) != platform::EntryKind::kFile) return std::nullopt;
  return platform::VersionOf(path);
}

}  // namespace

ArchiveSnapshot SnapshotArchive(const std::string& in_path, const std::string& archive) {
  ArchiveSnapshot snapshot{archive, VersionOfFile(frame::JoinPath(in_path, archive)), {}};
  std::set<std::pair<std::uint64_t, std::uint64_t>> files;
  for (const std::string& name : DiffNamesOf(archive)) {
    const auto version = VersionOfFile(frame::JoinPath(in_path, name));
    // A file system that ignores letter case finds one file by several names.
    if (version && files.insert({version->device, version->inode}).second)
      snapshot.diffs.emplace(name, *version);
  }
  return snapshot;
}

UnpackedArchive CompareSnapshots(const ArchiveSnapshot& before, const ArchiveSnapshot& after) {
  UnpackedArchive unpacked{
      after.archive, {}, !after.archive_version || before.archive_version != after.archive_version};
  for (const auto& [name, version] : after.diffs) {
    const auto was = before.diffs.find(name);
    if (was == before.diffs.end() || was->second != version) unpacked.diffs.push_back(name);
  }
  return unpacked;
}

void UnpackRecord::Add(UnpackedArchive archive) {
  unpacked_.insert(archive.diffs.begin(), archive.diffs.end());
  archives_.push_back(std::move(archive));
}

}  // namespace kob::update
