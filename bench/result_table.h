// The benchmark's one table of what MAKE costs and sends: for each pattern,
// list size and diff style the time over the floor measured beside it, the
// peak RSS and the packed diff over xdelta3 -9's output, and for the real
// pairs the packed sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kob::bench {

struct TableRow {
  std::string what{};      // a pattern, or a real pair
  std::string size{};      // "100 MB"
  std::string style{};     // "default", "smallest"
  double over_floor = -1;  // median time over the floor's; -1 not measured
  double over_twice = -1;  // over the floor with the list written twice; -1 not measured
  // kob's median CPU time in user space over the baseline its time is held
  // to (the floor, or the floor with the list written twice); -1 not measured
  double cpu_share = -1;
  double rss_mb = -1;        // peak RSS
  std::int64_t packed = -1;  // kob's diff with zip -9 -X, bytes
  std::int64_t xdelta = -1;  // xdelta3 -e -9 -s old new, bytes
  bool complete = false;     // kob posted the complete list
  std::string verdict{};     // "", or the targets missed
};

class ResultTable {
 public:
  void Add(const TableRow& row) { rows_.push_back(row); }
  bool empty() const { return rows_.empty(); }
  // Prints the table with a line that says what its columns are.
  void Print() const;

 private:
  std::vector<TableRow> rows_;
};

}  // namespace kob::bench
