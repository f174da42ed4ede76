// What the robustness tests share: a sender and a receiver side by side,
// the state of their files before and after a run, the names of the
// temporary files a run must never leave behind, what a sweep of faulted
// calls tries, and the sender's signatures.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_util.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob::testing {

// The version of the file at `path` with its time; nullopt when missing.
std::optional<Version> VersionOf(const std::string& path);

// Every entry of `directory` (not below it) with its version; a directory
// or symlink is listed with empty bytes and no time.
std::map<std::string, std::optional<Version>> Snapshot(const std::string& directory);

// A file as a run may leave it: "" when `have` is one of the versions in
// `allowed` (nullopt: missing), else what is wrong with `what`.
std::string Unexpected(const std::string& what, const std::optional<Version>& have,
                       const std::vector<std::optional<Version>>& allowed);

// Everything under a scratch root (its files with bytes and times, its
// directories), to be laid down again before each run of a sweep; what a
// run added goes, but for the program link prog/kob.
class SavedTree {
 public:
  explicit SavedTree(const std::string& root);
  void Restore() const;

 private:
  void Save(const std::string& dir);

  std::string root_;
  std::set<std::string> dirs_;
  std::map<std::string, Version> files_;
};

// The N to try in a sweep over the `calls` calls of one kind that a clean
// run makes: every one from 1 with KOB_FAULT_SWEEP=full (tests/check.sh),
// else the first, the last and two between.
std::vector<long> FaultNsToTry(long calls);

// A run under the fault shim: the `n`-th call of `kind` on a path that
// holds `path` ("": any path) fails with `error` (EIO when ""), or, with
// `kill`, the run is killed right before it; `count_file` (when not "")
// gets the calls seen and whether one was failed.
struct FaultShim {
  std::string kind{};
  long n = 1;
  std::string path{};
  std::string error{};
  std::string count_file{};
  bool kill = false;
};

// The environment that preloads the fault shim as `shim` says.
std::map<std::string, std::string> FaultShimEnv(const FaultShim& shim);

// A list of `lines` lines "FILEn.ZIP  <word> n", CR LF ended.
std::string ListText(int lines, const std::string& word);

// The list of `lines` lines with every `every`-th line changed to `word`
// and `added` lines appended: a version a day later.
std::string EditedList(const std::string& list, int every, const std::string& word, int added);

// A change diff of `list` from day `from` to day `to` that puts `line` (CR
// LF ended) in place of the first line of `old_list` and leaves the rest to
// its end record, as MAKE writes that change; *new_list gets the result,
// whose size is the diff's NSize.
std::string FirstLineDiff(const std::string& list, int from, int to, const std::string& old_list,
                          const std::string& line, std::string* new_list);

// A sender (MYOWN=own/FILES.BBS, ADRESSE=123456, DIFFPATH=out, FILESBBS,
// AFTERMAKE appending %NAME to root/aftermake.log) and a receiver
// (LISTPATH=lists), each with INPATH=in and a log in log/.
class SenderAndReceiver {
 public:
  // `archiver`: "" for none, else the PACKER value ("ZIP"); `extra_sender`
  // lines are added to the sender's KOB.CFG.
  explicit SenderAndReceiver(const std::string& archiver = "",
                             const std::vector<std::string>& extra_sender = {});

  KobSetup& sender() { return sender_; }
  KobSetup& receiver() { return receiver_; }
  const KobSetup& sender() const { return sender_; }
  const KobSetup& receiver() const { return receiver_; }

  std::string OwnList() const { return sender_.Path("own/FILES.BBS"); }
  std::string Kept() const { return sender_.ProgramDir() + "/FILES.KOB"; }
  std::string KobDatPath() const { return sender_.ProgramDir() + "/KOB.DAT"; }
  std::string Out(const std::string& name) const { return sender_.Path("out/" + name); }
  std::string Received() const { return receiver_.Path("lists/FILES.BBS"); }
  std::string In(const std::string& name) const { return receiver_.Path("in/" + name); }
  // The names AFTERMAKE was run with, one a line.
  std::string AfterMakeLog() const { return testing::ReadFile(sender_.Path("aftermake.log")); }

  // The sender's list becomes `bytes` with the time of `day`.
  void SetList(int day, const std::string& bytes) const;

  RunResult Make(const std::map<std::string, std::string>& env = {}) const;
  RunResult Update(const std::map<std::string, std::string>& env = {}) const;

  // Moves every diff and archive in the sender's out/, with its signature
  // where it has one, to the receiver's in/ (FILES.BBS stays); returns the
  // names moved.
  std::vector<std::string> Carry() const;

  // Sends `bytes` as the list of day `day`: MAKE, Carry, update. Returns ""
  // when all went well and the receiver holds the list with its time, else
  // what went wrong.
  std::string Publish(int day, const std::string& bytes) const;

 private:
  KobSetup sender_;
  KobSetup receiver_;
};

// The sender's SIGNKEY line, for SenderAndReceiver's `extra_sender`, and
// the key pair it names, written into the sender's keys/ (kob.key, kob.pub).
inline constexpr char kSignKeyLine[] = "SIGNKEY=keys/kob.key";
void WriteSenderKeys(const KobSetup& sender);

// "" when `out_dir` holds beside `published` its signature, good by the
// public key in the file `public_key` for that name and the list version
// of `nsize` and `ntime`; else what is wrong.
std::string SignatureFault(const std::string& out_dir, const std::string& public_key,
                           const std::string& published, std::int32_t nsize, platform::PackedTime ntime);

// The entries of `directory` whose names mark a temporary file of a run:
// *.new, *.KOB-TEMPORARY, names with "TEMP" or "tmp", and `also`.
std::vector<std::string> TemporaryFiles(const std::string& directory,
                                        const std::vector<std::string>& also = {});

// The diffs and archives in `directory`: 12-character QX names.
std::vector<std::string> DiffFiles(const std::string& directory);

// The single file an archive at `archive` holds, unpacked with unzip;
// nullopt when unzip -t finds it damaged or it holds no single file.
std::optional<std::string> UnzippedDiff(const std::string& archive);

// A change body read as a sender writes it whole.
inline std::optional<std::string> AsWritten(std::string_view old_list, std::string_view body) {
  return reference::ApplyChangeBody(old_list, body, reference::BodyReading::kAsWritten);
}

}  // namespace kob::testing
