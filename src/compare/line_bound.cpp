#include "compare/line_bound.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace kob::compare {
namespace {

constexpr std::size_t kFirstSlots = 1024;
constexpr std::int32_t kMaxNet = 1 << 30;
constexpr std::int64_t kMaxEntrySize = std::int64_t{0xFFFFFFFF};

std::size_t Bucket(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 40) & (kLeastBuckets - 1); }

}  // namespace

LineBound::LineBound(std::size_t max_texts) : max_texts_(max_texts), table_(kFirstSlots) {}

// Freeing the slots one by one costs no more than using them did; a table
// mostly in use is cheaper to wipe at once.
void LineBound::Clear() {
  counted_ = told_end_ = 0;
  apart_ = false;
  held_.clear();
  held_inserts_ = 0;
  if (used_.size() * 4 > table_.size()) {
    std::fill(table_.begin(), table_.end(), Entry{});
  } else {
    for (const std::uint32_t slot : used_) table_[slot] = Entry{};
  }
  used_.clear();
  must_insert_ = 0;
  if (saturated_) {
    std::fill(buckets_.begin(), buckets_.end(), 0);
    bucket_positive_ = 0;
    saturated_ = false;
  }
}

void LineBound::StartApart() {
  assert(told_end_ == 0 && !saturated_ && held_.empty());
  apart_ = true;
}

void LineBound::EndApart() {
  if (!apart_) return;
  apart_ = false;
  for (const Told& line : held_) Tell(line);
  held_.clear();
  held_inserts_ = 0;
}

// The held lines give what the table would only while it would neither
// saturate nor meet a line larger than an entry holds: a line beyond either
// is counted behind all those held.
void LineBound::Hold(const Told& line) {
  if (held_.size() == std::min<std::size_t>(max_texts_, kMaxNet) || std::abs(line.bytes) > kMaxEntrySize) {
    EndApart();
    Tell(line);
    return;
  }
  held_.push_back(line);
  if (line.bytes > 0) held_inserts_ += line.bytes;
}

void LineBound::Count(const Told& line) {
  const std::uint64_t hash = line.hash;
  const std::int64_t lines = line.bytes < 0 ? -1 : 1;
  const std::int64_t size = std::abs(line.bytes);
  if (saturated_) {
    AddToBucket(hash, lines * size);
    return;
  }
  std::size_t slot = Find(hash);
  if (table_[slot].size == 0) {
    if (used_.size() == max_texts_ || size > kMaxEntrySize) {
      Saturate();
      AddToBucket(hash, lines * size);
      return;
    }
    table_[slot] = Entry{hash, static_cast<std::uint32_t>(size), 0};
    used_.push_back(static_cast<std::uint32_t>(slot));
    if (used_.size() * 2 > table_.size()) {
      Grow();
      slot = Find(hash);
    }
  }
  Entry& entry = table_[slot];
  if (entry.net >= kMaxNet || entry.net <= -kMaxNet) {
    Saturate();
    AddToBucket(hash, lines * size);
    return;
  }
  must_insert_ -= std::max<std::int64_t>(entry.net, 0) * entry.size;
  entry.net += static_cast<std::int32_t>(lines);
  must_insert_ += std::max<std::int64_t>(entry.net, 0) * entry.size;
}

// The slot of the text of `hash`, or the free one where it would go.
std::size_t LineBound::Find(std::uint64_t hash) const {
  const std::size_t mask = table_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (table_[at].size != 0 && table_[at].hash != hash) at = (at + 1) & mask;
  return at;
}

// The old table is read in order, so that the entries land in the new one
// nearly in order too; the slots in use are listed anew in that order,
// which changes no result.
void LineBound::Grow() {
  std::vector<Entry> old(table_.size() * 2);
  old.swap(table_);
  used_.clear();
  for (const Entry& entry : old) {
    if (entry.size == 0) continue;
    const std::size_t slot = Find(entry.hash);
    table_[slot] = entry;
    used_.push_back(static_cast<std::uint32_t>(slot));
  }
}

// From here on the texts go into the buckets, those counted so far first.
void LineBound::Saturate() {
  saturated_ = true;
  buckets_.resize(kLeastBuckets);
  for (const std::uint32_t slot : used_) {
    const Entry& entry = table_[slot];
    AddToBucket(entry.hash, std::int64_t{entry.net} * entry.size);
  }
}

void LineBound::AddToBucket(std::uint64_t hash, std::int64_t bytes) {
  std::int64_t& sum = buckets_[Bucket(hash)];
  bucket_positive_ -= std::max<std::int64_t>(sum, 0);
  sum += bytes;
  bucket_positive_ += std::max<std::int64_t>(sum, 0);
}

}  // namespace kob::compare
