#include "reference.h"

#include <algorithm>

namespace kob::fuzz {
namespace {

constexpr std::size_t kRecord = 12;
constexpr std::size_t kMaxLine = 255;
constexpr int kWindowLimit = 3000;

std::uint32_t Fixed32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint16_t Fixed16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void PutRecord(std::string* out, std::int32_t copy, std::int32_t skip, std::int32_t insert) {
  for (const std::int32_t field : {copy, skip, insert}) {
    const auto value = static_cast<std::uint32_t>(field);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

std::int32_t Counted(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
  std::int64_t bytes = 0;
  for (std::size_t k = from; k < from + count; ++k) bytes += static_cast<std::int64_t>(lines[k].size()) + 2;
  return static_cast<std::int32_t>(bytes);
}

void PutLines(std::string* out, const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) *out += lines[k] + "\r\n";
}

void NoteIrregular(ListLines* list, make::IrregularKind kind) {
  if (list->irregular_line != 0) return;
  list->irregular_line = static_cast<std::int64_t>(list->lines.size());
  list->irregular_kind = kind;
}

}  // namespace

namespace {

// What the record that ends a body appends: the rest of the old list (sum 0),
// the rest of the body but its closing end record (sum -1), or nothing.
bool AppendEnd(std::string_view old_rest, std::string_view body_rest, std::int64_t end_sum, std::string* out) {
  if (end_sum == 0) {
    out->append(old_rest);
  } else if (end_sum == -1) {
    if (body_rest.size() < kRecord || body_rest.substr(body_rest.size() - kRecord) != std::string(kRecord, '\0')) {
      return false;
    }
    out->append(body_rest.substr(0, body_rest.size() - kRecord));
  }
  return true;
}

}  // namespace

std::optional<std::string> ApplyChangeBody(std::string_view old_list, std::string_view body) {
  std::string out;
  std::size_t at = 0;   // in the body
  std::size_t old = 0;  // in the old list
  std::int64_t end_sum = 0;  // a body that ends after a whole record counts as 0
  while (at < body.size()) {
    if (body.size() - at < kRecord) return std::nullopt;
    const auto copy = static_cast<std::int32_t>(Fixed32(body, at));
    const auto skip = static_cast<std::int32_t>(Fixed32(body, at + 4));
    const auto insert = static_cast<std::int32_t>(Fixed32(body, at + 8));
    at += kRecord;
    end_sum = std::int64_t{copy} + skip + insert;
    if (end_sum <= 0) break;
    // Only the sum tells a record's kind; a count below 0 moves nothing.
    const std::size_t c = std::max(copy, 0), s = std::max(skip, 0), i = std::max(insert, 0);
    if (c + s > old_list.size() - old || i > body.size() - at) return std::nullopt;
    out.append(old_list.substr(old, c));
    old += c + s;
    out.append(body.substr(at, i));
    at += i;
    end_sum = 0;
  }
  if (!AppendEnd(old_list.substr(old), body.substr(at), end_sum, &out)) return std::nullopt;
  return out;
}

std::string_view TextBeforeCtrlZ(std::string_view bytes) { return bytes.substr(0, bytes.find('\x1a')); }

ListLines ReadList(std::string_view bytes) {
  const std::string_view text = TextBeforeCtrlZ(bytes);
  ListLines list;
  list.rest = std::string(bytes.substr(text.size()));
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t cr = text.find('\r', at);
    const std::size_t end = cr == std::string_view::npos ? text.size() : cr;
    list.lines.emplace_back(text.substr(at, std::min(end - at, kMaxLine)));
    if (end - at > kMaxLine) {
      NoteIrregular(&list, make::IrregularKind::kLongLine);
    } else if (cr == std::string_view::npos) {
      NoteIrregular(&list, make::IrregularKind::kUnendedLine);
    } else if (cr + 1 >= text.size() || text[cr + 1] != '\n') {
      NoteIrregular(&list, make::IrregularKind::kLoneCr);
    }
    at = end;
    if (at < text.size()) ++at;                         // the CR
    if (at < text.size() && text[at] == '\n') ++at;     // and an LF right behind it
  }
  return list;
}

namespace {

// The state of the greedy look-ahead. A put-back only moves the next line to
// read back to the matching line, so positions stand in for the queues.
struct Greedy {
  const std::vector<std::string>& current;
  const std::vector<std::string>& kept;
  std::size_t p1 = 0, p2 = 0;  // next line to read of each list
  std::int64_t run = 0;        // bytes of equal lines since the last block
  std::string body{};

  bool tail = false;

  bool CurrentLeft() const { return p1 < current.size(); }
  bool KeptLeft() const { return p2 < kept.size(); }

  // The unchanged run, the tail record and the current list from `from` on.
  void Tail(std::size_t from) {
    if (run > 0) PutRecord(&body, static_cast<std::int32_t>(run), 0, 0);
    PutRecord(&body, 0, 0, -1);
    PutLines(&body, current, from, current.size());
    tail = true;
  }
};

struct Match {
  std::size_t i, j;  // positions in the windows
};

// Grows the windows that begin at s1 and s2 (their first lines read) one
// line a step until test A or test B finds a match, or both lists end.
// *full when a window reached its limit first.
std::optional<Match> LookAhead(Greedy* g, std::size_t s1, std::size_t s2, bool* full) {
  while (g->CurrentLeft() || g->KeptLeft()) {
    if (g->p1 - s1 == kWindowLimit || g->p2 - s2 == kWindowLimit) {
      *full = true;
      return std::nullopt;
    }
    if (g->CurrentLeft()) ++g->p1;
    if (g->KeptLeft()) ++g->p2;
    for (std::size_t j = s2; j < g->p2; ++j) {  // test A: the newest current line
      if (g->kept[j] == g->current[g->p1 - 1]) return Match{g->p1 - 1 - s1, j - s2};
    }
    for (std::size_t i = s1; i < g->p1; ++i) {  // test B: the newest kept line
      if (g->current[i] == g->kept[g->p2 - 1]) return Match{i - s1, g->p2 - 1 - s2};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> GreedyChangeBody(const ListLines& current_list, const ListLines& kept_list) {
  const std::vector<std::string>& current = current_list.lines;
  const std::vector<std::string>& kept = kept_list.lines;
  Greedy g{current, kept};
  while (g.CurrentLeft() || g.KeptLeft()) {
    if (!g.CurrentLeft() || !g.KeptLeft()) {  // one list has ended
      g.Tail(g.p1);
      break;
    }
    if (current[g.p1] == kept[g.p2]) {
      g.run += static_cast<std::int64_t>(current[g.p1].size()) + 2;
      ++g.p1, ++g.p2;
      continue;
    }
    const std::size_t s1 = g.p1++, s2 = g.p2++;
    bool full = false;
    const std::optional<Match> match = LookAhead(&g, s1, s2, &full);
    if (full) return std::nullopt;
    if (!match) {
      g.Tail(s1);
      break;
    }
    PutRecord(&g.body, static_cast<std::int32_t>(g.run), Counted(kept, s2, match->j), Counted(current, s1, match->i));
    PutLines(&g.body, current, s1, s1 + match->i);
    g.p1 = s1 + match->i, g.p2 = s2 + match->j, g.run = 0;
  }
  // What follows the text travels as tail text unless the end record's old
  // rest is the same.
  if (!g.tail && current_list.rest != kept_list.rest) g.Tail(current.size());
  if (g.tail) g.body += current_list.rest;
  PutRecord(&g.body, 0, 0, 0);
  return g.body;
}

RawHeader ReadRawHeader(std::string_view diff) {
  RawHeader header;
  if (diff.size() < 41) return header;
  header.complete_header = true;
  const std::size_t name_length = std::min<std::size_t>(static_cast<unsigned char>(diff[10]), 12);
  header.name = std::string(diff.substr(11, name_length));
  header.header_size = Fixed16(diff, 8);
  header.o_time = Fixed32(diff, 23);
  header.n_time = Fixed32(diff, 27);
  header.usable = diff.substr(0, 4) == "\x03KOB" && Fixed16(diff, 4) == 1 && Fixed16(diff, 6) == 60 &&
                  IsPlainName(header.name);
  return header;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 12 || name == "." || name == ".." || name[0] == '-') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' || c == ']' || byte < 32 || byte == 127;
  });
}

}  // namespace kob::fuzz
