// Which diffs an update run unpacked from the archives in INPATH, so that
// its clean-up erases those and only those.
//
// An archive QX123456.Z61 holds the diffs of the series QX123456 whose day
// of the year ends in 61: QX123456.061, or .161, .261 and .361 when the
// sender's archiver added a later day's diff to an archive still lying in
// its DIFFPATH (IsDiffOfArchive). Those, and nothing else it holds, are
// taken from it into INPATH (unpack_incoming.h), each under its own name;
// the record says which.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "diff/diff_file.h"
#include "platform/file.h"

namespace kob::update {

// True when `name` is a diff that the archive `archive` (a name with
// IsPackedDiffName) can hold: "QX" in any letter case, the archive's
// ADRESSE digits, ".", any digit, and the archive's last two digits.
bool IsDiffOfArchive(const std::string& archive, const std::string& name);

// The headers of the diffs `names`, regular files in `directory` (an
// archive's private directory), as they are written; a diff shorter than a
// header has none. A file that cannot be opened or read is a run-time error.
std::vector<diff::DiffHeader> HeadersIn(const std::string& directory, const std::vector<std::string>& names);

struct UnpackedArchive {
  std::string archive;             // its name in INPATH
  std::vector<std::string> diffs;  // the diffs it gave, in name order
  bool changed = false;            // the archive changed, or went, while it was unpacked
  // A diff it holds was not taken: another entry in INPATH has its name.
  // The archive stays for the next run, whatever became of its other diffs.
  bool incomplete = false;
  // With TRUST, the archive's signature was good, and these are the
  // versions its diffs had in INPATH once they were taken: a diff of
  // another version is not the one that was unpacked from the checked copy.
  std::map<std::string, platform::EntryVersion> signed_versions;
};

class UnpackRecord {
 public:
  // Records an archive that was unpacked and what it gave.
  void Add(UnpackedArchive archive);

  // True when an archive gave the diff `name` in this run.
  bool IsUnpacked(const std::string& name) const { return unpacked_.count(name) != 0; }

  // The version the diff `name` had when it was taken from an archive whose
  // signature was good; nothing for any other.
  std::optional<platform::EntryVersion> SignedVersion(const std::string& name) const;

  // Every archive recorded, in the order of unpacking.
  const std::vector<UnpackedArchive>& archives() const { return archives_; }

 private:
  std::vector<UnpackedArchive> archives_;
  std::unordered_set<std::string> unpacked_;
  std::map<std::string, platform::EntryVersion> signed_;
};

}  // namespace kob::update
