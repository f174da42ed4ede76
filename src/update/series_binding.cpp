/*
 * Loads, looks up and saves which series each list belongs to, with the state its last diff gave
 * it. Load fills the pins from the settings, and the kept bindings and states from the text file.
 * Bind writes a changed binding at once, while RecordListState only marks a change that waits for
 * the next write. For a list not yet kept, Bind therefore has to come before RecordListState.
 * ListStateText and ParseState are two directions of one format and must change together.
 */
#include "update/series_binding.h"

#include <string_view>

#include "diff/diff_file.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "platform/date_time.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "update/header_check.h"

namespace kob::update {
namespace {

// Begins with ";" so that ParseText passes over it. Write adds only what the maps hold, so other
// comment lines do not outlast a write.
constexpr char kHeading[] =
    "; KOB: die Serie (ADRESSE des Absenders) jeder empfangenen Liste, Zeit und Größe nach ihrem letzten "
    "Diff\n";
constexpr std::string_view kStateMark = " vom ";

// The digits of `text` as a number; nothing unless it is 1 to 18 digits.
std::optional<std::int64_t> DigitsValue(std::string_view text) {
  // 18 digits give at most 999999999999999999, which fits in 64 signed bits, so the loop cannot
  // overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "dd.mm.yyyy hh:mm:ss, <size> Bytes", as ListStateText writes it.
std::optional<ListState> ParseState(std::string_view text) {
  constexpr std::string_view kBytes = " Bytes";
  // 28 is the shortest form: 19 characters of time, 2 of ", ", one digit and 6 of " Bytes". Tested
  // first, it keeps the fixed positions below inside the text.
  if (text.size() < 28 || text.substr(19, 2) != ", " || !text.ends_with(kBytes)) return std::nullopt;
  const auto field = [&](std::size_t at, std::size_t length) { return DigitsValue(text.substr(at, length)); };
  // "01.03.2025 10:20:30, 1234 Bytes" has 31 characters, so 31 - 21 - 6 = 4 digits are read from
  // position 21.
  const std::optional<std::int64_t> size = DigitsValue(text.substr(21, text.size() - 21 - kBytes.size()));
  const auto day = field(0, 2), month = field(3, 2), year = field(6, 4);
  const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (text[2] != '.' || text[5] != '.' || text[10] != ' ' || text[13] != ':' || text[16] != ':' || !size ||
      !day || !month || !year || !hour || !minute || !second || *year < 1980 || *year > 2107) {
    return std::nullopt;
  }
  const platform::PackedTime time =
      platform::PackDateTime({static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day),
                              static_cast<int>(*hour), static_cast<int>(*minute), static_cast<int>(*second)});
  // Two digits also admit a month 13 or an hour 77. Writing the time back and comparing it takes a
  // state only when packing keeps it exactly.
  if (!platform::IsRealDateTime(time) || DateTimeText(time) != text.substr(0, 19)) return std::nullopt;
  return ListState{time, *size};
}

struct BindingLine {
  frame::SenderPin binding;
  std::optional<ListState> state;
};

// A binding, with the state its list got from its last diff when the line
// holds one. A list's name has at most 12 characters, so that a line
// longer than a binding's is one with a state.
std::optional<BindingLine> BindingOf(std::string_view line) {
  // The whole line is tried first, so that a list name that itself holds " vom " is not cut apart.
  if (std::optional<frame::SenderPin> binding = frame::SenderPinOf(line);
      binding && diff::IsPlainListName(binding->list_name)) {
    return BindingLine{std::move(*binding), std::nullopt};
  }
  // The last mark is the one before the state, whose own text holds none; an earlier one belongs
  // to the name.
  const std::size_t mark = line.rfind(kStateMark);
  if (mark == std::string_view::npos) return std::nullopt;
  std::optional<frame::SenderPin> binding = frame::SenderPinOf(line.substr(0, mark));
  std::optional<ListState> state = ParseState(line.substr(mark + kStateMark.size()));
  if (!binding || !diff::IsPlainListName(binding->list_name) || !state) return std::nullopt;
  return BindingLine{std::move(*binding), state};
}

// The text of KOB.SER; empty when there is none.
std::string ReadText(const std::string& path) {
  platform::File file;
  if (const int rc =
          platform::File::OpenExisting(path, platform::OpenMode::kRead, &file, platform::Links::kRefuse);
      frame::IoFailed(rc)) {
    // No file means no bindings yet. Other failures must not pass for that, or the next Write
    // would replace bindings that were never read.
    if (rc == platform::kFileNotFound) return "";
    log::RefuseIfNotARegularFile(path, rc);
    frame::CheckIo(rc);
  }
  std::int64_t size = 0;
  frame::CheckIo(file.Size(&size));
  std::string text(static_cast<std::size_t>(size), '\0');
  frame::CheckIo(file.ReadExact(text.data(), text.size()));
  frame::CheckIo(file.Close());
  return text;
}

// Goes from top to bottom, so that of two lines for one list the lower one wins. `number` also
// counts comments and empty lines, as an editor does.
void ParseText(const std::string& path, std::string_view text, std::map<std::string, std::string>* kept,
               std::map<std::string, ListState>* states) {
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    const std::optional<BindingLine> binding = BindingOf(line);
    if (!binding) {
      // Passing over the line would leave its list unbound, and the next Write would drop it from
      // the file.
      log::FatalError(path + " Zeile " + std::to_string(number) + " ist beschädigt: \"" + std::string(line) +
                      "\" !");
    }
    (*kept)[binding->binding.list_name] = binding->binding.adresse;
    if (binding->state) {
      (*states)[binding->binding.list_name] = *binding->state;
    } else {
      // A state belongs to the line that wins: an upper line's state must not stay with a lower
      // line that has none.
      states->erase(binding->binding.list_name);
    }
  }
}

}  // namespace

SeriesBindings SeriesBindings::Load(const frame::Settings& settings) {
  SeriesBindings bindings;
  bindings.path_ = frame::JoinPath(settings.ProgramDir, frame::kSeriesFileName);
  for (const frame::SenderPin& pin : settings.Senders) bindings.pinned_[pin.list_name] = pin.adresse;
  ParseText(bindings.path_, ReadText(bindings.path_), &bindings.kept_, &bindings.states_);
  return bindings;
}

std::optional<std::string> SeriesBindings::SeriesOf(const std::string& list_name) const {
  if (const auto pin = pinned_.find(list_name); pin != pinned_.end()) return pin->second;
  if (const auto kept = kept_.find(list_name); kept != kept_.end()) return kept->second;
  return std::nullopt;
}

// Compares with the kept binding and not with SeriesOf, so that a list bound only by a pin is
// still written. A state recorded earlier stays until RecordListState replaces it.
void SeriesBindings::Bind(const std::string& list_name, const std::string& adresse) {
  const auto kept = kept_.find(list_name);
  if (kept != kept_.end() && kept->second == adresse) return;
  kept_[list_name] = adresse;
  Write();
}

void SeriesBindings::RecordListState(const std::string& list_name, const ListState& state) {
  // Write goes through kept_, so a state without a kept binding would have no line to stand on. A
  // pin alone does not count.
  if (kept_.count(list_name) == 0) return;
  const auto it = states_.find(list_name);
  if (it != states_.end() && it->second == state) return;
  states_[list_name] = state;
  states_changed_ = true;
}

std::optional<ListState> SeriesBindings::RecordedState(const std::string& list_name) const {
  const auto it = states_.find(list_name);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void SeriesBindings::Save() {
  if (states_changed_) Write();
}

void SeriesBindings::Write() {
  std::string text = kHeading;
  for (const auto& [list_name, adresse] : kept_) {
    text.append(adresse).append(" ").append(list_name);
    if (const auto state = states_.find(list_name); state != states_.end()) {
      text.append(kStateMark).append(ListStateText(state->second));
    }
    text += '\n';
  }
  frame::ReplacementFile file;
  // The text goes to a second path first; the old file gives way only at Commit, so a failed write
  // leaves it as it was.
  frame::CheckIo(file.Create(path_, frame::NewVersionPath(path_)));
  frame::CheckIo(file.file().Write(text.data(), text.size()));
  file.Commit(std::nullopt);
  states_changed_ = false;
}

std::string ListStateText(const ListState& state) {
  return DateTimeText(state.time) + ", " + std::to_string(state.size) + " Bytes";
}

std::string ForeignSeriesText(const std::string& diff_name, const std::string& list_name,
                              const std::string& bound) {
  return diff_name + ": " + list_name + " gehört zur Serie " + diff::SeriesPrefixOf(bound) + ", nicht zu " +
         diff::SeriesPrefixOf(diff::AdresseOf(diff_name)) + " ! Diff bleibt liegen.";
}

}  // namespace kob::update
