/*
 * Converts attention entries to tab-separated lines and back, and reads and replaces the file that
 * holds them. ReadAttentionFile loads the whole file for ParseAttentionState, which has EntryOf
 * check each entry line; WriteAttentionFile goes the other way through AttentionStateText and a
 * ReplacementFile. Parsing is all or nothing, and KindWord and RunWord serve both directions, so
 * the words written are the words recognized.
 */
#include "log/attention_state.h"

#include <array>
#include <optional>

#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::log {
namespace {

// Each heading line has to begin with ";", or the parser would take it for a damaged entry.
constexpr char kHeading[] =
    "; KOB: Probleme, die einen Menschen brauchen, und Reste, die schon genannt sind.\n"
    "; Art, Lauf, zuerst gesehen, zuletzt gemeldet, Schlüssel, Text; von den Läufen geschrieben.\n";

constexpr std::size_t kFields = 6;

const char* KindWord(AttentionKind kind) { return kind == AttentionKind::kProblem ? "Problem" : "Rest"; }
const char* RunWord(RunKind run) { return run == RunKind::kUpdate ? "Update" : "MAKE"; }

// The value of `a` or `b` whose word (as `word_of` writes it) is `word`.
template <typename Value>
std::optional<Value> ValueOf(std::string_view word, const char* (*word_of)(Value), Value a, Value b) {
  if (word == word_of(a)) return a;
  if (word == word_of(b)) return b;
  return std::nullopt;
}

// Checks the form only, not the calendar: "99.99.0000" passes. The size is tested first, so that
// no index runs past the end.
bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return false;
  for (const std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

std::optional<AttentionEntry> EntryOf(std::string_view line) {
  std::array<std::string_view, kFields> fields;
  for (std::size_t i = 0; i < kFields; ++i) {
    const std::size_t tab = line.find('\t');
    // True when a field ends the wrong way: no tab after one of the first five, or a tab in the
    // sixth. Lines of five or seven fields are both refused.
    if ((tab == std::string_view::npos) != (i == kFields - 1)) return std::nullopt;
    fields[i] = line.substr(0, tab);
    if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
  }
  const std::optional<AttentionKind> kind =
      ValueOf(fields[0], KindWord, AttentionKind::kProblem, AttentionKind::kLeftover);
  const std::optional<RunKind> run = ValueOf(fields[1], RunWord, RunKind::kUpdate, RunKind::kMake);
  // The key must not be empty, since entries are found by it; an empty text is accepted.
  if (!kind || !run || !IsDate(fields[2]) || !IsDate(fields[3]) || fields[4].empty()) return std::nullopt;
  AttentionEntry entry;
  entry.kind = *kind;
  entry.run = *run;
  entry.first_seen = fields[2];
  entry.last_said = fields[3];
  entry.key = fields[4];
  entry.text = fields[5];
  return entry;
}

}  // namespace

std::string FileSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab and line feed are among these bytes, so a key or text cannot break the line format: "a",
    // tab, "b" becomes "a<09>b". A second pass changes nothing, which lets AttentionStateText
    // apply it to text already converted.
    if (byte < 32 || byte == 127) {
      safe.append("<").append(frame::HexByte(byte)).append(">");
    } else {
      safe += c;
    }
  }
  return safe;
}

int ParseAttentionState(std::string_view text, std::vector<AttentionEntry>* entries) {
  entries->clear();
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed takes all that is left, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before the skips below, so the number returned includes heading and empty lines.
    ++number;
    // Lines ended by CR LF are read too; otherwise the CR would stay at the end of the text field.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    std::optional<AttentionEntry> entry = EntryOf(line);
    if (!entry) {
      // Drops the entries before the bad line too, so that a caller never works with half a state.
      entries->clear();
      return number;
    }
    entries->push_back(std::move(*entry));
  }
  return 0;
}

std::string AttentionStateText(const std::vector<AttentionEntry>& entries) {
  std::string text = kHeading;
  for (const AttentionEntry& entry : entries) {
    text.append(KindWord(entry.kind)).append("\t").append(RunWord(entry.run)).append("\t");
    text.append(entry.first_seen).append("\t").append(entry.last_said).append("\t");
    text.append(FileSafe(entry.key)).append("\t").append(FileSafe(entry.text)) += '\n';
  }
  return text;
}

AttentionFile ReadAttentionFile(const std::string& path) {
  AttentionFile state;
  platform::File file;
  if (const int rc =
          platform::File::OpenExisting(path, platform::OpenMode::kRead, &file, platform::Links::kRefuse);
      frame::IoFailed(rc)) {
    // A missing file is no error: exists stays false and damaged_line 0.
    if (platform::IsNotFound(rc)) return state;
    // Comes before the general check, so that something other than a regular file is dealt with as
    // such.
    RefuseIfNotARegularFile(path, rc);
    frame::CheckIo(rc);
  }
  state.exists = true;
  std::int64_t size = 0;
  frame::CheckIo(file.Size(&size));
  std::string text(static_cast<std::size_t>(size), '\0');
  frame::CheckIo(file.ReadExact(text.data(), text.size()));
  frame::CheckIo(file.Close());
  state.damaged_line = ParseAttentionState(text, &state.entries);
  return state;
}

void WriteAttentionFile(const std::string& path, const std::vector<AttentionEntry>& entries) {
  const std::string text = AttentionStateText(entries);
  frame::ReplacementFile file;
  frame::CheckIo(file.Create(path, frame::NewVersionPath(path)));
  frame::CheckIo(file.file().Write(text.data(), text.size()));
  // Until this succeeds the old file stays in place, and the destructor erases the unfinished one.
  // With nullopt no file time is set.
  file.Commit(std::nullopt);
}

}  // namespace kob::log
