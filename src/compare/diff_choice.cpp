#include "compare/diff_choice.h"

#include <optional>

#include "compare/anchored_compare.h"
#include "compare/body_writer.h"
#include "compare/edit_script.h"
#include "compare/line_bound.h"
#include "compare/line_compare.h"
#include "compare/line_reader.h"
#include "compare/list_file.h"
#include "diff/diff_file.h"
#include "platform/error_number.h"

namespace kob::compare {
namespace {

// True when `body` is plainly wasteful against a body of `other` bytes.
bool Wasteful(std::int64_t body, std::int64_t other) {
  return body >= 2 * other && body - other >= kWasteMargin;
}

// Counts the kept lines from `from` on as removed.
int CountUnreadKept(ListFile* kept, std::int64_t from, LineBound* bound) {
  LineReader reader(kept);
  if (int error = reader.Start(from); error != platform::kOk) return error;
  Line line;
  while (!reader.AtEnd()) {
    if (int error = reader.ReadLine(&line); error != platform::kOk) return error;
    bound->Removed(line.Hash(), line.span.size);
  }
  return platform::kOk;
}

// The least size of a body that copies whole lines; an estimated one is
// taken a quarter lower, so that the anchored comparison is rather run once
// too often than missed.
std::int64_t LeastBody(const LineBound& bound) {
  return bound.estimated() ? bound.BodyBytes() / 4 * 3 : bound.BodyBytes();
}

// Whether some body that copies whole lines may be so much smaller than the
// look-ahead's that it is plainly wasteful.
int MayBeWasteful(const BodyResult& look, ListFile* kept, LineBound* bound, bool* may) {
  *may = false;
  if (look.body_bytes < kWasteMargin + static_cast<std::int64_t>(diff::kBlockSize)) return platform::kOk;
  *may = Wasteful(look.body_bytes, LeastBody(*bound));
  if (*may || look.unread_kept_from < 0) return platform::kOk;
  if (int error = CountUnreadKept(kept, look.unread_kept_from, bound); error != platform::kOk) return error;
  *may = Wasteful(look.body_bytes, LeastBody(*bound));
  return platform::kOk;
}

// The anchored comparison's script, refined when asked; nothing when the
// lists are too large for it.
int AnchoredScript(ListFile* current, ListFile* kept, bool refine, ChosenBody* chosen,
                   std::optional<EditScript>* script) {
  Alignment alignment;
  int error = platform::kOk;
  switch (AlignLists(current, kept, &alignment, &error)) {
    case AlignOutcome::kReadError:
      return error;
    case AlignOutcome::kTooLarge:
      chosen->anchored_too_large = true;
      return platform::kOk;
    case AlignOutcome::kAligned:
      break;
  }
  script->emplace();
  if (error = ScriptOfAlignment(alignment, current, kept, &**script); error != platform::kOk) return error;
  if (refine && (error = RefineScript(current, kept, &**script)) != platform::kOk) return error;
  chosen->anchored_bytes = ScriptBytes(**script);
  return platform::kOk;
}

// Chooses between the look-ahead's body (`look`, already in the diff) and
// the anchored one; writes the latter when it wins.
int Choose(const BodyResult& look, ListFile* current, ListFile* kept, LineBound* bound,
           const DiffTarget& diff, DiffStyle style, ChosenBody* chosen) {
  const bool look_ahead_written = look.outcome == BodyOutcome::kWritten;
  const bool smallest = style == DiffStyle::kSmallest;
  // A look-ahead that found no match within its window leaves the complete
  // list, unless the anchored comparison finds a smaller body.
  if (!smallest && look_ahead_written) {
    bool may = false;
    if (int error = MayBeWasteful(look, kept, bound, &may); error != platform::kOk || !may) return error;
  }
  std::optional<EditScript> script;
  if (int error = AnchoredScript(current, kept, smallest, chosen, &script); error != platform::kOk)
    return error;
  if (!script) return platform::kOk;
  const bool better = !look_ahead_written || (smallest ? chosen->anchored_bytes < look.body_bytes
                                                       : Wasteful(look.body_bytes, chosen->anchored_bytes));
  if (!better || chosen->anchored_bytes > chosen->list_bytes) return platform::kOk;
  diff.restart();
  BodyWriter out(diff.file);
  if (int error = WriteScript(*script, current, &out); error != platform::kOk) return error;
  out.Flush();
  chosen->kind = smallest ? BodyKind::kRefined : BodyKind::kAnchored;
  chosen->body_bytes = out.written();
  return platform::kOk;
}

}  // namespace

ChosenBody WriteChosenBody(platform::File* current, platform::File* kept, const DiffTarget& diff,
                           DiffStyle style, const std::function<void(std::int32_t)>& show_blocks) {
  ChosenBody chosen;
  ListFile current_file(current);
  ListFile kept_file(kept);
  if (int error = current_file.Size(&chosen.list_bytes); error != platform::kOk) {
    chosen.outcome = ChoiceOutcome::kReadError;
    chosen.read_error = error;
    return chosen;
  }
  LineBound bound;
  CompareOptions options;
  options.show_blocks = show_blocks;
  options.bound = &bound;
  options.write_limit = chosen.list_bytes;  // a larger body is not posted
  const BodyResult look = WriteChangeBody(current, kept, diff.file, options);
  chosen.blocks = look.blocks;
  if (look.outcome == BodyOutcome::kReadError) {
    chosen.outcome = ChoiceOutcome::kReadError;
    chosen.read_error = look.read_error;
    return chosen;
  }
  if (look.outcome == BodyOutcome::kWritten) chosen.look_ahead_bytes = chosen.body_bytes = look.body_bytes;
  if (int error = Choose(look, &current_file, &kept_file, &bound, diff, style, &chosen);
      error != platform::kOk) {
    chosen.outcome = ChoiceOutcome::kReadError;
    chosen.read_error = error;
    return chosen;
  }
  if (chosen.kind == BodyKind::kLookAhead && look.outcome == BodyOutcome::kResyncFailed) {
    chosen.outcome = ChoiceOutcome::kResyncFailed;
  } else if (chosen.body_bytes > chosen.list_bytes) {
    chosen.outcome = ChoiceOutcome::kLargerThanList;
  }
  return chosen;
}

}  // namespace kob::compare
