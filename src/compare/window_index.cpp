#include "compare/window_index.h"

namespace kob::compare {
namespace {

constexpr std::size_t kFirstSlots = 8192;
static_assert((kFirstSlots & (kFirstSlots - 1)) == 0);

}  // namespace

FirstPositionIndex::FirstPositionIndex() : slots_(kFirstSlots) {}

void FirstPositionIndex::Clear() {
  used_ = 0;
  if (++generation_ == 0) {  // wrapped: no slot may seem current
    slots_.assign(slots_.size(), Slot{});
    generation_ = 1;
  }
}

}  // namespace kob::compare
