/*
 * Narrows a changed stretch to the byte ranges that really differ and appends them as hunks in
 * file offsets. RefineStretch trims the ends both sides share, then either searches the two
 * middles as a whole for common runs or pairs up lines and narrows each pair. Both ways end in
 * AddHunk, which sees just the last hunk of the list, so hunks have to arrive in ascending order.
 * The caller's RefineStats carries over from pair to pair and stretch to stretch, and ends the
 * search inside pairs once it rarely pays.
 */
#include "compare/stretch_refine.h"

#include <algorithm>
#include <cstring>

#include "compare/anchored_compare.h"
#include "compare/byte_diff.h"
#include "compare/line_hash.h"
#include "compare/list_file.h"
#include "diff/diff_file.h"

namespace kob::compare {
namespace {

constexpr auto kRecord = static_cast<std::int64_t>(diff::kBlockSize);
// Within a pair of lines a shared run pays only beyond a record; both middles
// must be longer for one to fit.
constexpr std::size_t kMiddleWorthSearching = 16;

std::size_t PrefixOf(std::string_view a, std::string_view b) {
  return FirstDifference(a.data(), b.data(), std::min(a.size(), b.size()));
}

// Eight bytes at a time while they agree, then byte by byte.
std::size_t SuffixOf(std::string_view a, std::string_view b, std::size_t limit) {
  const char* a_end = a.data() + a.size();
  const char* b_end = b.data() + b.size();
  std::size_t agree = 0;
  while (agree + 8 <= limit && std::memcmp(a_end - agree - 8, b_end - agree - 8, 8) == 0) agree += 8;
  while (agree < limit &&
         a_end[-1 - static_cast<std::ptrdiff_t>(agree)] == b_end[-1 - static_cast<std::ptrdiff_t>(agree)])
    ++agree;
  return agree;
}

// Hunks between the runs that `a` and `b` share.
void HunksAround(const std::vector<EqualRun>& runs, std::string_view a, std::string_view b, std::int64_t a_at,
                 std::int64_t b_at, std::vector<Replace>* hunks) {
  // x and y are where the last run ended in each side. The runs must ascend in both, or the
  // unsigned differences below would wrap. Without runs, the closing call makes a single hunk of
  // both sides.
  std::size_t x = 0;
  std::size_t y = 0;
  const auto hunk_to = [&](std::size_t x_end, std::size_t y_end) {
    AddHunk(hunks, Replace{a_at + static_cast<std::int64_t>(x), static_cast<std::int64_t>(x_end - x),
                           b_at + static_cast<std::int64_t>(y), static_cast<std::int64_t>(y_end - y)});
  };
  for (const EqualRun& run : runs) {
    hunk_to(run.a_at, run.b_at);
    x = run.a_at + run.size;
    y = run.b_at + run.size;
  }
  hunk_to(a.size(), b.size());
}

// The first 32 tries are free; after that one hit must turn up per eight further tries. Without a
// hit the 33rd try is the last, with one hit the 41st. Tries grow only when a search runs, so once
// this turns false it stays false for these stats.
bool SearchesWithinPairs(const RefineStats& stats) {
  return stats.tries < 32 || stats.hits * 8 >= stats.tries - 32;
}

// One line against the one in its place.
void RefinePair(std::string_view a, std::string_view b, std::int64_t a_at, std::int64_t b_at,
                RefineStats* stats, std::vector<Replace>* hunks) {
  const std::size_t prefix = PrefixOf(a, b);
  const std::size_t suffix = SuffixOf(a, b, std::min(a.size(), b.size()) - prefix);
  const std::string_view ma = a.substr(prefix, a.size() - prefix - suffix);
  const std::string_view mb = b.substr(prefix, b.size() - prefix - suffix);
  a_at += static_cast<std::int64_t>(prefix);
  b_at += static_cast<std::int64_t>(prefix);
  // Identical lines end here too: both middles are empty, and AddHunk drops the empty hunk.
  if (ma.size() < kMiddleWorthSearching || mb.size() < kMiddleWorthSearching ||
      !SearchesWithinPairs(*stats)) {
    AddHunk(hunks,
            Replace{a_at, static_cast<std::int64_t>(ma.size()), b_at, static_cast<std::int64_t>(mb.size())});
    return;
  }
  std::vector<EqualRun> runs;
  std::int64_t budget = 16 * static_cast<std::int64_t>(ma.size() + mb.size()) + 256;
  CommonRuns(ma, mb, &budget, &runs);
  ++stats->tries;
  // A shorter run is no hit: AddHunk swallows runs below kRecord, and one of exactly kRecord bytes
  // saves nothing over its record.
  if (std::any_of(runs.begin(), runs.end(), [](const EqualRun& r) { return r.size > kRecord; }))
    ++stats->hits;
  HunksAround(runs, ma, mb, a_at, b_at, hunks);
}

std::uint64_t FirstWord(std::string_view line) {
  // Without a blank or line end, find_first_of gives npos, which the cap of 16 bytes turns into a
  // usable length.
  const std::size_t end = std::min<std::size_t>(line.find_first_of(" \t\r\n"), 16);
  return HashLine(line.substr(0, std::min(end, line.size())));
}

// For each old line the new line paired with it, or kUnpaired: by unique
// first words, the lines between in their order.
std::vector<std::uint32_t> PairLines(const std::vector<std::string_view>& old_lines,
                                     const std::vector<std::string_view>& new_lines) {
  std::vector<std::uint64_t> old_keys(old_lines.size());
  std::vector<std::uint64_t> new_keys(new_lines.size());
  std::transform(old_lines.begin(), old_lines.end(), old_keys.begin(), FirstWord);
  std::transform(new_lines.begin(), new_lines.end(), new_keys.begin(), FirstWord);
  const Alignment anchors = AlignHashes(new_keys, old_keys);
  std::vector<std::uint32_t> new_of_old(old_lines.size(), kUnpaired);
  std::uint32_t old_at = 0;
  std::uint32_t new_at = 0;
  // Pairs lines in order until either side of the gap runs out. With three old lines and two new
  // ones before an anchor, the third old line stays kUnpaired; with two old and three new, the
  // third new line is nobody's partner and RefineByLines inserts it.
  const auto fill_gap = [&](std::uint32_t old_end, std::uint32_t new_end) {
    for (; old_at < old_end && new_at < new_end; ++old_at, ++new_at) new_of_old[old_at] = new_at;
  };
  for (std::uint32_t j = 0; j < new_lines.size(); ++j) {
    const std::uint32_t i = anchors.kept_of_current[j];
    if (i == kUnpaired) continue;
    fill_gap(i, j);
    new_of_old[i] = j;
    old_at = i + 1;
    new_at = j + 1;
  }
  fill_gap(static_cast<std::uint32_t>(old_lines.size()), static_cast<std::uint32_t>(new_lines.size()));
  return new_of_old;
}

// Line by line; lines without a partner are replaced whole.
void RefineByLines(const std::vector<std::string_view>& old_lines,
                   const std::vector<std::string_view>& new_lines, std::string_view new_bytes,
                   std::int64_t old_at, std::int64_t new_at, RefineStats* stats,
                   std::vector<Replace>* hunks) {
  std::vector<std::uint32_t> new_of_old;
  // Equal counts pair by position, with no hashing.
  if (old_lines.size() == new_lines.size()) {
    for (std::uint32_t k = 0; k < old_lines.size(); ++k) new_of_old.push_back(k);
  } else {
    new_of_old = PairLines(old_lines, new_lines);
  }
  std::int64_t old_offset = old_at;
  std::int64_t new_offset = new_at;
  std::size_t next_new = 0;
  std::int64_t new_offset_of_next = new_at;  // of new_lines[next_new]
  for (std::size_t i = 0; i < old_lines.size(); ++i) {
    const std::uint32_t j = new_of_old[i];
    if (j != kUnpaired) {
      // The new lines before the partner are inserted.
      std::int64_t inserted = 0;
      for (; next_new < j; ++next_new) inserted += static_cast<std::int64_t>(new_lines[next_new].size());
      AddHunk(hunks, Replace{old_offset, 0, new_offset_of_next, inserted});
      new_offset_of_next += inserted;
      RefinePair(old_lines[i], new_lines[j], old_offset, new_offset_of_next, stats, hunks);
      new_offset_of_next += static_cast<std::int64_t>(new_lines[j].size());
      next_new = j + 1;
    } else {
      // A removal sits at the current place in the new list, which does not advance.
      AddHunk(hunks,
              Replace{old_offset, static_cast<std::int64_t>(old_lines[i].size()), new_offset_of_next, 0});
    }
    old_offset += static_cast<std::int64_t>(old_lines[i].size());
  }
  new_offset = new_offset_of_next;
  // New lines behind the last partner go in as one insertion; if there are none, its size is 0 and
  // AddHunk drops it.
  AddHunk(hunks, Replace{old_offset, 0, new_offset,
                         new_at + static_cast<std::int64_t>(new_bytes.size()) - new_offset});
}

}  // namespace

void AddHunk(std::vector<Replace>* hunks, const Replace& hunk) {
  if (hunk.old_size == 0 && hunk.new_size == 0) return;
  if (!hunks->empty()) {
    Replace& last = hunks->back();
    // Sending fewer than kRecord equal bytes again is cheaper than opening another hunk, so the
    // gap is absorbed into the last one. A removal {10, 5, 20, 0} followed by an insertion {15, 0,
    // 20, 7} has gap 0 and becomes {10, 5, 20, 7}.
    if (hunk.new_begin - last.new_end() < kRecord) {
      last = Replace{last.old_begin, hunk.old_end() - last.old_begin, last.new_begin,
                     hunk.new_end() - last.new_begin};
      return;
    }
  }
  hunks->push_back(hunk);
}

void RefineStretch(std::string_view old_bytes, std::string_view new_bytes, std::int64_t old_at,
                   std::int64_t new_at, RefineStats* stats, std::vector<Replace>* hunks) {
  const std::size_t prefix = PrefixOf(old_bytes, new_bytes);
  const std::size_t suffix =
      SuffixOf(old_bytes, new_bytes, std::min(old_bytes.size(), new_bytes.size()) - prefix);
  const std::string_view a = old_bytes.substr(prefix, old_bytes.size() - prefix - suffix);
  const std::string_view b = new_bytes.substr(prefix, new_bytes.size() - prefix - suffix);
  const std::int64_t a_at = old_at + static_cast<std::int64_t>(prefix);
  const std::int64_t b_at = new_at + static_cast<std::int64_t>(prefix);
  if (a.empty() || b.empty()) {
    AddHunk(hunks,
            Replace{a_at, static_cast<std::int64_t>(a.size()), b_at, static_cast<std::int64_t>(b.size())});
    return;
  }
  // The untrimmed stretch is split, since the shared prefix may end inside a line and would cut
  // off the first word that PairLines goes by.
  const std::vector<std::string_view> old_lines = SplitLines(old_bytes);
  const std::vector<std::string_view> new_lines = SplitLines(new_bytes);
  if (old_lines.size() != new_lines.size() &&
      static_cast<std::int64_t>(a.size() + b.size()) <= kWholeStretchBytes) {
    std::vector<EqualRun> runs;
    std::int64_t budget = 32 * static_cast<std::int64_t>(a.size() + b.size()) + (std::int64_t{1} << 18);
    CommonRuns(a, b, &budget, &runs);
    HunksAround(runs, a, b, a_at, b_at, hunks);
    return;
  }
  RefineByLines(old_lines, new_lines, new_bytes, old_at, new_at, stats, hunks);
}

// A line shorter than 8 bytes is not alike to anything, not even to itself.
bool LinesAlike(std::string_view a, std::string_view b) { return PrefixOf(a, b) >= 8; }

// Lines keep their endings, so their sizes add up to the text's size, which callers rely on to
// compute offsets. They are views into `text` and must not outlive it. Empty text gives no lines;
// a last line without an ending still counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin; at < end;) {
    const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* limit = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(limit - at)));
    const char* line_end = end;
    if (cr != nullptr) {
      // CR LF is one ending, a lone CR one of its own: "a\r\r\nb" splits into "a\r", "\r\n" and
      // "b".
      line_end = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
    } else if (lf != nullptr) {
      line_end = lf + 1;
    }
    lines.emplace_back(at, static_cast<std::size_t>(line_end - at));
    at = line_end;
  }
  return lines;
}

}  // namespace kob::compare
