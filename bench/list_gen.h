// Deterministic FILES.BBS-like lists for the benchmark.
//
// A list is made of entries: a head line such as
//   UTILS42.ZIP    123456  03-14-97  A description of some length
// sometimes followed by continuation lines of its description, with an area
// header and blank lines now and then. Every line is at most 255 characters
// and ends with CR LF, so that a change diff carries it byte for byte. The
// same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kob::bench {

// The lines of an endless list, drawn from one seeded sequence.
class LineSource {
 public:
  explicit LineSource(std::uint64_t seed);

  // The next line of the list, without its CR LF.
  std::string Next();
  // The head line of an entry for a newly added file.
  std::string NewEntry();
  // `line` as an edit leaves it: a head line keeps its file name and gets a new
  // size, date and description; any other line becomes a new head line.
  std::string Changed(const std::string& line);
  // A number from 0 to n - 1 (n > 0) from the same sequence.
  std::uint64_t Pick(std::uint64_t n);

 private:
  std::string Words(std::size_t max_length);
  std::string HeadLine(const std::string& name);
  std::string FileName();

  std::mt19937_64 random_;
  std::vector<std::string> queued_;  // continuation lines still to come, last first
  std::int64_t entries_ = 0;
};

struct ListPairStats {
  std::int64_t old_lines = 0;
  std::int64_t old_bytes = 0;
  std::int64_t new_bytes = 0;
  std::int64_t edited = 0;    // lines replaced by a changed line
  std::int64_t inserted = 0;  // lines added in front of an old line
  std::int64_t deleted = 0;   // old lines left out
};

// Writes `old_path`, a list of at least `target_bytes` bytes, and `new_path`,
// the same list in which each line is, with probability `change_rate`,
// changed, given a new line in front of it, or left out (one third each).
ListPairStats WriteListPair(std::uint64_t seed, std::int64_t target_bytes, double change_rate,
                            const std::string& old_path, const std::string& new_path);

// A list of at least `target_bytes` bytes held in memory, one string a line.
std::vector<std::string> MakeList(LineSource* source, std::int64_t target_bytes);

// Applies `edits` changes, insertions or deletions at random places.
void EditList(std::vector<std::string>* lines, LineSource* source, int edits);

// Writes the lines, each followed by CR LF.
void WriteList(const std::vector<std::string>& lines, const std::string& path);

}  // namespace kob::bench
