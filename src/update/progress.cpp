/*
 * Turns bytes done and a total into a percentage and a bar, and draws both in place on the screen.
 * ProgressText and ProgressDisplay::Show share the same arithmetic, so they agree for the same
 * numbers. Show keeps the last rounded values and compares new ones with them before it writes.
 */
#include "update/progress.h"

#include <algorithm>
#include <cmath>

#include "frame/errors.h"
#include "frame/text.h"
#include "platform/console.h"

namespace kob::update {
namespace {

constexpr char kFullBlock[] = "\u2588";
constexpr char kMediumShade[] = "\u2592";
// Far beyond any percentage a sane header gives; keeps llround defined.
constexpr double kPercentLimit = 1e12;

double Percent(std::int64_t done, std::int64_t total) {
  if (total == 0) return 100.0;
  const double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return std::clamp(p, -kPercentLimit, kPercentLimit);
}

// std::llround rounds halves away from zero, as the display needs.
std::int64_t RoundedPercent(double p) { return std::llround(p); }

std::int64_t FullBlocks(double p) {
  // 50 % gives 20 blocks, and 1.25 % gives 0.5, which already rounds to 1. A negative share gives
  // none, and from 115 % on the count stays at 46.
  return std::clamp<std::int64_t>(std::llround(p * kBarWidth / 100.0), 0, kMaxBarCells);
}

std::string Text(std::int64_t percent, std::int64_t blocks) {
  std::string text = frame::PadLeft(std::to_string(percent), 3) + "% ";
  for (std::int64_t i = 0; i < blocks; ++i) text += kFullBlock;
  for (std::int64_t i = blocks; i < kBarWidth; ++i) text += kMediumShade;
  return text;
}

}  // namespace

std::string ProgressText(std::int64_t done, std::int64_t total) {
  const double p = Percent(done, total);
  return Text(RoundedPercent(p), FullBlocks(p));
}

ProgressDisplay::ProgressDisplay() : screen_(&platform::Screen::Standard()) {}

ProgressDisplay::ProgressDisplay(platform::Screen& screen) : screen_(&screen) {}

void ProgressDisplay::Show(std::int64_t done, std::int64_t total) {
  const double p = Percent(done, total);
  const std::int64_t percent = RoundedPercent(p);
  const std::int64_t blocks = FullBlocks(p);
  // Both values count: 1.2 % and 1.3 % both show as 1 %, but with 0 and 1 blocks. Without drawn_,
  // a first call at 0 % would match the initial zeros and draw nothing.
  if (drawn_ && percent == percent_ && blocks == blocks_) return;
  frame::CheckIo(screen_->MoveToColumn(kProgressColumn));
  frame::CheckIo(screen_->Write(Text(percent, blocks)));
  drawn_ = true;
  percent_ = percent;
  blocks_ = blocks;
}

}  // namespace kob::update
