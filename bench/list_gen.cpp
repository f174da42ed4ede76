/*
 * Writes lists to disk line by line through one buffered stream, keeping a running byte count that
 * callers can read between lines.
 */
#include "list_gen.h"

#include <cstdio>

#include "bench_util.h"

namespace kob::bench {

// Binary mode keeps the line ends exactly as given; text mode could translate them on some
// platforms.
ListWriter::ListWriter(const std::string& path, std::string line_end)
    : path_(path), line_end_(std::move(line_end)), file_(std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) Die("cannot create " + path);
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
}

// Closing flushes the last buffered bytes, so a full disk may show up only here.
ListWriter::~ListWriter() {
  if (std::fclose(file_) != 0) Die("cannot write " + path_);
}

void ListWriter::Put(const std::string& line) {
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fwrite(line_end_.data(), 1, line_end_.size(), file_) != line_end_.size()) {
    Die("cannot write " + path_);
  }
  bytes_ += static_cast<std::int64_t>(line.size() + line_end_.size());
}

void WriteList(const std::vector<std::string>& lines, const std::string& path, const std::string& line_end) {
  ListWriter out(path, line_end);
  for (const std::string& line : lines) out.Put(line);
}

}  // namespace kob::bench
