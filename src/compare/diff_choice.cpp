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
void CountUnreadKept(ListFile* kept, std::int64_t from, LineBound* bound) {
  LineReader reader(kept);
  reader.Start(from);
  Line line;
  while (!reader.AtEnd()) {
    reader.ReadLine(&line);
    bound->Removed(line.Hash(), line.span.size);
  }
}

// The least size of a body that copies whole lines; an estimated one is
// taken a quarter lower, so that the anchored comparison is rather run once
// too often than missed.
std::int64_t LeastBody(const LineBound& bound) {
  return bound.estimated() ? bound.BodyBytes() / 4 * 3 : bound.BodyBytes();
}

// Whether some body that copies whole lines may be so much smaller than the
// look-ahead's that it is plainly wasteful.
bool MayBeWasteful(const BodyResult& look, ListFile* kept, LineBound* bound) {
  if (look.body_bytes < kWasteMargin + static_cast<std::int64_t>(diff::kBlockSize)) return false;
  if (Wasteful(look.body_bytes, LeastBody(*bound))) return true;
  if (look.unread_kept_from < 0) return false;
  CountUnreadKept(kept, look.unread_kept_from, bound);
  return Wasteful(look.body_bytes, LeastBody(*bound));
}

// The anchored comparison's script, refined when asked; nothing when the
// lists are too large for it.
std::optional<EditScript> AnchoredScript(ListFile* current, ListFile* kept, bool refine, ChosenBody* chosen) {
  Alignment alignment;
  if (AlignLists(current, kept, &alignment) == AlignOutcome::kTooLarge) {
    chosen->anchored_too_large = true;
    return std::nullopt;
  }
  EditScript script;
  ScriptOfAlignment(alignment, current, kept, &script);
  if (refine) RefineScript(current, kept, &script);
  chosen->anchored_bytes = ScriptBytes(script);
  return script;
}

// Chooses between the look-ahead's body (`look`, already in the diff) and
// the anchored one; writes the latter when it wins.
void Choose(const BodyResult& look, ListFile* current, ListFile* kept, LineBound* bound,
            const DiffTarget& diff, DiffStyle style, ChosenBody* chosen) {
  const bool look_ahead_written = look.outcome == BodyOutcome::kWritten;
  const bool smallest = style == DiffStyle::kSmallest;
  // A look-ahead that found no match within its window leaves the complete
  // list, unless the anchored comparison finds a smaller body.
  if (!smallest && look_ahead_written && !MayBeWasteful(look, kept, bound)) return;
  const std::optional<EditScript> script = AnchoredScript(current, kept, smallest, chosen);
  if (!script || current->failed() || kept->failed()) return;
  const bool better = !look_ahead_written || (smallest ? chosen->anchored_bytes < look.body_bytes
                                                       : Wasteful(look.body_bytes, chosen->anchored_bytes));
  if (!better || chosen->anchored_bytes > chosen->list_bytes) return;
  diff.restart();
  BodyWriter out(diff.file);
  WriteScript(*script, current, &out);
  out.Flush();
  chosen->kind = smallest ? BodyKind::kRefined : BodyKind::kAnchored;
  chosen->body_bytes = out.written();
}

// The first failed read of either list, kOk when both were read whole.
int ReadError(const ListFile& current, const ListFile& kept) {
  return current.failed() ? current.error() : kept.error();
}

}  // namespace

ChosenBody WriteChosenBody(platform::File* current, platform::File* kept, const DiffTarget& diff,
                           DiffStyle style, const std::function<void(std::int32_t)>& show_blocks) {
  ChosenBody chosen;
  ListFile current_file(current);
  ListFile kept_file(kept);
  chosen.list_bytes = current_file.Size();
  LineBound bound;
  CompareOptions options;
  options.show_blocks = show_blocks;
  options.bound = &bound;
  options.write_limit = chosen.list_bytes;  // a larger body is not posted
  const BodyResult look = WriteChangeBody(&current_file, &kept_file, diff.file, options);
  chosen.blocks = look.blocks;
  if (look.outcome == BodyOutcome::kWritten) chosen.look_ahead_bytes = chosen.body_bytes = look.body_bytes;
  if (!current_file.failed() && !kept_file.failed()) {
    Choose(look, &current_file, &kept_file, &bound, diff, style, &chosen);
  }
  if (const int error = ReadError(current_file, kept_file); error != platform::kOk) {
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
