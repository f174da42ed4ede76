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

#include <string>
#include <unordered_set>
#include <vector>

namespace kob::update {

// True when `name` is a diff that the archive `archive` (a name with
// IsPackedDiffName) can hold: "QX" in any letter case, the archive's
// ADRESSE digits, ".", any digit, and the archive's last two digits.
bool IsDiffOfArchive(const std::string& archive, const std::string& name);

struct UnpackedArchive {
  std::string archive;             // its name in INPATH
  std::vector<std::string> diffs;  // the diffs it gave, in name order
  bool changed = false;            // the archive changed, or went, while it was unpacked
  // A diff it holds was not taken: another entry in INPATH has its name.
  // The archive stays for the next run, whatever became of its other diffs.
  bool incomplete = false;
};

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
