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

std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

LineBound::LineBound(std::size_t max_texts) : max_texts_(max_texts), slots_(kFirstSlots) {}

// Freeing the slots one by one costs no more than using them did; a table
// mostly in use is cheaper to wipe at once. The slots are freed last text
// first, so that each is found while the texts before it hold their slots.
void LineBound::Clear() {
  counted_ = told_end_ = 0;
  apart_ = false;
  held_.clear();
  held_inserts_ = 0;
  if (entries_.size() * 4 > slots_.size()) {
    std::fill(slots_.begin(), slots_.end(), Slot{});
  } else {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
      slots_[Find(entry->hash)] = Slot{};
  }
  entries_.clear();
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
  const std::size_t slot = Find(hash);
  std::size_t index = slots_[slot].entry;
  if (index == 0) {
    if (entries_.size() == max_texts_ || size > kMaxEntrySize) {
      Saturate();
      AddToBucket(hash, lines * size);
      return;
    }
    entries_.push_back(Entry{hash, static_cast<std::uint32_t>(size), 0});
    index = entries_.size();
    slots_[slot] = Slot{Tag(hash), static_cast<std::uint32_t>(index)};
    if (entries_.size() * 2 > slots_.size()) Grow();
  }
  Entry& entry = entries_[index - 1];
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
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = Tag(hash);
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (slots_[at].entry != 0 && (slots_[at].tag != tag || entries_[slots_[at].entry - 1].hash != hash)) {
    at = (at + 1) & mask;
  }
  return at;
}

// Twice the slots, made anew from the entries.
void LineBound::Grow() {
  slots_.assign(slots_.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::size_t at = static_cast<std::size_t>(entries_[k].hash) & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = Slot{Tag(entries_[k].hash), static_cast<std::uint32_t>(k + 1)};
  }
}

// From here on the texts go into the buckets, those counted so far first.
void LineBound::Saturate() {
  saturated_ = true;
  buckets_.resize(kLeastBuckets);
  for (const Entry& entry : entries_) AddToBucket(entry.hash, std::int64_t{entry.net} * entry.size);
}

void LineBound::AddToBucket(std::uint64_t hash, std::int64_t bytes) {
  std::int64_t& sum = buckets_[Bucket(hash)];
  bucket_positive_ -= std::max<std::int64_t>(sum, 0);
  sum += bytes;
  bucket_positive_ += std::max<std::int64_t>(sum, 0);
}

}  // namespace kob::compare
