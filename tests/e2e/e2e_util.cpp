/*
 * Builds the dates, KOB.DAT bytes and diffs the tests feed to kob, and records directory trees for
 * comparison. Day numbers are the common base: Day() turns one into a calendar date, and Time(),
 * KobDat() and the Diff() family derive their values from it, so files made for the same day
 * agree.
 */
#include "e2e_util.h"

#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <filesystem>

#include "diff/diff_file.h"
#include "frame/day_number.h"
#include "list_reference.h"

namespace kob::testing {

void UseKobTimeZone() {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

platform::DateTime Day(int day) {
  // mktime carries a day past the month's end into the next month.
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // Lets mktime work out summer time itself, as test days run from March past the clock change.
  tm.tm_isdst = -1;
  mktime(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 10, 20, 30};
}

platform::PackedTime Time(int day) { return platform::PackDateTime(Day(day)); }

int Tomorrow() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  // Plus 2 because day 1 is 1 March itself: on 1 March 2025 the difference is 0 and the result is
  // 2, which is 2 March.
  return frame::DayNumber(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday) -
         frame::DayNumber(2025, 3, 1) + 2;
}

std::string KobDat(int day) {
  const platform::DateTime date = Day(day);
  return reference::Le32(frame::DayNumber(date.year, date.month, date.day));
}

std::string Diff(const std::string& list, int from, int to, const std::string& body) {
  return Diff(list, from, to, body, static_cast<std::int32_t>(body.size()));
}

std::string Diff(const std::string& list, int from, int to, const std::string& body, std::int32_t n_size) {
  diff::DiffHeader header = diff::NewDiffHeader(list, n_size);
  // Day 0 is not passed to Time(), which would pack 28 February instead of the zero of a complete
  // diff.
  header.OTime = from == 0 ? 0 : Time(from);
  header.NTime = Time(to);
  const diff::HeaderBytes bytes = diff::EncodeHeader(header);
  return std::string(bytes.begin(), bytes.end()) + body;
}

std::string ReplacingDiff(const std::string& list, int from, int to, const std::string& text) {
  // NSize counts only the text, not the two records around it, so the overload that takes the size
  // is needed.
  return Diff(list, from, to, reference::Record(0, 0, -1) + text + reference::Record(0, 0, 0),
              static_cast<std::int32_t>(text.size()));
}

std::map<std::string, std::string> DirectoryTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).string();
    // Asked first because is_directory() follows links and would report a link to a directory as
    // "<dir>".
    if (entry.is_symlink()) {
      tree[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[path] = "<dir>";
    } else {
      tree[path] =
          ReadFile(entry.path()) + "@" + std::to_string(entry.last_write_time().time_since_epoch().count());
    }
  }
  return tree;
}

}  // namespace kob::testing
