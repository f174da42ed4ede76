// Pairs of list versions for the benchmark: an old list and a new one that
// differs from it by one of the edit patterns a sender meets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kob::bench {

enum class Pattern {
  kScattered,  // each line with probability `change_rate` changed, given a new line in front, or left out
  kBlock,      // one contiguous block of about 1% of the bytes, in the middle, every line changed
  kArea,       // a new area in the middle: its header and 2000 lines, blank lines among them
  kAppend,     // new entries of about 1% of the list's bytes appended at the end
  kRewrite,    // a column added to every entry (head lines and their continuation lines)
  kChanged,    // every line changed: entries keep their names, every other line is new
};

const std::vector<Pattern>& AllPatterns();
// "scattered", "block", "area", "append", "rewrite", "changed"
std::string PatternName(Pattern pattern);

struct PairSpec {
  Pattern pattern = Pattern::kScattered;
  std::int64_t target_bytes = 0;  // the old list has at least this many bytes
  std::uint64_t seed = 1;
  std::string line_end = "\r\n";  // of every line in both versions
  double change_rate = 0.001;     // for kScattered
};

struct ListPairStats {
  std::int64_t old_lines = 0;
  std::int64_t old_bytes = 0;
  std::int64_t new_bytes = 0;
  std::int64_t edited = 0;    // lines replaced by a changed line
  std::int64_t inserted = 0;  // lines added (in front of an old line, or appended)
  std::int64_t deleted = 0;   // old lines left out
};

// Writes both versions. The same spec always gives the same bytes; the old
// list of a spec does not depend on its pattern or change rate.
ListPairStats WriteListPair(const PairSpec& spec, const std::string& old_path, const std::string& new_path);

// "1202291 lines, old 100.0 MB, new 100.0 MB; 419 changed, 444 inserted, 404 deleted"
std::string Describe(const ListPairStats& stats);

// Two lists of `lines` 16-byte lines each (14 bytes and CR LF), no line in
// both. With `colliding`, every line starts with the 8 bytes 2F 64 BD 78 64
// 1D 76 A0, which makes all of them hash alike under the line hash's key of
// old (and under the key that bench/fixed_key_shim.cpp gives kob); else
// with 8 bytes of the same kind that vary.
void WriteCollidingPair(bool colliding, int lines, std::uint64_t seed, const std::string& old_path,
                        const std::string& new_path);

}  // namespace kob::bench
