// Deterministic FILES.BBS-like lists for the benchmark.
//
// A list is made of entries: a head line such as
//   UTILS42.ZIP    123456  03-14-97  A description of some length
// sometimes followed by continuation lines of its description, with an area
// header and blank lines now and then. Every line is at most 255 characters
// and ends with CR LF unless the writer is given another line end. The same
// seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Writes lines to a new file, each followed by `line_end`; ends the
// benchmark through Die() when the file cannot be written.
class ListWriter {
 public:
  explicit ListWriter(const std::string& path, std::string line_end = "\r\n");
  ~ListWriter();
  ListWriter(const ListWriter&) = delete;
  ListWriter& operator=(const ListWriter&) = delete;

  void Put(const std::string& line);
  std::int64_t bytes() const { return bytes_; }  // written so far, line ends included

 private:
  std::string path_;
  std::string line_end_;
  std::FILE* file_;
  std::int64_t bytes_ = 0;
};

// A list of at least `target_bytes` bytes held in memory, one string a line.
std::vector<std::string> MakeList(LineSource* source, std::int64_t target_bytes);

// Applies `edits` changes, insertions or deletions at random places.
void EditList(std::vector<std::string>* lines, LineSource* source, int edits);

// Writes the lines, each followed by `line_end`.
void WriteList(const std::vector<std::string>& lines, const std::string& path,
               const std::string& line_end = "\r\n");

}  // namespace kob::bench
