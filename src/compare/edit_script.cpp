/*
 * Turns a pairing of lines into a list of byte stretches to replace, narrows those stretches, and
 * sizes and writes the body they make. ScriptOfAlignment() has ScriptBuilder read both lists side
 * by side, where an equal pair closes the stretch being gathered. RefineScript() may then run on
 * the result and reads the stretches again from both lists. ScriptBytes() and WriteScript() walk
 * the blocks in the same order with the same running position in the kept copy, so a change to
 * what one writes must be matched in what the other counts.
 */
#include "compare/edit_script.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "compare/anchored_compare.h"
#include "compare/body_writer.h"
#include "compare/line_reader.h"
#include "compare/list_file.h"
#include "diff/diff_file.h"

namespace kob::compare {
namespace {

constexpr auto kRecord = static_cast<std::int64_t>(diff::kBlockSize);
// Stretches up to this size on both sides are refined line by line.
constexpr std::int64_t kRefineInMemory = std::int64_t{64} * 1024;

// Reads both lists through along an alignment, collecting the stretches
// that differ.
class ScriptBuilder {
 public:
  ScriptBuilder(ListFile* current, ListFile* kept, EditScript* script)
      : current_file_(current), kept_file_(kept), current_(current), kept_(kept), script_(script) {}

  void Build(const Alignment& alignment) {
    current_.Start();
    kept_.Start();
    std::uint32_t kept_line = 0;
    for (const std::uint32_t pair : alignment.kept_of_current) {
      if (pair == kUnpaired) {
        TakeCurrent();
        continue;
      }
      for (; kept_line < pair; ++kept_line) TakeKept();
      ++kept_line;
      TakePair();
    }
    while (!kept_.AtEnd()) TakeKept();
    while (!current_.AtEnd()) TakeCurrent();  // lines the alignment did not know of
    // A stretch that runs to the end of the texts has no equal pair behind it to close it.
    Close();
    script_->current_text_end = current_.text_end();
    script_->kept_text_end = kept_.text_end();
  }

 private:
  Replace& Open() {
    if (!open_) open_ = Replace{kept_.position(), 0, current_.position(), 0};
    return *open_;
  }
  void Close() {
    if (open_) script_->blocks.push_back(*open_);
    open_.reset();
  }

  void TakeCurrent() {
    if (current_.AtEnd()) return;
    // Open() takes the readers' positions as the start of the stretch, so it has to come before
    // ReadLine() moves on.
    Replace& open = Open();
    Line line;
    current_.ReadLine(&line);
    open.new_size += line.span.size;
  }

  void TakeKept() {
    if (kept_.AtEnd()) return;
    Replace& open = Open();
    Line line;
    kept_.ReadLine(&line);
    open.old_size += line.span.size;
  }

  void TakePair() {
    if (current_.AtEnd() || kept_.AtEnd()) {
      TakeKept();
      TakeCurrent();
      return;
    }
    // Noted before the reads: when the bytes turn out to differ, both readers already stand behind
    // the pair.
    const std::int64_t old_at = kept_.position();
    const std::int64_t new_at = current_.position();
    Line a;
    Line b;
    current_.ReadLine(&a);
    kept_.ReadLine(&b);
    bool equal = a.span.size == b.span.size;
    if (equal && a.whole && b.whole) {
      equal = a.bytes == b.bytes;
    } else if (equal) {
      // The lines' own bytes are compared only when both are whole; otherwise the same stretches
      // are compared through the files.
      equal = StretchesEqual(current_file_, a.span.offset, kept_file_, b.span.offset, a.span.size);
    }
    if (equal) {
      Close();
      return;
    }
    if (!open_) open_ = Replace{old_at, 0, new_at, 0};
    open_->old_size += b.span.size;
    open_->new_size += a.span.size;
  }

  ListFile* current_file_;
  ListFile* kept_file_;
  LineReader current_;
  LineReader kept_;
  EditScript* script_;
  std::optional<Replace> open_;
};

// The lines of a stretch that begins at a line start and ends at a line end.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      end = text.size();
    } else {
      // CR LF together ends one line, as does a CR or LF alone. The terminator stays with its
      // line, so the lines add up to the text: "a\r\nb\rc" gives "a\r\n", "b\r" and "c".
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::size_t PrefixOf(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  return FirstDifference(a.data(), b.data(), limit);
}

// `limit` is what the shared prefix leaves of the shorter side, so that no byte counts twice. "aa"
// against "aaa" has prefix 2 and limit 0; a suffix of 2 on top would make the old size -2.
std::size_t SuffixOf(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t agree = 0;
  while (agree < limit && a[a.size() - 1 - agree] == b[b.size() - 1 - agree]) ++agree;
  return agree;
}

// The stretch without the bytes its two sides share at its start and end;
// nothing when the sides are equal.
std::optional<Replace> Trimmed(const Replace& r, std::int64_t prefix, std::int64_t suffix) {
  Replace t{r.old_begin + prefix, r.old_size - prefix - suffix, r.new_begin + prefix,
            r.new_size - prefix - suffix};
  if (t.old_size == 0 && t.new_size == 0) return std::nullopt;
  return t;
}

// Adds `r` behind `pieces`, joined to the last one when the bytes between
// them cost less as inserted text than as a record of their own.
void AddPiece(std::vector<Replace>* pieces, const Replace& r) {
  if (!pieces->empty()) {
    Replace& last = pieces->back();
    // The bytes between must be equal on both sides, as they are now removed and inserted again.
    // {0, 1, 0, 1} and {3, 1, 3, 2} have a gap of 2; if that is below kRecord they become {0, 4,
    // 0, 5}, which inserts 5 bytes instead of 3 and saves a record.
    if (r.new_begin - last.new_end() < kRecord) {
      last =
          Replace{last.old_begin, r.old_end() - last.old_begin, last.new_begin, r.new_end() - last.new_begin};
      return;
    }
  }
  pieces->push_back(r);
}

std::int64_t PiecesCost(const std::vector<Replace>& pieces) {
  std::int64_t cost = 0;
  for (const Replace& r : pieces) cost += kRecord + r.new_size;
  return cost;
}

// A stretch whose two sides are in memory: trimmed as a whole, or line by
// line when it replaces as many lines as it removes, whichever costs less.
std::vector<Replace> RefineHeld(const Replace& r, std::string_view old_bytes, std::string_view new_bytes) {
  std::vector<Replace> whole;
  const std::size_t prefix = PrefixOf(old_bytes, new_bytes);
  const std::size_t suffix =
      SuffixOf(old_bytes, new_bytes, std::min(old_bytes.size(), new_bytes.size()) - prefix);
  if (const auto t = Trimmed(r, static_cast<std::int64_t>(prefix), static_cast<std::int64_t>(suffix)))
    whole.push_back(*t);
  const std::vector<std::string_view> old_lines = SplitLines(old_bytes);
  const std::vector<std::string_view> new_lines = SplitLines(new_bytes);
  // A single line would only give the trim of the whole again, and unequal counts leave no line to
  // set against each line.
  if (old_lines.size() != new_lines.size() || old_lines.size() < 2) return whole;
  std::vector<Replace> by_line;
  std::int64_t old_at = r.old_begin;
  std::int64_t new_at = r.new_begin;
  for (std::size_t k = 0; k < old_lines.size(); ++k) {
    const std::string_view a = old_lines[k];
    const std::string_view b = new_lines[k];
    const std::size_t p = PrefixOf(a, b);
    const std::size_t s = SuffixOf(a, b, std::min(a.size(), b.size()) - p);
    const Replace line{old_at, static_cast<std::int64_t>(a.size()), new_at,
                       static_cast<std::int64_t>(b.size())};
    if (const auto t = Trimmed(line, static_cast<std::int64_t>(p), static_cast<std::int64_t>(s)))
      AddPiece(&by_line, *t);
    old_at += static_cast<std::int64_t>(a.size());
    new_at += static_cast<std::int64_t>(b.size());
  }
  // On equal cost the whole wins. At offset 0, "a1\nb1\n" against "a2\nb2\n" gives the pieces {1,
  // 1, 1, 1} and {4, 1, 4, 1}; if their gap of 2 is below kRecord, AddPiece() joins them to {1, 4,
  // 1, 4}, the same as the whole.
  return PiecesCost(by_line) < PiecesCost(whole) ? by_line : whole;
}

void ReadStretch(ListFile* file, std::int64_t at, std::int64_t size, std::string* bytes) {
  bytes->clear();
  ForEachPiece(file, at, at + size, [bytes](std::string_view piece) { bytes->append(piece); });
  bytes->resize(static_cast<std::size_t>(size));  // as long as asked, also after a failed read
}

void RefineBlock(ListFile* current, ListFile* kept, const Replace& r, std::vector<Replace>* pieces) {
  // A pure insertion or removal has no second side to share bytes with.
  if (r.old_size == 0 || r.new_size == 0) {
    pieces->assign(1, r);
    return;
  }
  if (r.old_size <= kRefineInMemory && r.new_size <= kRefineInMemory) {
    std::string old_bytes;
    std::string new_bytes;
    ReadStretch(kept, r.old_begin, r.old_size, &old_bytes);
    ReadStretch(current, r.new_begin, r.new_size, &new_bytes);
    *pieces = RefineHeld(r, old_bytes, new_bytes);
    return;
  }
  // Too large to hold in memory: only the shared ends are found, through the files, without the
  // pass line by line.
  const std::int64_t limit = std::min(r.old_size, r.new_size);
  const std::int64_t prefix = CommonPrefix(kept, r.old_begin, current, r.new_begin, limit);
  const std::int64_t suffix = CommonSuffix(kept, r.old_end(), current, r.new_end(), limit - prefix);
  pieces->clear();
  if (const auto t = Trimmed(r, prefix, suffix)) pieces->push_back(*t);
}

}  // namespace

void ScriptOfAlignment(const Alignment& alignment, ListFile* current, ListFile* kept, EditScript* script) {
  *script = EditScript{};
  ScriptBuilder(current, kept, script).Build(alignment);
  script->current_size = current->Size();
  const std::int64_t rest = script->current_size - script->current_text_end;
  script->rests_equal = rest == kept->Size() - script->kept_text_end &&
                        StretchesEqual(current, script->current_text_end, kept, script->kept_text_end, rest);
}

void RefineScript(ListFile* current, ListFile* kept, EditScript* script) {
  std::vector<Replace> refined;
  std::vector<Replace> pieces;
  for (const Replace& r : script->blocks) {
    RefineBlock(current, kept, r, &pieces);
    // This can also join pieces of neighbouring blocks, since the bytes between blocks are equal
    // in both lists.
    for (const Replace& piece : pieces) AddPiece(&refined, piece);
  }
  script->blocks = std::move(refined);
}

std::int64_t ScriptBytes(const EditScript& script) {
  std::int64_t bytes = 0;
  std::int64_t old_at = 0;
  for (const Replace& r : script.blocks) {
    // old_at is where the last stretch ended in the kept copy, so the difference is the unchanged
    // run in front. Blocks {10, 5, 10, 8} and {40, 2, 43, 0} copy 10 bytes, then 40 - 15 = 25.
    bytes += BlockRecordBytes(r.old_begin - old_at, r.old_size, r.new_size) + r.new_size;
    old_at = r.old_end();
  }
  // With equal rests the last unchanged run needs no copy record and no tail, only the end record.
  if (script.rests_equal) return bytes + kRecord;
  const std::int64_t run = script.kept_text_end - old_at;
  return bytes + (run > 0 ? CopyRecordBytes(run) : 0) + kRecord +
         (script.current_size - script.current_text_end) + kRecord;
}

void WriteScript(const EditScript& script, ListFile* current, BodyWriter* out) {
  std::int64_t old_at = 0;
  for (const Replace& r : script.blocks) {
    // After a failed read the text may fall short of what Block() announced, so no further block
    // is started; the end record is held back on the same condition.
    if (current->failed()) return;
    out->Block(r.old_begin - old_at, r.old_size, r.new_size);
    ForEachPiece(current, r.new_begin, r.new_end(), [out](std::string_view b) { out->Text(b); });
    old_at = r.old_end();
  }
  if (!script.rests_equal) {
    if (const std::int64_t run = script.kept_text_end - old_at; run > 0) out->Copy(run);
    out->Tail();
    ForEachPiece(current, script.current_text_end, script.current_size,
                 [out](std::string_view b) { out->TailText(b); });
  }
  if (!current->failed()) out->End();
}

}  // namespace kob::compare
