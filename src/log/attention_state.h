// The state file of the problems that need a person (log/attention.h):
// KOB.ATT in the program directory, a text file a sysop can read. It
// remembers which problems earlier runs saw and on which day they last said
// them, and which leftovers (diffs that can never apply any more) they have
// named already.
//
//   ; KOB: Probleme, die einen Menschen brauchen, und genannte Reste ...
//   Problem<TAB>Update<TAB>01.03.2025<TAB>02.03.2025<TAB><key><TAB><text>
//   Rest<TAB>Update<TAB>01.03.2025<TAB>01.03.2025<TAB><key><TAB><text>
//
// One entry per line, LF ended, six fields separated by tabs: the kind
// ("Problem" or "Rest"), the kind of run that sees it ("Update" or "MAKE"),
// the day it was first seen and the day it was last said ("dd.mm.yyyy"), the
// key that tells it from run to run, and the text last said. Empty lines and
// lines beginning with ";" are passed over. Keys and texts never hold a
// control character: FileSafe shows them as <hex>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kob::log {

enum class AttentionKind {
  kProblem,   // needs a person; said once a day while it lasts
  kLeftover,  // can never apply any more; said once
};

// The two kinds of run, each of which sees only its own problems.
enum class RunKind { kUpdate, kMake };

struct AttentionEntry {
  AttentionKind kind = AttentionKind::kProblem;
  RunKind run = RunKind::kUpdate;
  std::string first_seen;  // "dd.mm.yyyy"
  std::string last_said;   // "dd.mm.yyyy"
  std::string key;
  std::string text;
  bool operator==(const AttentionEntry&) const = default;
};

// `text` with every control character (below 32, and 127) written as "<XX>",
// its two capital hexadecimal digits: what a key or a text is in the file.
std::string FileSafe(std::string_view text);

// The entries of a KOB.ATT text. Returns 0, or the number (from 1) of the
// first line that is no entry, when *entries holds nothing.
int ParseAttentionState(std::string_view text, std::vector<AttentionEntry>* entries);

// The text of KOB.ATT for `entries`: the heading, then one line each. Keys
// and texts are written through FileSafe.
std::string AttentionStateText(const std::vector<AttentionEntry>& entries);

// What ReadAttentionFile found.
struct AttentionFile {
  bool exists = false;
  std::vector<AttentionEntry> entries;
  int damaged_line = 0;  // ParseAttentionState's line; then no entries
};

// Reads the file at `path`; a missing one holds nothing. One that cannot be
// opened or read is a run-time error; a FIFO or a symlink there stops the
// run through RefuseIfNotARegularFile.
AttentionFile ReadAttentionFile(const std::string& path);

// Replaces the file at `path` with `entries` (frame/replacement_file.h). A
// failing write is a run-time error.
void WriteAttentionFile(const std::string& path, const std::vector<AttentionEntry>& entries);

}  // namespace kob::log
