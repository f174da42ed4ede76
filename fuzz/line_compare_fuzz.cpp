// Fuzz target: the line comparisons of the MAKE run on two lists of
// arbitrary bytes and line ends.
//
// Input: one byte that sets the line reader's buffer size for a separate read
// of both lists, then the current list and the kept copy (fuzz_util.h
// SplitInput).
//
// Rules held: the line reader gives the lines of the definition
// (list_reference.h), each with its own line end, whatever its buffer size;
// the look-ahead's body, applied to the kept copy, gives the current list
// byte for byte, and it is byte for byte the body of the greedy look-ahead as
// defined, except where that look-ahead fills a window (whose lines then make
// one block); the bound it counts is no more than any whole-line body, the
// regions' one included; a block whose sides it tells apart has a bound of
// its own that is what it inserts; by default a posted body is the
// look-ahead's, byte for byte, or one in which regions where that was
// plainly wasteful were aligned anew, smaller in all; with
// DiffStyle::kSmallest it is no larger than the blocks of its own
// look-ahead where no cascade was cut short; every posted body rebuilds the
// current list; reading never fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/diff_choice.h"
#include "compare/line_bound.h"
#include "compare/line_compare.h"
#include "compare/line_reader.h"
#include "compare/list_file.h"
#include "fuzz_util.h"
#include "list_reference.h"
#include "platform/file.h"

namespace kob::fuzz {
namespace {

using reference::ApplyChangeBody;

std::string Path(const char* name) { return ScratchDir() + "/" + name; }

platform::File Open(const std::string& path) {
  platform::File file;
  if (platform::File::OpenExisting(path, platform::OpenMode::kRead, &file) != 0) Fail("cannot open " + path);
  return file;
}

platform::File CreateDiff() {
  platform::File diff;
  Require(platform::File::Create(Path("diff"), &diff) == 0, "cannot create the diff");
  return diff;
}

std::string Body() { return ReadBytes(Path("diff")); }

void CheckReader(const std::string& path, const reference::ListText& model, std::size_t buffer_size) {
  platform::File file = Open(path);
  compare::ListFile list(&file);
  compare::LineReader reader(&list, buffer_size);
  reader.Start();
  std::vector<std::string> lines;
  const std::string bytes = ReadBytes(path);
  while (!reader.AtEnd()) {
    compare::Line line;
    reader.ReadLine(&line);
    const std::string text =
        bytes.substr(static_cast<std::size_t>(line.span.offset), static_cast<std::size_t>(line.span.size));
    Require(!line.whole || line.bytes == text, "a line's bytes are not those at its offset");
    lines.push_back(text);
  }
  Require(!list.failed(), "reading a list failed");
  Require(lines == model.lines, "the line reader gives other lines than the definition");
}

// Counts what the look-ahead inserts and removes over the whole lists, and
// for a block told apart checks that its bound alone is what it inserts.
class Counted : public compare::BlockSink {
 public:
  void Block(const compare::Replace& block, int, int) override {
    block_bound.Clear();
    block_inserts = block.new_size;
    apart = false;
  }
  void Tail(std::int64_t, std::int64_t) override { apart = false; }
  void SidesApart() override { apart = true; }
  void Inserted(std::uint64_t hash, std::int64_t size) override {
    bound.Inserted(hash, size);
    block_bound.Inserted(hash, size);
  }
  void Removed(std::uint64_t hash, std::int64_t size) override {
    bound.Removed(hash, size);
    block_bound.Removed(hash, size);
  }
  std::optional<compare::Resume> BlockDone() override {
    Require(!apart || (!block_bound.saturated() && block_bound.MustInsert() == block_inserts),
            "a block told apart shares texts between its sides");
    return std::nullopt;
  }

  compare::LineBound bound{std::size_t{1} << 16};
  compare::LineBound block_bound{std::size_t{1} << 17};
  std::int64_t block_inserts = 0;
  bool apart = false;
};

// The look-ahead, with its bound; holds the rules of its own body.
compare::BodyResult LookAhead(std::string_view current, std::string_view kept, Counted* counted) {
  platform::File current_file = Open(Path("current"));
  platform::File kept_file = Open(Path("kept"));
  platform::File diff = CreateDiff();
  std::int32_t shown = 0;
  compare::CompareOptions options;
  options.blocks = counted;
  options.show_blocks = [&shown](std::int32_t blocks) {
    Require(blocks == shown + 1, "the block count does not run up by one");
    shown = blocks;
  };
  compare::ListFile current_list(&current_file);
  compare::ListFile kept_list(&kept_file);
  const compare::BodyResult result = compare::WriteChangeBody(&current_list, &kept_list, &diff, options);
  Require(!current_list.failed() && !kept_list.failed(), "reading a list failed");
  Require(shown == result.blocks, "the block count shown is not the one returned");
  Require(diff.Close() == 0, "cannot close the diff");
  const std::optional<std::string> greedy =
      reference::GreedyChangeBody(reference::SplitList(current), reference::SplitList(kept));
  const std::string body = Body();
  Require(result.overflowed == !greedy.has_value(),
          "a window filled up where the look-ahead's did not, or not");
  Require(result.overflowed || *greedy == body, "the body is not the one of the greedy look-ahead");
  Require(ApplyChangeBody(kept, body) == std::string(current), "the body does not rebuild the current list");
  Require(result.body_bytes == static_cast<std::int64_t>(body.size()), "the body's size is miscounted");
  return result;
}

compare::ChosenBody Chosen(std::string_view current, std::string_view kept, compare::DiffStyle style) {
  platform::File current_file = Open(Path("current"));
  platform::File kept_file = Open(Path("kept"));
  platform::File diff = CreateDiff();
  const compare::DiffTarget target{&diff, [&diff] { diff = CreateDiff(); }};
  const compare::ChosenBody chosen =
      compare::WriteChosenBody(&current_file, &kept_file, target, style, nullptr);
  Require(diff.Close() == 0, "cannot close the diff");
  Require(chosen.outcome != compare::ChoiceOutcome::kReadError, "reading a list failed");
  if (chosen.outcome == compare::ChoiceOutcome::kLargerThanList) {
    Require(chosen.body_bytes > static_cast<std::int64_t>(current.size()),
            "a body no larger than the list refused");
  }
  if (chosen.outcome == compare::ChoiceOutcome::kChangeDiff) {
    const std::string body = Body();
    Require(chosen.body_bytes == static_cast<std::int64_t>(body.size()),
            "the chosen body's size is miscounted");
    Require(ApplyChangeBody(kept, body) == std::string(current),
            "the chosen body does not rebuild the current list");
  }
  return chosen;
}

}  // namespace
}  // namespace kob::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kob::fuzz::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kob::fuzz;
  using kob::compare::BodyKind;
  using kob::compare::ChoiceOutcome;
  using kob::compare::DiffStyle;
  if (size < 1) return 0;
  const std::size_t buffer_size = kob::compare::kMinReadBufferSize + std::size_t{data[0]} * 3;
  const TwoParts lists = SplitInput({reinterpret_cast<const char*>(data) + 1, size - 1});
  WriteBytes(Path("current"), lists.first);
  WriteBytes(Path("kept"), lists.rest);
  CheckReader(Path("current"), kob::reference::SplitList(lists.first), buffer_size);
  CheckReader(Path("kept"), kob::reference::SplitList(lists.rest), buffer_size);

  Counted counted;
  const kob::compare::BodyResult look = LookAhead(lists.first, lists.rest, &counted);
  const std::string look_body = Body();

  const kob::compare::ChosenBody smallest = Chosen(lists.first, lists.rest, DiffStyle::kSmallest);
  // No larger than the blocks its own look-ahead found (which pairs lines
  // alike at once), where no cascade was cut short.
  Require(smallest.resumed > 0 || smallest.body_bytes <= smallest.look_ahead_bytes,
          "the smallest body is larger than its look-ahead's blocks");
  const kob::compare::ChosenBody by_default = Chosen(lists.first, lists.rest, DiffStyle::kLookAhead);
  if (look.unread_kept_from < 0 && !counted.bound.saturated() && by_default.anchored_bytes >= 0) {
    // A body of whole lines, the regions' one included, is never below the
    // bound: the end record, and a block with what it must insert.
    const std::int64_t must = counted.bound.MustInsert();
    Require(by_default.anchored_bytes >= 12 + (must > 0 ? 12 + must : 0),
            "a whole-line body below the bound");
  }
  if (by_default.outcome == ChoiceOutcome::kChangeDiff && by_default.kind == BodyKind::kAnchored) {
    // Regions aligned anew where the look-ahead's blocks were plainly
    // wasteful there, the look-ahead gone on behind them.
    Require(by_default.body_bytes < look.body_bytes, "the look-ahead's body replaced by a larger one");
  }
  if (by_default.outcome == ChoiceOutcome::kChangeDiff && by_default.kind == BodyKind::kLookAhead) {
    Require(Body() == look_body, "the look-ahead's body posted with other bytes");
  }
  return 0;
}
