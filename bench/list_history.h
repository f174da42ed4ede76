// Daily versions of a real list, derived for the network simulation: the
// list is split into its entries (a head line "NAME.EXT  size  MM-DD-YY ..."
// with the continuation lines that follow it) and the text between them
// (area headers, blank lines). Each day a few entries are deleted, a few of
// those deleted before are added again at their old place, and a few head
// lines get a new size and date, as when a file is uploaded anew. Every line
// keeps the bytes it has in the real list, its line end included.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kob::bench {

class ListHistory {
 public:
  // `text`: the real list's bytes. The same text and seed give the same days.
  ListHistory(const std::string& text, std::uint64_t seed);

  struct Edits {
    int deleted = 0;
    int added_again = 0;
    int changed = 0;
  };

  // Applies one day's edits; `date` is the day as "MM-DD-YY", for the
  // changed head lines.
  Edits NextDay(const std::string& date);

  // The list as it stands.
  std::string Text() const;

  std::size_t Entries() const;  // entries found in the real list

 private:
  struct Block {
    std::string text;    // its lines with their line ends
    bool entry = false;  // an entry, which may be deleted and added again
    bool present = true;
  };

  std::size_t PickEntry(bool present);  // a random entry that is (not) in the list; npos when none

  std::vector<Block> blocks_;
  std::vector<std::size_t> entries_;  // indexes of the entry blocks
  std::mt19937_64 random_;
};

}  // namespace kob::bench
