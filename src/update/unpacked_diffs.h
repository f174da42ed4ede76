// Which diffs an update run unpacked from the archives in INPATH, so that
// its clean-up erases those and only those.
//
// An archive QX123456.Z61 holds the diffs of the series QX123456 whose day
// of the year ends in 61: QX123456.061, or .161, .261 and .361 when the
// sender's archiver added a later day's diff to an archive still lying in
// its DIFFPATH. What an archive gave is found by comparing those names in
// INPATH, in every letter case, before and after it is unpacked: each that
// is new, or is another file or has been written since (another version),
// came from the archive. A diff that a transfer program brings meanwhile
// under another name, or that waits beside the archive unchanged, is never
// taken for one of the archive's; a file of another name that an archive
// holds stays in INPATH as if it had arrived unpacked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file.h"

namespace kob::update {

// The state of one archive in INPATH and of the diffs it can give.
struct ArchiveSnapshot {
  std::string archive;                                    // its name in INPATH
  std::optional<platform::EntryVersion> archive_version;  // none when it is gone
  std::map<std::string, platform::EntryVersion> diffs;    // the regular files among them
};

// The snapshot of `archive` (a name with IsPackedDiffName) in `in_path`.
ArchiveSnapshot SnapshotArchive(const std::string& in_path, const std::string& archive);

struct UnpackedArchive {
  std::string archive;             // its name in INPATH
  std::vector<std::string> diffs;  // the diffs it gave, in name order
  bool changed = false;            // the archive changed, or went, while it was unpacked
};

// What the archive gave between the snapshots `before` and `after` of its
// unpacking.
UnpackedArchive CompareSnapshots(const ArchiveSnapshot& before, const ArchiveSnapshot& after);

class UnpackRecord {
 public:
  // Records an archive that was unpacked and what it gave.
  void Add(UnpackedArchive archive);

  // True when an archive gave the diff `name` in this run.
  bool IsUnpacked(const std::string& name) const { return unpacked_.count(name) != 0; }

  // Every archive recorded, in the order of unpacking.
  const std::vector<UnpackedArchive>& archives() const { return archives_; }

 private:
  std::vector<UnpackedArchive> archives_;
  std::unordered_set<std::string> unpacked_;
};

}  // namespace kob::update
