#include "compare/diff_choice.h"

#include "compare/body_writer.h"
#include "compare/line_compare.h"
#include "compare/list_file.h"
#include "compare/region_log.h"
#include "compare/region_script.h"
#include "diff/diff_file.h"
#include "platform/error_number.h"

namespace kob::compare {
namespace {

// Where blocks are joined into one region, a side: as many lines as a window
// holds (its bound, line_bound.h, takes up to 4 MB), and bytes. A region
// larger than what is held in memory is aligned in pieces.
constexpr int kRegionLines = 1 << 15;
constexpr std::int64_t kRegionBytes = std::int64_t{16} << 20;
// What the body writer may hold back in memory (body_writer.h): a body of
// few blocks, such as that of a list whose every line changed, is written
// only once it is known to be smaller than the list.
constexpr std::size_t kHeldBodyBytes = std::size_t{1} << 20;

struct Lists {
  ListFile current;
  ListFile kept;
};

// The look-ahead finds the regions, and each is written as soon as it is
// whole; the look-ahead itself writes nothing.
void WriteRegions(Lists* lists, const DiffTarget& diff, DiffStyle style,
                  const std::function<void(std::int32_t)>& show_blocks, ChosenBody* chosen) {
  const bool smallest = style == DiffStyle::kSmallest;
  const std::int64_t memory = smallest ? kSmallestRegionBytes : kDefaultRegionBytes;
  BodyWriter out(diff.file, chosen->list_bytes);  // a larger body is not posted, only counted
  out.HoldBack(kHeldBodyBytes);
  RegionWriter writer(&lists->current, &lists->kept, smallest ? RegionStyle::kBytes : RegionStyle::kLookAhead,
                      memory, &out);
  RegionLog log(RegionLimits{kRegionBytes, kRegionLines},
                [&writer](const Region& region) { return writer.Write(region); });
  CompareOptions options;
  options.show_blocks = show_blocks;
  options.blocks = &log;
  options.write_body = false;
  options.pair_alike_lines = smallest;
  const BodyResult look = WriteChangeBody(&lists->current, &lists->kept, nullptr, options);
  // A tail that dropped the kept copy unread leaves its end to be found.
  const TextEnds ends{look.current_text_end, look.kept_text_end >= 0
                                                 ? look.kept_text_end
                                                 : TextEndFrom(&lists->kept, look.unread_kept_from)};
  log.Finish(ends);
  writer.Finish(ends);
  if (out.written() <= chosen->list_bytes) out.WriteHeld();
  out.Flush();
  chosen->blocks = look.blocks;
  chosen->overflowed = look.overflowed;
  chosen->resumed = look.resumed;
  chosen->body_bytes = out.written();
  chosen->look_ahead_bytes = writer.look_ahead_bytes();
  if (smallest) {
    chosen->kind = BodyKind::kRefined;
    chosen->anchored_bytes = chosen->body_bytes;
  } else if (writer.rewritten() > 0) {
    chosen->kind = BodyKind::kAnchored;
    chosen->anchored_bytes = chosen->body_bytes;
  }
}

// The first failed read of either list, kOk when both were read whole.
int ReadError(const Lists& lists) {
  return lists.current.failed() ? lists.current.error() : lists.kept.error();
}

}  // namespace

ChosenBody WriteChosenBody(platform::File* current, platform::File* kept, const DiffTarget& diff,
                           DiffStyle style, const std::function<void(std::int32_t)>& show_blocks) {
  ChosenBody chosen;
  Lists lists{ListFile(current), ListFile(kept)};
  chosen.list_bytes = lists.current.Size();
  WriteRegions(&lists, diff, style, show_blocks, &chosen);
  if (const int error = ReadError(lists); error != platform::kOk) {
    chosen.outcome = ChoiceOutcome::kReadError;
    chosen.read_error = error;
  } else if (chosen.body_bytes > chosen.list_bytes) {
    chosen.outcome = chosen.overflowed ? ChoiceOutcome::kResyncFailed : ChoiceOutcome::kLargerThanList;
  }
  return chosen;
}

}  // namespace kob::compare
