/*
 * Decides how loudly a problem or leftover is reported, by what earlier runs stored.
 * StartAttention loads the entries; NeedsAttention and Leftover look up a key, mark it seen and
 * add or refresh its entry; FinishAttention drops what this kind of run did not see and writes the
 * rest back. They share one static Bookkeeping, and while its started flag is false, reports are
 * said in full and not remembered.
 */
#include "log/attention.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "frame/config.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/date_time.h"
#include "platform/file.h"

namespace kob::log {
namespace {

// After StartAttention only entries changes; loaded stays as the copy FinishAttention compares it
// with to see whether a write is needed.
struct Bookkeeping {
  bool started = false;
  RunKind run = RunKind::kUpdate;
  std::string path;
  std::string today;
  bool existed = false;
  bool damaged = false;
  std::vector<AttentionEntry> loaded;                    // as KOB.ATT held them
  std::vector<AttentionEntry> entries;                   // as they are now
  std::set<std::pair<AttentionKind, std::string>> seen;  // by this run
};

Bookkeeping& State() {
  static Bookkeeping state;
  return state;
}

void SayProblem(const std::string& text) {
  LogLine('?', text, Echo::kError);
  WriteMessage(text);
}

void SayLeftover(const std::string& text) {
  LogLine('?', text, Echo::kYes);
  if (CurrentSettings().WriteMsg) WriteMessage(text);
}

// The entry of this run's kind for `key`, or nullptr; marks it seen. Sets
// *again when this run saw it before.
AttentionEntry* Sighting(AttentionKind kind, const std::string& key, bool* again) {
  Bookkeeping& state = State();
  *again = !state.seen.emplace(kind, key).second;
  const auto it = std::find_if(state.entries.begin(), state.entries.end(), [&](const AttentionEntry& e) {
    return e.kind == kind && e.run == state.run && e.key == key;
  });
  // The pointer reaches into the vector and holds only until the next Add, which may move the
  // entries.
  return it == state.entries.end() ? nullptr : &*it;
}

void Add(AttentionKind kind, const std::string& key, const std::string& text) {
  Bookkeeping& state = State();
  state.entries.push_back({kind, state.run, state.today, state.today, key, FileSafe(text)});
}

}  // namespace

void StartAttention(RunKind run) {
  Bookkeeping& state = State();
  // A fresh state, so that no seen key or entry of an earlier start carries over.
  state = Bookkeeping{};
  state.started = true;
  state.run = run;
  state.path = frame::JoinPath(CurrentSettings().ProgramDir, frame::kAttentionFileName);
  // Taken once, so a run that goes past midnight uses the same day for all its entries.
  state.today = frame::DateText(platform::LocalNow());
  AttentionFile file = ReadAttentionFile(state.path);
  state.existed = file.exists;
  if (file.damaged_line != 0) {
    // The entries are empty now, so each problem counts as new. The flag makes FinishAttention
    // replace the file even if nothing is reported.
    state.damaged = true;
    LogLine('?',
            state.path + " Zeile " + std::to_string(file.damaged_line) +
                " ist beschädigt: alle Probleme werden neu gemeldet !",
            Echo::kError);
  }
  state.loaded = std::move(file.entries);
  state.entries = state.loaded;
}

void NeedsAttention(const std::string& key, const std::string& text) {
  Bookkeeping& state = State();
  if (!state.started) {
    SayProblem(text);
    return;
  }
  // Stored keys have gone through FileSafe; a raw key with a control character would never match
  // its entry in a later run.
  const std::string safe_key = FileSafe(key);
  bool again = false;
  AttentionEntry* entry = Sighting(AttentionKind::kProblem, safe_key, &again);
  if (entry == nullptr) {
    Add(AttentionKind::kProblem, safe_key, text);
    SayProblem(text);
  } else if (!again && entry->last_said != state.today) {
    // An entry last said on 01.03.2025 and met on 02.03.2025 is said in full again; further
    // sightings that day only reach the log and standard output.
    entry->last_said = state.today;
    entry->text = FileSafe(text);
    SayProblem(text);
  } else {
    entry->text = FileSafe(text);
    LogLine('?', text, Echo::kYes);
  }
}

void Leftover(const std::string& key, const std::string& text) {
  if (!State().started) {
    SayLeftover(text);
    return;
  }
  const std::string safe_key = FileSafe(key);
  bool again = false;
  // Sighting marks the key seen even when nothing is said, which keeps the entry from being
  // dropped in FinishAttention.
  if (Sighting(AttentionKind::kLeftover, safe_key, &again) != nullptr) return;
  Add(AttentionKind::kLeftover, safe_key, text);
  SayLeftover(text);
}

bool FinishAttention() {
  Bookkeeping& state = State();
  if (!state.started) return false;
  state.started = false;
  // Entries of the other kind of run stay, since this run does not look for them. Unseen leftovers
  // go as well as unseen problems.
  std::erase_if(state.entries, [&](const AttentionEntry& e) {
    return e.run == state.run && state.seen.count({e.kind, e.key}) == 0;
  });
  // Runs after the erase, so a problem counted here was seen by this run.
  const bool lasting = std::any_of(state.entries.begin(), state.entries.end(), [&](const AttentionEntry& e) {
    return e.kind == AttentionKind::kProblem && e.run == state.run;
  });
  const bool changed = state.damaged || state.entries != state.loaded;
  // No file is created just to hold nothing, but an existing one is rewritten with the heading
  // alone when its last entry goes.
  if (changed && (state.existed || !state.entries.empty())) WriteAttentionFile(state.path, state.entries);
  return lasting;
}

std::string FileVersionKey(const std::string& path) {
  // For a bare name rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  std::string name = path.substr(path.rfind('/') + 1);
  const std::optional<platform::EntryVersion> version = platform::VersionOf(path);
  if (!version) return name;
  constexpr std::int64_t kNanoseconds = 1000000000;
  std::int64_t seconds = version->modified_ns / kNanoseconds;
  // Division rounds toward zero, so times before 1970 need a step down: -1 ns gives 0 seconds with
  // remainder -1, and becomes second -1.
  if (version->modified_ns % kNanoseconds < 0) --seconds;
  const platform::DateTime time = platform::UnpackDateTime(platform::PackedLocalTime(seconds));
  return name + " vom " + frame::DateText(time) + " " + frame::TimeText(time) + ", " +
         std::to_string(version->size) + " Bytes";
}

std::string FileProblemKey(const std::string& path, const std::string& what) {
  return FileVersionKey(path) + " " + what;
}

std::vector<AttentionEntry> LastingProblems(const std::string& program_dir, int* damaged_line) {
  AttentionFile file = ReadAttentionFile(frame::JoinPath(program_dir, frame::kAttentionFileName));
  *damaged_line = file.damaged_line;
  std::erase_if(file.entries, [](const AttentionEntry& e) { return e.kind != AttentionKind::kProblem; });
  return file.entries;
}

}  // namespace kob::log
