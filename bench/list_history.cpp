/*
 * Splits a list into blocks once and then plays each day on them by flipping `present` flags and
 * rewriting head lines in place. Blocks keep their positions, so an entry that comes back lands
 * where it was, and Text() only has to join the present ones. One random sequence feeds the day's
 * counts, the picks and the new sizes.
 */
#include "list_history.h"

#include <cctype>
#include <cstdio>

namespace kob::bench {
namespace {

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where "MM-DD-YY" starts in `line` behind a name and a size, or npos.
std::size_t DateAt(const std::string& line) {
  if (line.empty() || line[0] == ' ' || line[0] == '-' || line[0] == '\r' || line[0] == '\n')
    return std::string::npos;
  // Without a space in the line `at` becomes npos, the loops do not run and the check below
  // rejects the line.
  std::size_t at = line.find(' ');
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size() || !Digit(line[at])) return std::string::npos;
  while (at < line.size() && Digit(line[at])) ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  const bool date = at + 8 <= line.size() && Digit(line[at]) && Digit(line[at + 1]) && line[at + 2] == '-' &&
                    Digit(line[at + 3]) && Digit(line[at + 4]) && line[at + 5] == '-' &&
                    Digit(line[at + 6]) && Digit(line[at + 7]);
  return date ? at : std::string::npos;
}

bool Continuation(const std::string& line) { return !line.empty() && line[0] == ' '; }

// The head line with `date` and a new size in the size's columns.
std::string Reuploaded(const std::string& line, const std::string& date, std::uint64_t size) {
  // `line` must be one in which DateAt finds a date, as the head of an entry block is.
  const std::size_t date_at = DateAt(line);
  std::size_t size_end = date_at;
  while (size_end > 0 && line[size_end - 1] == ' ') --size_end;
  std::size_t field = line.find(' ');
  const std::string digits = std::to_string(size);
  // The size needs its digits and a space in front. In "A.ZIP    1234  03-14-97" the field is 8
  // wide, so 56789 becomes three spaces and five digits and the date keeps its column. A size that
  // does not fit is dropped and only the date changes.
  if (digits.size() + 1 > size_end - field) return line.substr(0, date_at) + date + line.substr(date_at + 8);
  const std::string sized = std::string(size_end - field - digits.size(), ' ') + digits;
  return line.substr(0, field) + sized + line.substr(size_end, date_at - size_end) + date +
         line.substr(date_at + 8);
}

}  // namespace

ListHistory::ListHistory(const std::string& text, std::uint64_t seed) : random_(seed) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    if (DateAt(line) != std::string::npos) {
      blocks_.push_back({.text = line, .entry = true});
      entries_.push_back(blocks_.size() - 1);
    } else if (Continuation(line) && !blocks_.empty() && blocks_.back().entry) {
      blocks_.back().text += line;
    } else if (!blocks_.empty() && !blocks_.back().entry) {
      // Indented lines land here too once a header or blank line has closed the entry before them.
      blocks_.back().text += line;
    } else {
      blocks_.push_back({.text = line});
    }
  }
}

std::size_t ListHistory::PickEntry(bool present) {
  // Draws blindly instead of searching, so npos means 1000 draws without a match. `entries_` must
  // not be empty because of the modulo.
  for (int tries = 0; tries < 1000; ++tries) {
    const std::size_t index = entries_[random_() % entries_.size()];
    if (blocks_[index].present == present) return index;
  }
  return std::string::npos;
}

ListHistory::Edits ListHistory::NextDay(const std::string& date) {
  Edits edits;
  if (entries_.empty()) return edits;
  const int deletions = 2 + static_cast<int>(random_() % 7);
  const int additions = 1 + static_cast<int>(random_() % 6);
  const int changes = 1 + static_cast<int>(random_() % 4);
  // Additions come before deletions, so an entry deleted today cannot return the same day. On the
  // first day nothing is absent yet and the loop ends without an addition.
  for (int i = 0; i < additions; ++i) {
    const std::size_t index = PickEntry(false);
    if (index == std::string::npos) break;
    blocks_[index].present = true;
    ++edits.added_again;
  }
  for (int i = 0; i < deletions; ++i) {
    const std::size_t index = PickEntry(true);
    if (index == std::string::npos) break;
    blocks_[index].present = false;
    ++edits.deleted;
  }
  for (int i = 0; i < changes; ++i) {
    const std::size_t index = PickEntry(true);
    if (index == std::string::npos) break;
    std::string& text = blocks_[index].text;
    const std::size_t newline = text.find('\n');
    const std::size_t head_end = newline == std::string::npos ? text.size() : newline + 1;
    // Only the head line is rewritten; the continuation lines behind it are put back as they were.
    text = Reuploaded(text.substr(0, head_end), date, 1000 + random_() % 400000) + text.substr(head_end);
    ++edits.changed;
  }
  return edits;
}

std::string ListHistory::Text() const {
  std::string text;
  for (const Block& block : blocks_) {
    if (block.present) text += block.text;
  }
  return text;
}

std::size_t ListHistory::Entries() const { return entries_.size(); }

}  // namespace kob::bench
