// Writing the generated lists (tests/lists/line_source.h) to files for the
// benchmark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "line_source.h"

namespace kob::bench {

using lists::EditList;
using lists::LineSource;
using lists::MakeList;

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

// Writes the lines, each followed by `line_end`.
void WriteList(const std::vector<std::string>& lines, const std::string& path,
               const std::string& line_end = "\r\n");

}  // namespace kob::bench
