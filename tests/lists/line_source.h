// Deterministic FILES.BBS-like lists, for the tests and the benchmark.
//
// A list is made of entries: a head line such as
//   UTILS42.ZIP    123456  03-14-97  A description of some length
// sometimes followed by continuation lines of its description, with an area
// header and blank lines now and then. Every line is at most 255 characters
// and holds no CR or LF. The same seed always gives the same lines.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kob::lists {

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
  // `line` with a column added, as when a list gains a download counter: a
  // head line gets "  [nnn]" behind its date, a continuation line is indented
  // by as much, area headers and blank lines stay.
  std::string WithCounter(const std::string& line);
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

// A list of at least `target_bytes` bytes held in memory, one string a line.
std::vector<std::string> MakeList(LineSource* source, std::int64_t target_bytes);

// Applies `edits` changes, insertions or deletions at random places.
void EditList(std::vector<std::string>* lines, LineSource* source, int edits);

// `count` versions of one list, the first of at least `bytes`, each next one
// the one before with `edits` edits (EditList); drawn from `seed`.
std::vector<std::vector<std::string>> ListVersions(std::uint64_t seed, std::int64_t bytes, int count,
                                                   int edits);

// `lines` each followed by CR LF, then padded with Ctrl-Z (0x1A) up to the
// next multiple of 128 bytes, as CP/M systems kept their lists: at least one
// Ctrl-Z, so that the padding is always there to be seen.
std::string CpmPadded(const std::vector<std::string>& lines);

// ListVersions, each version as a CP/M system keeps it (CpmPadded).
std::vector<std::string> CpmListVersions(std::uint64_t seed, std::int64_t bytes, int count, int edits);

}  // namespace kob::lists
