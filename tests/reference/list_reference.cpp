#include "list_reference.h"

#include <algorithm>

namespace kob::reference {
namespace {

constexpr std::size_t kHeader = 41;
constexpr std::size_t kRecord = 12;
constexpr std::size_t kWindowLimit = 1 << 15;  // as the program's comparison

std::int32_t Field(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return static_cast<std::int32_t>(value);
}

// What the record that ends a body appends: the rest of the old list (sum 0),
// the rest of the body but its closing end record (sum -1), or nothing.
bool AppendEnd(std::string_view old_rest, std::string_view body_rest, std::int64_t end_sum,
               std::string* out) {
  if (end_sum == 0) {
    out->append(old_rest);
  } else if (end_sum == -1) {
    if (body_rest.size() < kRecord ||
        body_rest.substr(body_rest.size() - kRecord) != std::string(kRecord, '\0')) {
      return false;
    }
    out->append(body_rest.substr(0, body_rest.size() - kRecord));
  }
  return true;
}

std::int64_t Bytes(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
  std::int64_t bytes = 0;
  for (std::size_t k = from; k < from + count; ++k) bytes += static_cast<std::int64_t>(lines[k].size());
  return bytes;
}

void PutLines(std::string* out, const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) *out += lines[k];
}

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
    if (run > 0) body += Record(static_cast<std::int32_t>(run), 0, 0);
    body += Record(0, 0, -1);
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

std::string Le32(std::int32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Record(std::int32_t copy, std::int32_t skip, std::int32_t insert) {
  return Le32(copy) + Le32(skip) + Le32(insert);
}

std::optional<std::string> ApplyChangeBody(std::string_view old_list, std::string_view body,
                                           BodyReading reading) {
  const bool as_written = reading == BodyReading::kAsWritten;
  std::string out;
  std::size_t at = 0;   // in the body
  std::size_t old = 0;  // in the old list
  std::int64_t end_sum = 0;
  while (true) {
    if (at == body.size()) return std::nullopt;  // no record ended the body
    if (body.size() - at < kRecord) return std::nullopt;
    const std::int32_t copy = Field(body, at);
    const std::int32_t skip = Field(body, at + 4);
    const std::int32_t insert = Field(body, at + 8);
    at += kRecord;
    end_sum = std::int64_t{copy} + skip + insert;
    if (end_sum <= 0) break;
    if (as_written && (copy < 0 || skip < 0 || insert < 0)) return std::nullopt;
    // Only the sum tells a record's kind; a count below 0 moves nothing.
    const std::size_t c = std::max(copy, 0), s = std::max(skip, 0), i = std::max(insert, 0);
    if (c + s > old_list.size() - old || i > body.size() - at) return std::nullopt;
    out.append(old_list.substr(old, c));
    old += c + s;
    out.append(body.substr(at, i));
    at += i;
  }
  if (as_written && end_sum != -1 && at != body.size()) return std::nullopt;
  if (!AppendEnd(old_list.substr(old), body.substr(at), end_sum, &out)) return std::nullopt;
  return out;
}

ModelHeader ReadModelHeader(std::string_view diff) {
  ModelHeader header;
  if (diff.size() < kHeader) return header;
  header.whole = true;
  const auto u16 = [diff](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(diff[at]) |
                                      (static_cast<unsigned char>(diff[at + 1]) << 8));
  };
  const auto u32 = [diff](std::size_t at) { return static_cast<std::uint32_t>(Field(diff, at)); };
  header.is_diff = diff.substr(0, 4) == "\3KOB" && u16(4) == 1 && u16(6) == 60;
  header.header_size = u16(8);
  header.name_length = static_cast<std::uint8_t>(diff[10]);
  header.name = std::string(diff.substr(11, std::min<std::size_t>(header.name_length, 12)));
  header.o_time = u32(23);
  header.n_time = u32(27);
  header.n_size = static_cast<std::int32_t>(u32(31));
  return header;
}

std::optional<std::string> ApplyModelDiff(std::string_view old_list, std::string_view diff) {
  const ModelHeader header = ReadModelHeader(diff);
  if (!header.is_diff || header.header_size > diff.size()) return std::nullopt;
  const std::string_view body = diff.substr(header.header_size);
  std::optional<std::string> list = header.o_time == 0
                                        ? std::optional(std::string(body))
                                        : ApplyChangeBody(old_list, body, BodyReading::kAsWritten);
  if (list && static_cast<std::uint32_t>(list->size()) != static_cast<std::uint32_t>(header.n_size)) {
    return std::nullopt;
  }
  return list;
}

std::optional<std::string> FitToNSize(const std::string& result, std::string_view old_list,
                                      std::uint32_t n_size) {
  const auto size = static_cast<std::uint32_t>(result.size());
  if (size == n_size) return result;
  const std::size_t text_end = result.find_last_not_of('\x1a') + 1;  // npos + 1 is 0
  const std::size_t padding = result.size() - text_end;
  if (text_end != 0 && (text_end < 2 || result.compare(text_end - 2, 2, "\r\n") != 0)) return std::nullopt;
  const std::uint32_t missing = n_size - size;
  const std::uint32_t surplus = size - n_size;
  const bool padded = padding > 0 || (!old_list.empty() && old_list.back() == '\x1a');
  if (missing < 128 && padded) return result + std::string(missing, '\x1a');
  if (surplus < 128 && surplus <= padding) return result.substr(0, result.size() - surplus);
  return std::nullopt;
}

ListText SplitList(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\x1a'));
  ListText list;
  list.rest = std::string(bytes.substr(text.size()));
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end < text.size()) {
      const bool cr_lf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      end += cr_lf ? 2 : 1;
    }
    list.lines.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return list;
}

std::optional<std::string> GreedyChangeBody(const ListText& current_list, const ListText& kept_list) {
  const std::vector<std::string>& current = current_list.lines;
  const std::vector<std::string>& kept = kept_list.lines;
  Greedy g{current, kept};
  while (g.CurrentLeft() || g.KeptLeft()) {
    if (!g.CurrentLeft() || !g.KeptLeft()) {  // one list has ended
      g.Tail(g.p1);
      break;
    }
    if (current[g.p1] == kept[g.p2]) {
      g.run += static_cast<std::int64_t>(current[g.p1].size());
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
    g.body += Record(static_cast<std::int32_t>(g.run), static_cast<std::int32_t>(Bytes(kept, s2, match->j)),
                     static_cast<std::int32_t>(Bytes(current, s1, match->i)));
    PutLines(&g.body, current, s1, s1 + match->i);
    g.p1 = s1 + match->i, g.p2 = s2 + match->j, g.run = 0;
  }
  // What follows the text travels as tail text unless the end record's old
  // rest is the same.
  if (!g.tail && current_list.rest != kept_list.rest) g.Tail(current.size());
  if (g.tail) g.body += current_list.rest;
  g.body += Record(0, 0, 0);
  return g.body;
}

}  // namespace kob::reference
