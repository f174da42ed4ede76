#include "compare/line_bound.h"

#include <algorithm>

namespace kob::compare {
namespace {

constexpr std::size_t kFirstSlots = 1024;

}  // namespace

void LineBound::Clear() {
  used_ = 0;
  must_insert_ = 0;
  saturated_ = false;
  if (++generation_ == 0) {
    table_.assign(table_.size(), Entry{});
    generation_ = 1;
  }
}

void LineBound::Count(std::uint64_t hash, std::int64_t size, std::int64_t lines) {
  if (saturated_) return;
  if (table_.empty()) table_.resize(kFirstSlots);
  Entry& entry = Find(hash);
  if (entry.generation != generation_) {
    if (used_ == max_texts_) {
      saturated_ = true;
      return;
    }
    entry = Entry{hash, size, 0, generation_};
    ++used_;
  }
  if (entry.net >= (1 << 30) || entry.net <= -(1 << 30)) {
    saturated_ = true;
    return;
  }
  must_insert_ -= std::max<std::int64_t>(entry.net, 0) * entry.size;
  entry.net += static_cast<std::int32_t>(lines);
  must_insert_ += std::max<std::int64_t>(entry.net, 0) * entry.size;
  if (used_ * 2 > table_.size()) Grow();
}

LineBound::Entry& LineBound::Find(std::uint64_t hash) {
  const std::size_t mask = table_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  while (table_[at].generation == generation_ && table_[at].hash != hash) at = (at + 1) & mask;
  return table_[at];
}

void LineBound::Grow() {
  std::vector<Entry> old(table_.size() * 2);
  old.swap(table_);
  for (const Entry& entry : old) {
    if (entry.generation == generation_) Find(entry.hash) = entry;
  }
}

}  // namespace kob::compare
