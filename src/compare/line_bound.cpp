#include "compare/line_bound.h"

#include "diff/diff_file.h"

namespace kob::compare {
namespace {

constexpr std::size_t kSlots = std::size_t{1} << 15;
constexpr std::size_t kMaxUsed = kSlots / 2;

// The table's slot of a hash: its high bits, so that the low bits that
// decide the sample do not crowd the entries together.
std::size_t Home(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 49) & (kSlots - 1); }

bool Sampled(std::uint64_t hash, int shift) { return (hash & ((std::uint64_t{1} << shift) - 1)) == 0; }

}  // namespace

LineBound::LineBound() : table_(kSlots) {}

void LineBound::Inserted(std::uint64_t hash, std::int64_t size) { Count(hash, size, 1); }

void LineBound::Removed(std::uint64_t hash, std::int64_t size) { Count(hash, size, -1); }

void LineBound::Count(std::uint64_t hash, std::int64_t size, std::int64_t lines) {
  if (!Sampled(hash, sample_shift_)) return;
  Entry& entry = Find(hash);
  if (!entry.used) {
    entry = Entry{hash, 0, size, true};
    ++used_;
  }
  entry.net += lines;
  if (used_ > kMaxUsed) Thin();
}

LineBound::Entry& LineBound::Find(std::uint64_t hash) {
  std::size_t at = Home(hash);
  while (table_[at].used && table_[at].hash != hash) at = (at + 1) & (kSlots - 1);
  return table_[at];
}

// Keeps half of the texts: those with one more low zero bit.
void LineBound::Thin() {
  while (used_ > kMaxUsed / 2) {
    ++sample_shift_;
    std::vector<Entry> kept;
    for (const Entry& entry : table_) {
      if (entry.used && Sampled(entry.hash, sample_shift_)) kept.push_back(entry);
    }
    table_.assign(kSlots, Entry{});
    used_ = kept.size();
    for (const Entry& entry : kept) Find(entry.hash) = entry;
  }
}

std::int64_t LineBound::MustInsert() const {
  std::int64_t bytes = 0;
  for (const Entry& entry : table_) {
    if (entry.used && entry.net > 0) bytes += entry.net * entry.size;
  }
  return bytes << sample_shift_;
}

std::int64_t LineBound::BodyBytes() const {
  const auto record = static_cast<std::int64_t>(diff::kBlockSize);
  const std::int64_t must_insert = MustInsert();
  return record + (must_insert > 0 ? record + must_insert : 0);
}

}  // namespace kob::compare
