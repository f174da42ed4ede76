// Fuzz target: one diff file in INPATH and its list in LISTPATH, taken up by
// the update run as it runs for real (header checks, passes, application,
// report, clean-up).
//
// Input: one mode byte, then a list and a diff file (fuzz_util.h SplitInput).
// Mode bits 0-1: 0 no list; 1 a list whose time is the diff's OTime (the
// OTime bytes are patched to fit); 2 a list with a fixed time; 3 a list whose
// time is the diff's NTime. Bit 2 DEBUG, bit 3 LOGSTYLE=ONEFOREACH.
//
// Rules held: a diff with a bad header, another version, a Name that is no
// plain file name, times that are no dates or do not move on, a damaged or
// cut change body (one of no record at all too), or a result of another size
// than NSize (Ctrl-Z padding aside) is rejected; one dated more than 48
// hours ahead waits, reported; a diff that fits is applied exactly as the
// format defines (reference.h), and one whose result the list is already
// (its NTime and NSize) is cleaned up; afterwards the list is either as
// before, bytes and time, or the whole new version with NTime, no other file
// has appeared but the series binding KOB.SER, and the log and KOB.MSG say
// what happened. No run-time error may come out of a diff.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/config.h"
#include "frame/errors.h"
#include "frame/screen.h"
#include "fuzz_util.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/console.h"
#include "platform/file.h"
#include "reference.h"
#include "update/header_check.h"
#include "update/trusted_keys.h"
#include "update/update_run.h"

namespace kob::fuzz {
namespace {

constexpr char kDiffName[] = "QX123456.001";
constexpr char kDefaultList[] = "FILES.BBS";
const platform::PackedTime kListTime = platform::PackDateTime({2024, 3, 1, 10, 0, 0});

enum class Expect { kApplied, kNotApplicable, kBadHeader, kDamaged, kDatedAhead, kAppliedEarlier };

struct Case {
  int list_mode = 0;
  std::string list;
  std::string diff;
  ModelHeader header;
  std::string list_name;
};

struct State {  // of the list, before and after the run
  bool exists = false;
  std::string bytes;
  platform::PackedTime time = 0;
};

std::string In() { return ScratchDir() + "/in"; }
std::string Lists() { return ScratchDir() + "/lists"; }
std::string Logs() { return ScratchDir() + "/log"; }

frame::Settings& RunSettings() {
  static frame::Settings settings = [] {
    frame::Settings s;
    s.InPath = In();
    s.ListPath = Lists();
    s.LogName = Logs() + "/kob.log";
    s.ProgramDir = ScratchDir();
    for (std::size_t i = 1; i < s.UnpackerCmd.size(); ++i) s.UnpackerCmd[i] = "false %A";
    s.OwnListDir = s.ListPath;
    s.LogDir = Logs() + "/";
    return s;
  }();
  return settings;
}

void SetTime(const std::string& path, platform::PackedTime time) {
  platform::File file;
  if (platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, &file) != 0 ||
      file.SetTime(time) != 0 || file.Close() != 0) {
    Fail("cannot set the time of " + path);
  }
}

platform::PackedTime TimeOf(const std::string& path) {
  platform::PackedTime time = 0;
  if (platform::GetFileTime(path, &time) != 0) Fail("cannot read the time of " + path);
  return time;
}

// The packed time a file gets when NTime is set on it (a time that does not
// exist, such as month 0, reads back as another).
platform::PackedTime SetTimeReadsBackAs(platform::PackedTime time) {
  const std::string probe = ScratchDir() + "/probe";
  WriteBytes(probe, "");
  SetTime(probe, time);
  return TimeOf(probe);
}

State ListState(const Case& c) {
  State state;
  const std::string path = Lists() + "/" + c.list_name;
  state.exists = PathExists(path);
  if (!state.exists) return state;
  state.bytes = ReadBytes(path);
  state.time = TimeOf(path);
  return state;
}

void PatchOTime(std::string* diff, platform::PackedTime time) {
  diff->replace(23, 4, reference::Le32(static_cast<std::int32_t>(time)));
}

// Writes the list and the diff as the mode says.
Case Prepare(const std::uint8_t* data, std::size_t size) {
  Case c;
  c.list_mode = data[0] & 3;
  const TwoParts parts = SplitInput({reinterpret_cast<const char*>(data) + 1, size - 1});
  c.list = std::string(parts.first);
  c.diff = std::string(parts.rest);
  c.header = ReadModelHeader(c.diff);
  c.list_name = IsPlainName(c.header.name) ? c.header.name : kDefaultList;
  if (c.list_mode != 0) {
    const std::string path = Lists() + "/" + c.list_name;
    WriteBytes(path, c.list);
    SetTime(path, c.list_mode == 3 ? c.header.n_time : kListTime);
    if (c.list_mode == 1 && c.header.whole && c.header.o_time != 0) {
      PatchOTime(&c.diff, TimeOf(path));
      c.header = ReadModelHeader(c.diff);  // the new OTime may make the times sensible, or not
    }
  }
  WriteBytes(In() + "/" + kDiffName, c.diff);
  return c;
}

// What the run must do with the case, and the new list when it applies.
Expect Expected(const Case& c, const State& before, platform::PackedTime latest, std::string* new_list) {
  const ModelHeader& h = c.header;
  if (!IsUsable(h)) return Expect::kBadHeader;
  if (h.n_time > latest) return Expect::kDatedAhead;
  // The list has the diff's NTime and its size: an earlier run applied it.
  if (before.exists && before.time == h.n_time && static_cast<std::int32_t>(before.bytes.size()) == h.n_size)
    return Expect::kAppliedEarlier;
  const bool beyond_end = h.header_size > c.diff.size();
  const std::string_view body = beyond_end ? "" : std::string_view(c.diff).substr(h.header_size);
  if (h.o_time == 0) {
    if (before.exists && before.time >= h.n_time) return Expect::kNotApplicable;
    if (beyond_end || static_cast<std::int32_t>(body.size()) != h.n_size) return Expect::kDamaged;
    *new_list = std::string(body);
    return Expect::kApplied;
  }
  if (!before.exists || before.time != h.o_time) return Expect::kNotApplicable;
  if (beyond_end || body.empty()) return Expect::kDamaged;  // no record at all: cut behind its header
  const std::optional<std::string> rebuilt = ApplyChangeBody(before.bytes, body);
  const std::optional<std::string> kept =
      rebuilt ? FitToNSize(*rebuilt, before.bytes, static_cast<std::uint32_t>(h.n_size)) : std::nullopt;
  if (!kept) return Expect::kDamaged;
  *new_list = *kept;
  return Expect::kApplied;
}

std::string LogText() {
  std::string text;
  for (const std::string& name : Entries(Logs())) {
    if (name.ends_with(".LOG") || name == "kob.log") text += ReadBytes(Logs() + "/" + name);
  }
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs the update; false when it stopped with a fatal error that the program
// documents for a diff ((24) to (30)); any other stop is a finding.
bool RunUpdate() {
  log::UseSettings(RunSettings());
  try {
    log::OpenMainLog();
    update::UpdateRun(RunSettings(), update::TrustedKeys());
    log::CloseMainLog();
    log::CloseMessageFile();
    if (platform::Screen::Standard().line_open()) frame::ScreenEndLine();
    return true;
  } catch (const frame::OrderlyStop&) {
    if (platform::Screen::Standard().line_open()) frame::ScreenEndLine();
    const std::string log = LogText();
    const std::size_t at = log.rfind("Fehler: (");
    const std::string number = at == std::string::npos ? "" : log.substr(at + 8, 4);
    for (const char* documented : {"(24)", "(25)", "(26)", "(28)", "(29)", "(30)"}) {
      if (number == documented) return false;
    }
    Fail("the update run stopped with an undocumented fatal error:\n" + log);
  } catch (const frame::RuntimeError& error) {
    Fail("run-time error " + std::to_string(error.number) + " at " + std::to_string(error.address) +
         " from a diff:\n" + LogText());
  }
}

// A stopped run skips the clean-up, which would remove the list log's semaphore.
void CheckFiles(const Case& c, bool finished) {
  const std::vector<std::string> lists = Entries(Lists());
  Require(lists.empty() || (lists.size() == 1 && lists[0] == c.list_name),
          "LISTPATH holds more than the list (a temporary file left?)");
  for (const std::string& name : Entries(ScratchDir())) {
    if (name != "in" && name != "lists" && name != "log" && name != "probe" && name != "KOB.MSG" &&
        name != "KOB.SER") {
      Fail("a file appeared beside the directories: " + name);
    }
  }
  for (const std::string& name : Entries(Logs())) {
    if (name != "kob.log" && name != "QX123456.LOG" && (finished || name != "QX123456.$$$")) {
      Fail("a file appeared in the log directory: " + name);
    }
  }
  const std::vector<std::string> in = Entries(In());
  Require(in.empty() || (in.size() == 1 && in[0] == kDiffName), "INPATH holds another file");
}

void CheckOutcome(const Case& c, const State& before, const State& after, Expect expect,
                  const std::string& new_list) {
  const bool diff_left = PathExists(In() + "/" + kDiffName);
  const std::string log = LogText();
  const bool message_file = PathExists(ScratchDir() + "/KOB.MSG");
  if (expect == Expect::kApplied) {
    Require(after.exists && after.bytes == new_list, "the applied list is not the diff's new version");
    Require(after.time == SetTimeReadsBackAs(c.header.n_time), "the applied list did not get NTime");
    Require(!diff_left, "an applied diff was not cleaned up");
    Require(!message_file, "KOB.MSG written for an applied diff");
    return;
  }
  Require(after.exists == before.exists && after.bytes == before.bytes && after.time == before.time,
          "a diff that was not applied changed the list");
  const std::string name = kDiffName;
  if (expect == Expect::kAppliedEarlier) {
    Require(!diff_left, "a diff applied earlier was not cleaned up");
    Require(Contains(log, name + ": Diff schon bearbeitet, Rest eines abgebrochenen Laufs"),
            "a diff applied earlier was cleaned up without a word");
    return;
  }
  Require(diff_left, "a diff that was not applied was erased");
  if (expect == Expect::kDatedAhead) {
    Require(message_file && Contains(ReadBytes(ScratchDir() + "/KOB.MSG"), "48 Stunden in der Zukunft"),
            "a diff dated ahead was not reported");
    return;
  }
  // A refused diff needs a person: KOB.MSG names it, as it names a damaged
  // one.
  if (expect == Expect::kBadHeader) {
    const std::string messages = message_file ? ReadBytes(ScratchDir() + "/KOB.MSG") : "";
    Require(Contains(messages, name + " ist kein Diff ! ") ||
                Contains(messages, name + ": Falsche Version des Diffs !"),
            "a bad header was not reported in KOB.MSG");
  } else if (expect == Expect::kDamaged) {
    Require(message_file && Contains(ReadBytes(ScratchDir() + "/KOB.MSG"), name + ": Fehler im Diff ! "),
            "a damaged diff was not reported in KOB.MSG");
  } else {
    Require(!message_file, "KOB.MSG written for a diff that is neither refused nor damaged");
  }
}

}  // namespace
}  // namespace kob::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace kob::fuzz;
  QuietProcess();
  for (const std::string& dir : {In(), Lists(), Logs()}) MakeDirectory(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kob::fuzz;
  if (size < 1) return 0;
  for (const std::string& dir : {In(), Lists(), Logs()}) EmptyDirectory(dir);
  RemoveIfExists(ScratchDir() + "/KOB.MSG");
  RemoveIfExists(ScratchDir() + "/KOB.SER");
  kob::frame::Settings& settings = RunSettings();
  settings.Debug = (data[0] & 4) != 0;
  settings.LogOneForEach = (data[0] & 8) != 0;

  const Case c = Prepare(data, size);
  const kob::platform::PackedTime latest = kob::update::LatestAcceptedTime();
  const State before = ListState(c);
  std::string new_list;
  const Expect expect = Expected(c, before, latest, &new_list);
  const bool finished = RunUpdate();
  // The run took the clock after `latest`: an NTime between the two may
  // have fallen on either side of its limit.
  if (c.header.n_time > latest && c.header.n_time <= kob::update::LatestAcceptedTime()) return 0;
  const State after = ListState(c);
  CheckFiles(c, finished);
  if (finished) {
    CheckOutcome(c, before, after, expect, new_list);
  } else {
    Require((after.exists == before.exists && after.bytes == before.bytes) ||
                (expect == Expect::kApplied && after.bytes == new_list),
            "a stopped run left a list that is neither the old one nor the new one");
  }
  return 0;
}
