// The progress display of a diff application: on the screen line that
// begins with "Bearbeite: " and the diff's name, the share of the new list
// written so far, as a percentage and a bar, redrawn in place.
//
//   columns 30-32  the percentage, rounded, right-aligned (wider above 999)
//           33-34  "% "
//           35-74  the bar: one full block (U+2588) per 2.5 %, rounded half
//                  away from zero, then medium shades (U+2592) up to 40
//
// Above 100 % the bar has more than 40 full blocks and no shades; it stops
// at column 80, so that a total far below the bytes written (a header's
// NSize comes from another system) still draws one line.
#pragma once

#include <cstdint>
#include <string>

namespace kob::platform {
class Screen;
}

namespace kob::update {

inline constexpr int kProgressColumn = 30;
inline constexpr std::int64_t kBarWidth = 40;
inline constexpr std::int64_t kMaxBarCells = 46;  // columns 35 to 80

// The display's text for `done` bytes of `total`. A total of 0 (an empty
// new list) shows 100 % and a full bar.
std::string ProgressText(std::int64_t done, std::int64_t total);

// One display on the current screen line. Show redraws it only when the
// text would change, so that calling it for every transfer block costs
// almost nothing. It ends no line.
class ProgressDisplay {
 public:
  ProgressDisplay();  // on the standard screen
  explicit ProgressDisplay(platform::Screen& screen);

  // ShowProgress: draws the display for `done` of `total` at column 30 of
  // the current line. A failing screen write is a run-time error.
  void Show(std::int64_t done, std::int64_t total);

 private:
  platform::Screen* screen_;
  bool drawn_ = false;
  std::int64_t percent_ = 0;
  std::int64_t blocks_ = 0;
};

}  // namespace kob::update
