/*
 * Generates artificial file lists and successive edited versions of them. A LineSource owns one
 * random sequence, and every choice goes through Pick, so an added or moved draw changes what
 * comes after it. Next hands out one line per call and queues the lines that belong behind it;
 * MakeList collects such lines up to a size. EditList then changes a copy of the previous version,
 * drawing from the same source, and CpmPadded turns the lines of a version into file text.
 */
#include "line_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace kob::lists {
namespace {

constexpr std::array<const char*, 48> kWords = {
    "utility",  "for",      "the",     "BBS",       "sysop",   "door",   "game",     "with",
    "ANSI",     "support",  "fast",    "file",      "manager", "new",    "version",  "of",
    "popular",  "OS/2",     "DOS",     "shareware", "archive", "viewer", "mailer",   "FidoNet",
    "nodelist", "editor",   "tool",    "and",       "more",    "bug",    "fixes",    "release",
    "modem",    "terminal", "program", "protocol",  "Zmodem",  "upload", "offline",  "reader",
    "QWK",      "packets",  "music",   "graphics",  "GIF",     "demo",   "register", "update"};

constexpr std::array<const char*, 8> kExtensions = {"ZIP", "ARJ", "LZH", "RAR", "EXE", "TXT", "GIF", "ARC"};

// A head line is "NAME.EXT" padded to 12, the size in 9 columns, two blanks,
// the date mm-dd-yy, two blanks and the description; continuation lines are
// indented to the description's column.
constexpr std::size_t kDescriptionColumn = 12 + 9 + 2 + 8 + 2;
// Keeps lines well below 255 characters: a continuation line takes at most 33 + 2 + 90 = 125, and
// 132 with the indent of WithCounter.
constexpr std::size_t kMaxDescription = 90;

// Compares one draw below a million with the scaled probability: 0.05 succeeds for the draws 0 to
// 49,999.
bool Chance(LineSource* source, double probability) {
  return static_cast<double>(source->Pick(1'000'000)) < probability * 1e6;
}

// Continuation lines start with a blank and area headers with a dash. The length test also
// guarantees that the cuts at fixed columns made by callers lie inside the line.
bool IsHeadLine(const std::string& line) {
  return line.size() > kDescriptionColumn && line[0] != ' ' && line[0] != '-';
}

}  // namespace

LineSource::LineSource(std::uint64_t seed) : random_(seed) {}

std::uint64_t LineSource::Pick(std::uint64_t n) { return random_() % n; }

std::string LineSource::Words(std::size_t max_length) {
  std::string text = kWords[Pick(kWords.size())];
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // Gives 3 to 14 words with the first one, or fewer when the next would pass max_length. The
  // first word is not measured, so max_length must have room for the longest in the table.
  const std::uint64_t count = 2 + Pick(12);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string word = kWords[Pick(kWords.size())];
    if (text.size() + 1 + word.size() > max_length) break;
    text += " " + word;
  }
  return text;
}

std::string LineSource::FileName() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name;
  const std::uint64_t length = 4 + Pick(5);
  // The size of the array includes the closing zero byte, which must not be drawn.
  for (std::uint64_t i = 0; i < length; ++i) name += kChars[Pick(sizeof kChars - 1)];
  return name + "." + kExtensions[Pick(kExtensions.size())];
}

std::string LineSource::HeadLine(const std::string& name) {
  char fields[64];
  // The size has at most seven digits, so blanks separate it even from a name of twelve
  // characters. Days end at 28 to be valid in every month. The fields fill 33 characters, the
  // description's column.
  std::snprintf(fields, sizeof fields, "%-12s%9llu  %02u-%02u-%02u  ", name.c_str(),
                static_cast<unsigned long long>(1000 + Pick(9'999'000)), static_cast<unsigned>(1 + Pick(12)),
                static_cast<unsigned>(1 + Pick(28)), static_cast<unsigned>(90 + Pick(10)));
  return fields + Words(kMaxDescription);
}

std::string LineSource::Next() {
  // Queued lines go out before anything new is drawn and do not count as entries.
  if (!queued_.empty()) {
    std::string line = std::move(queued_.back());
    queued_.pop_back();
    return line;
  }
  ++entries_;
  if (entries_ % 700 == 0) {
    // The queue is emptied from its back, so the blank line that follows the header is pushed
    // before the header. Together with the blank returned now, entry 1400 yields a blank, the
    // header of area 2 and another blank.
    queued_.push_back("");
    queued_.push_back("---- Area " + std::to_string(entries_ / 700) + ": " + Words(40) + " ----");
    return "";
  }
  if (Chance(this, 0.005)) return "";
  const std::string head = HeadLine(FileName());
  if (Chance(this, 0.05)) {
    const std::uint64_t more = 1 + Pick(3);
    for (std::uint64_t i = 0; i < more; ++i) {
      queued_.push_back(std::string(kDescriptionColumn, ' ') + "| " + Words(kMaxDescription));
    }
  }
  return head;
}

std::string LineSource::NewEntry() { return HeadLine(FileName()); }

std::string LineSource::Changed(const std::string& line) {
  // The name ends at the first blank, which a generated head line has at the latest in front of
  // its size.
  return IsHeadLine(line) ? HeadLine(line.substr(0, line.find(' '))) : NewEntry();
}

std::string LineSource::WithCounter(const std::string& line) {
  static constexpr std::size_t kDateEnd = kDescriptionColumn - 2;
  char counter[16];
  // The counter is seven characters wide, matching the indent given to continuation lines. It is
  // drawn for every line, even one that stays as it is, so each call uses up one number.
  std::snprintf(counter, sizeof counter, "  [%3u]", static_cast<unsigned>(Pick(1000)));
  if (IsHeadLine(line)) return line.substr(0, kDateEnd) + counter + line.substr(kDateEnd);
  if (!line.empty() && line[0] == ' ') return std::string(7, ' ') + line;
  return line;
}

std::vector<std::string> MakeList(LineSource* source, std::int64_t target_bytes) {
  std::vector<std::string> lines;
  std::int64_t bytes = 0;
  while (bytes < target_bytes) {
    lines.push_back(source->Next());
    // The two extra bytes stand for the CR LF that the stored line lacks.
    bytes += static_cast<std::int64_t>(lines.back().size()) + 2;
  }
  return lines;
}

void EditList(std::vector<std::string>* lines, LineSource* source, int edits) {
  for (int e = 0; e < edits; ++e) {
    // The list must not be empty, because Pick divides by its size.
    const std::size_t at = source->Pick(lines->size());
    const auto where = lines->begin() + static_cast<std::ptrdiff_t>(at);
    switch (source->Pick(3)) {
      case 0:
        (*lines)[at] = source->Changed((*lines)[at]);
        break;
      case 1:
        lines->insert(where, source->NewEntry());
        break;
      default:
        // The last line is never removed, so the list cannot become empty for the next draw; such
        // an edit changes nothing.
        if (lines->size() > 1) lines->erase(where);
        break;
    }
  }
}

std::vector<std::vector<std::string>> ListVersions(std::uint64_t seed, std::int64_t bytes, int count,
                                                   int edits) {
  LineSource source(seed);
  std::vector<std::vector<std::string>> versions = {MakeList(&source, bytes)};
  while (static_cast<int>(versions.size()) < count) {
    // Starts from a full copy of the previous version, so the edits add up from one version to the
    // next.
    versions.push_back(versions.back());
    EditList(&versions.back(), &source, edits);
  }
  return versions;
}

std::string CpmPadded(const std::vector<std::string>& lines) {
  constexpr std::size_t kRecord = 128;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  text += '\x1a';
  // The second modulo adds nothing when the text already ends on a record. 300 bytes become 301
  // with the first Ctrl-Z, then 83 more make 384; 255 bytes become 256 and stay so.
  text.append((kRecord - text.size() % kRecord) % kRecord, '\x1a');
  return text;
}

std::vector<std::string> CpmListVersions(std::uint64_t seed, std::int64_t bytes, int count, int edits) {
  std::vector<std::string> texts;
  for (const std::vector<std::string>& lines : ListVersions(seed, bytes, count, edits)) {
    texts.push_back(CpmPadded(lines));
  }
  return texts;
}

}  // namespace kob::lists
