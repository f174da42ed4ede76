#include "list_pairs.h"

#include <cstdio>

#include "list_gen.h"

namespace kob::bench {
namespace {

constexpr double kBlockShare = 0.01;   // of the old list's bytes, for kBlock
constexpr double kAppendShare = 0.01;  // of the old list's bytes, for kAppend
constexpr int kAreaLines = 2000;       // for kArea

// The new area of kArea: its header between blank lines, then lines of a
// sequence of their own, with the blank lines and continuation lines that
// any list has.
void PutArea(const PairSpec& spec, ListWriter* out, ListPairStats* stats) {
  LineSource area(spec.seed ^ 0x5bd1e995ULL);
  for (const char* line : {"", "---- Area 999: New uploads of this month ----", ""}) out->Put(line);
  for (int k = 0; k < kAreaLines; ++k) out->Put(area.Next());
  stats->inserted += kAreaLines + 3;
}

// Pick gives 0 to 999999, so a probability of 0.001 holds for the 1000 values below 1000.
bool Chance(LineSource* source, double probability) {
  return static_cast<double>(source->Pick(1'000'000)) < probability * 1e6;
}

// The new lines that stand for one old line at byte `offset` of the old list.
void Transform(const PairSpec& spec, const std::string& line, std::int64_t offset, LineSource* changes,
               ListWriter* out, ListPairStats* stats) {
  switch (spec.pattern) {
    case Pattern::kScattered:
      if (!Chance(changes, spec.change_rate)) break;
      switch (changes->Pick(3)) {
        case 0:
          out->Put(changes->Changed(line));
          ++stats->edited;
          return;
        case 1:
          out->Put(changes->NewEntry());
          ++stats->inserted;
          break;
        default:
          ++stats->deleted;
          return;
      }
      break;
    case Pattern::kBlock: {
      const auto from =
          static_cast<std::int64_t>(static_cast<double>(spec.target_bytes) * (0.5 - kBlockShare / 2));
      const auto to =
          static_cast<std::int64_t>(static_cast<double>(spec.target_bytes) * (0.5 + kBlockShare / 2));
      if (offset < from || offset >= to) break;
      out->Put(changes->Changed(line));
      ++stats->edited;
      return;
    }
    case Pattern::kArea: {
      const auto at = static_cast<std::int64_t>(static_cast<double>(spec.target_bytes) * 0.5);
      if (offset <= at && at < offset + static_cast<std::int64_t>(line.size()) + 2) PutArea(spec, out, stats);
      break;
    }
    case Pattern::kAppend:
      break;
    case Pattern::kChanged:
      out->Put(changes->Changed(line));
      ++stats->edited;
      return;
    case Pattern::kRewrite: {
      const std::string rewritten = changes->WithCounter(line);
      if (rewritten != line) ++stats->edited;
      out->Put(rewritten);
      return;
    }
  }
  out->Put(line);
}

}  // namespace

const std::vector<Pattern>& AllPatterns() {
  static const std::vector<Pattern> patterns = {Pattern::kScattered, Pattern::kBlock,   Pattern::kArea,
                                                Pattern::kAppend,    Pattern::kRewrite, Pattern::kChanged};
  return patterns;
}

std::string PatternName(Pattern pattern) {
  switch (pattern) {
    case Pattern::kScattered:
      return "scattered";
    case Pattern::kBlock:
      return "block";
    case Pattern::kArea:
      return "area";
    case Pattern::kAppend:
      return "append";
    case Pattern::kRewrite:
      return "rewrite";
    case Pattern::kChanged:
      return "changed";
  }
  return "?";
}

ListPairStats WriteListPair(const PairSpec& spec, const std::string& old_path, const std::string& new_path) {
  LineSource source(spec.seed);
  // Where the edits fall and what they draw come from a sequence of their
  // own, so that the old list is the same for every pattern.
  LineSource changes(spec.seed ^ 0x9e3779b97f4a7c15ULL);
  ListPairStats stats;
  ListWriter old_list(old_path, spec.line_end);
  ListWriter new_list(new_path, spec.line_end);
  while (old_list.bytes() < spec.target_bytes) {
    const std::string line = source.Next();
    // Taken before Put, so that it is the position of the line's first byte.
    const std::int64_t offset = old_list.bytes();
    old_list.Put(line);
    ++stats.old_lines;
    Transform(spec, line, offset, &changes, &new_list, &stats);
  }
  if (spec.pattern == Pattern::kAppend) {
    const auto appended = static_cast<std::int64_t>(static_cast<double>(old_list.bytes()) * kAppendShare);
    // The goal counts from the new list's present size; the last entry may run past it.
    const std::int64_t end = new_list.bytes() + appended;
    while (new_list.bytes() < end) {
      new_list.Put(changes.NewEntry());
      ++stats.inserted;
    }
  }
  stats.old_bytes = old_list.bytes();
  stats.new_bytes = new_list.bytes();
  return stats;
}

std::string Describe(const ListPairStats& s) {
  char text[200];
  // MB means 1048576 bytes here, so 104857600 bytes print as 100.0 MB.
  std::snprintf(text, sizeof text,
                "%lld lines, old %.1f MB, new %.1f MB; %lld changed, %lld inserted, %lld deleted",
                static_cast<long long>(s.old_lines), static_cast<double>(s.old_bytes) / 1048576.0,
                static_cast<double>(s.new_bytes) / 1048576.0, static_cast<long long>(s.edited),
                static_cast<long long>(s.inserted), static_cast<long long>(s.deleted));
  return text;
}

void WriteCollidingPair(bool colliding, int lines, std::uint64_t seed, const std::string& old_path,
                        const std::string& new_path) {
  static constexpr unsigned char kPrefix[8] = {0x2F, 0x64, 0xBD, 0x78, 0x64, 0x1D, 0x76, 0xA0};
  LineSource source(seed);
  const auto line = [&](int n) {
    std::string text(8, ' ');
    for (std::size_t k = 0; k < 8; ++k) {
      // The bytes of the prefix are neither CR, LF nor Ctrl-Z; nor are these.
      text[k] = colliding ? static_cast<char>(kPrefix[k]) : static_cast<char>(0x20 + source.Pick(0x5F));
    }
    char number[8];
    std::snprintf(number, sizeof number, "%06d", n % 1000000);
    return text + number;
  };
  ListWriter old_list(old_path);
  ListWriter new_list(new_path);
  for (int n = 0; n < lines; ++n) old_list.Put(line(2 * n));
  for (int n = 0; n < lines; ++n) new_list.Put(line(2 * n + 1));
}

}  // namespace kob::bench
