#include "compare/window_index.h"

namespace kob::compare {
namespace {

constexpr std::size_t kFirstSlots = 8192;
static_assert((kFirstSlots & (kFirstSlots - 1)) == 0);

}  // namespace

FirstPositionIndex::FirstPositionIndex() : slots_(kFirstSlots) {}

void FirstPositionIndex::Clear() {
  used_ = 0;
  if (++generation_ == 0) {
    slots_.assign(slots_.size(), Slot{});
    generation_ = 1;
  }
}

// Twice the slots; every text keeps its one slot, with its first position.
void FirstPositionIndex::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.generation != generation_) continue;
    std::size_t at = slot.hash & Mask();
    while (slots_[at].generation == generation_) at = (at + 1) & Mask();
    slots_[at] = slot;
  }
}

}  // namespace kob::compare
