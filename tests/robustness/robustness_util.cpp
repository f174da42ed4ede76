/*
 * Sets the scene for robustness tests and judges what a run leaves behind. A SenderAndReceiver
 * prepares two program roots; Publish drives a whole round through SetList, Make, Carry and
 * Update, and tests that stop a run call those steps singly. VersionOf, Snapshot and Unexpected
 * reduce files to bytes and time so that states can be compared, while SavedTree puts a saved
 * state back. FaultNsToTry picks which call to hit, and FaultShimEnv turns that into environment
 * variables that Make or Update can take. Unexpected, Publish and SignatureFault return a text
 * that is empty when all is well.
 */
#include "robustness_util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "kob_process.h"
#include "list_reference.h"
#include "sign/key_files.h"
#include "sign/key_pair.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"

namespace kob::testing {
namespace fs = std::filesystem;

std::optional<Version> VersionOf(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symlink shows up as itself and a dangling one does not count
  // as missing.
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) return Version{S_ISLNK(st.st_mode) ? "<symlink>" : "<not a file>", std::nullopt};
  return Version{ReadFile(path), FileTime(path)};
}

std::map<std::string, std::optional<Version>> Snapshot(const std::string& directory) {
  std::map<std::string, std::optional<Version>> entries;
  for (const std::string& name : ListDirectory(directory)) entries[name] = VersionOf(directory + "/" + name);
  return entries;
}

std::string Unexpected(const std::string& what, const std::optional<Version>& have,
                       const std::vector<std::optional<Version>>& allowed) {
  for (const auto& a : allowed) {
    // A missing file matches only an allowed nullopt. Past this line both are present or both
    // missing, so testing `have` alone is enough below.
    if (have.has_value() != a.has_value()) continue;
    if (!have || (have->bytes == a->bytes && have->time == a->time)) return "";
  }
  return what + (have ? " holds " + std::to_string(have->bytes.size()) + " bytes of no allowed version"
                      : " is missing");
}

SavedTree::SavedTree(const std::string& root) : root_(root) { Save(""); }

// First removes what was not saved, then rewrites every saved file, changed or not. dirs_ holds ""
// for the root itself, so entries directly under the root are checked too.
void SavedTree::Restore() const {
  for (const std::string& dir : dirs_) {
    for (const std::string& name : ListDirectory(root_ + "/" + dir)) {
      const std::string path = dir.empty() ? name : dir + "/" + name;
      // Save records no symlinks, so the program link is in neither set and would be deleted
      // without this exception. Any other link goes.
      if (files_.count(path) == 0 && dirs_.count(path) == 0 && path != "prog/kob")
        fs::remove_all(root_ + "/" + path);
    }
  }
  for (const auto& [path, version] : files_) {
    WriteFile(root_ + "/" + path, version.bytes);
    // The time comes after the write, which would otherwise stamp the file with the current time.
    SetFileTime(root_ + "/" + path, platform::UnpackDateTime(*version.time));
  }
}

void SavedTree::Save(const std::string& dir) {
  dirs_.insert(dir);
  for (const std::string& name : ListDirectory(root_ + "/" + dir)) {
    const std::string path = dir.empty() ? name : dir + "/" + name;
    // Must come before is_directory, which follows links: a link to a directory would be walked as
    // if it were part of the tree.
    if (fs::is_symlink(root_ + "/" + path)) continue;
    if (fs::is_directory(root_ + "/" + path)) {
      Save(path);
    } else {
      files_[path] = *VersionOf(root_ + "/" + path);
    }
  }
}

std::vector<long> FaultNsToTry(long calls) {
  const char* sweep = std::getenv("KOB_FAULT_SWEEP");
  std::vector<long> ns;
  if (sweep != nullptr && std::string(sweep) == "full") {
    for (long n = 1; n <= calls; ++n) ns.push_back(n);
    return ns;
  }
  std::set<long> sample;
  // Rounded-up thirds: 10 calls give 1, 4, 7 and 10. For few calls the values coincide and the set
  // drops the repeats, so 2 calls give just 1 and 2.
  for (long n : {1L, (calls + 2) / 3, (2 * calls + 2) / 3, calls}) {
    if (n >= 1) sample.insert(n);
  }
  return {sample.begin(), sample.end()};
}

std::map<std::string, std::string> FaultShimEnv(const FaultShim& shim) {
  // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as a
  // preloaded shim is, so that check is turned off for instrumented builds, and leak reports with
  // it.
  std::map<std::string, std::string> env = {{"LD_PRELOAD", KOB_FAULT_SHIM},
                                            {"KOB_FAULT_KIND", shim.kind},
                                            {"KOB_FAULT_N", std::to_string(shim.n)},
                                            {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  if (!shim.path.empty()) env["KOB_FAULT_PATH"] = shim.path;
  if (!shim.error.empty()) env["KOB_FAULT_ERRNO"] = shim.error;
  if (!shim.count_file.empty()) env["KOB_FAULT_COUNT"] = shim.count_file;
  if (shim.kill) env["KOB_FAULT_KILL"] = "1";
  return env;
}

std::string ListText(int lines, const std::string& word) {
  std::vector<std::string> text;
  for (int i = 0; i < lines; ++i)
    text.push_back("FILE" + std::to_string(i) + ".ZIP  " + word + " " + std::to_string(i));
  return CrLfLines(text);
}

// Splits the list at CR LF, edits it and joins it again. `every` must be at least 1, as a step of
// 0 would never get past the first line.
std::string EditedList(const std::string& list, int every, const std::string& word, int added) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find("\r\n", at);
    // For a last line without CR LF, `end` is npos and the length runs past the end, which substr
    // cuts to the rest of the text.
    lines.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 2;
  }
  // Counting starts at index 0, so the first line of a non-empty list is always changed. With 40
  // lines and `every` 7 these are 0, 7, 14, 21, 28 and 35. The word goes in front and the old text
  // stays: "neu FILE0.ZIP  alt 0".
  for (std::size_t i = 0; i < lines.size(); i += static_cast<std::size_t>(every))
    lines[i] = word + " " + lines[i];
  for (int i = 0; i < added; ++i) lines.push_back("NEW" + std::to_string(i) + ".ZIP  " + word);
  return CrLfLines(lines);
}

std::string FirstLineDiff(const std::string& list, int from, int to, const std::string& old_list,
                          const std::string& line, std::string* new_list) {
  // Includes the CR LF, hence the + 2. `old_list` must contain one, since npos + 2 would wrap
  // round to a length of 1.
  const std::string first = old_list.substr(0, old_list.find("\r\n") + 2);
  std::string diff = Diff(
      list, from, to,
      reference::Record(0, static_cast<std::int32_t>(first.size()), static_cast<std::int32_t>(line.size())) +
          line + reference::Record(0, 0, 0));
  *new_list = line + old_list.substr(first.size());
  // Overwrites four bytes in place, so the diff keeps its length. The result must be built first
  // because its size is what goes in: 100 bytes with a first line of 20 replaced by one of 25 give
  // 105.
  diff.replace(31, 4, reference::Le32(static_cast<std::int32_t>(new_list->size())));  // NSize
  return diff;
}

SenderAndReceiver::SenderAndReceiver(const std::string& archiver,
                                     const std::vector<std::string>& extra_sender) {
  UseKobTimeZone();
  for (const KobSetup* k : {&sender_, &receiver_}) {
    // Both roots get the same directories, though the receiver's configuration names only in,
    // lists and log.
    for (const char* dir : {"in", "lists", "out", "log", "own"}) MakeDirectory(k->Path(dir));
  }
  std::vector<std::string> sender = {
      "LOGNAME=log/kob.log", "INPATH=in",    "LISTPATH=lists", "MYOWN=own/FILES.BBS",
      "ADRESSE=123456",      "DIFFPATH=out", "FILESBBS",       "AFTERMAKE=echo %NAME >> aftermake.log"};
  if (!archiver.empty()) sender.insert(sender.end(), {"PACKER=" + archiver, "OS2PACKERZIP=zip -j -q %A %F"});
  sender.insert(sender.end(), extra_sender.begin(), extra_sender.end());
  sender_.WriteConfig(Config(sender));
  receiver_.WriteConfig(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"}));
}

void SenderAndReceiver::SetList(int day, const std::string& bytes) const {
  WriteFile(OwnList(), bytes);
  SetFileTime(OwnList(), Day(day));
}

RunResult SenderAndReceiver::Make(const std::map<std::string, std::string>& env) const {
  return sender_.Run({"MAKE"}, env);
}

RunResult SenderAndReceiver::Update(const std::map<std::string, std::string>& env) const {
  return receiver_.Run({}, env);
}

std::vector<std::string> SenderAndReceiver::Carry() const {
  std::vector<std::string> moved = DiffFiles(sender_.Path("out"));
  // Lists the directory a second time instead of looping over `moved`, because push_back may
  // reallocate the vector being walked.
  for (const std::string& name : DiffFiles(sender_.Path("out"))) {
    if (Exists(Out(sign::SignatureFileName(name)))) moved.push_back(sign::SignatureFileName(name));
  }
  // Renaming keeps each file's time and replaces a file of the same name already in in/. A failure
  // throws.
  for (const std::string& name : moved) fs::rename(Out(name), In(name));
  return moved;
}

// Stops at the first step that fails, and the text then carries that run's output. The sender's
// list has already been replaced by that point.
std::string SenderAndReceiver::Publish(int day, const std::string& bytes) const {
  SetList(day, bytes);
  const RunResult make = Make();
  if (make.exit_code != 0)
    return "MAKE of day " + std::to_string(day) + " ended with " + std::to_string(make.exit_code) + ":\n" +
           make.out + make.err;
  Carry();
  const RunResult update = Update();
  if (update.exit_code != 0)
    return "update of day " + std::to_string(day) + " ended with " + std::to_string(update.exit_code) +
           ":\n" + update.out + update.err;
  // Exit code 0 alone does not prove that the diff was applied, so bytes and time are both
  // compared.
  if (ReadFile(Received()) != bytes || FileTime(Received()) != Time(day))
    return "after day " + std::to_string(day) + " the receiver's list differs from the sender's:\n" +
           update.out + update.err;
  return "";
}

void WriteSenderKeys(const KobSetup& sender) {
  MakeDirectory(sender.Path("keys"));
  sign::KeyPairFiles files;
  // WriteKeyPair reports a problem as text, with an empty one for success. Throwing ends the setup
  // at once instead of letting a test go on without keys.
  if (const std::string problem = sign::WriteKeyPair(sender.Path("keys"), &files); !problem.empty())
    throw std::runtime_error(problem);
}

std::string SignatureFault(const std::string& out_dir, const std::string& public_key,
                           const std::string& published, std::int32_t nsize, platform::PackedTime ntime) {
  const std::string signature = sign::SignatureFileName(published);
  if (!Exists(out_dir + "/" + signature)) return published + " without " + signature;
  sign::PublicKey key;
  if (std::string problem = sign::ReadPublicKeyFile(public_key, &key); !problem.empty()) return problem;
  std::string text;
  if (sign::ReadSignatureFile(out_dir + "/" + signature, &text) != platform::kOk)
    return signature + " cannot be read";
  const sign::Verification verdict = sign::VerifyFile(key, out_dir + "/" + published, text);
  if (verdict.verdict != sign::Verdict::kGood) return signature + ": " + verdict.reason;
  // A good signature only shows that the file is the one signed. Comparing the trusted comment
  // also ties it to this name, size and time, so one made for another list version is reported.
  // The first field is the name without its extension: "QX123456" for "QX123456.061".
  const std::string comment = sign::TrustedComment({published.substr(0, 8), published, nsize, ntime});
  if (verdict.trusted_comment != comment) return signature + " signs " + verdict.trusted_comment;
  return "";
}

std::vector<std::string> TemporaryFiles(const std::string& directory, const std::vector<std::string>& also) {
  std::vector<std::string> found;
  for (const std::string& name : ListDirectory(directory)) {
    // Matching is case-sensitive, and a "~" anywhere in the name counts as well. Names in `also`
    // must match whole.
    const bool temporary = name.ends_with(".new") || name.find("KOB-TEMPORARY") != std::string::npos ||
                           name.find("TEMP") != std::string::npos || name.find("tmp") != std::string::npos ||
                           name.find("~") != std::string::npos;
    bool named = false;
    for (const std::string& a : also) named = named || a == name;
    if (temporary || named) found.push_back(name);
  }
  return found;
}

std::vector<std::string> DiffFiles(const std::string& directory) {
  std::vector<std::string> found;
  for (const std::string& name : ListDirectory(directory)) {
    // Twelve characters fit names such as QX123456.061 for a diff and QX123456.Z61 for an archive,
    // while FILES.BBS in the same directory is passed over.
    if (name.size() == 12 && (name.rfind("QX", 0) == 0 || name.rfind("qx", 0) == 0)) found.push_back(name);
  }
  return found;
}

std::optional<std::string> UnzippedDiff(const std::string& archive) {
  if (ReadFile(archive).size() < 22) return std::nullopt;  // shorter than an empty archive
  ScopedTempDir scratch;
  // Tests the whole archive before unpacking. unzip extracts into its working directory, the
  // scratch one, so `archive` should be an absolute path.
  if (RunTool({"unzip", "-tqq", archive}, scratch.path()) != 0) return std::nullopt;
  if (RunTool({"unzip", "-qq", archive}, scratch.path()) != 0) return std::nullopt;
  const std::vector<std::string> names = ListDirectory(scratch.path());
  // Counts top-level entries, so an archive that unpacks to nothing or to several files yields
  // nullopt.
  if (names.size() != 1) return std::nullopt;
  return ReadFile(scratch.Path(names[0]));
}

}  // namespace kob::testing
