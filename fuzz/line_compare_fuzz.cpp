// Fuzz target: the line comparison of the MAKE run on two lists.
//
// Input: one byte that sets the line reader's buffer size for a separate read
// of both lists, then the current list and the kept copy (fuzz_util.h
// SplitInput).
//
// Rules held: the line reader gives the lines and the first irregular line
// of the definition, whatever its buffer size; a written body, applied to the
// kept copy, gives the current list byte for byte, and with
// two regular lists it is byte for byte the body of the greedy look-ahead as
// defined (reference.h); kIrregular names the first irregular line of its
// list; kResyncFailed comes only with a full window; reading never fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "diff/diff_file.h"
#include "make/line_compare.h"
#include "make/line_reader.h"
#include "platform/file.h"
#include "reference.h"

namespace kob::fuzz {
namespace {

std::string Path(const char* name) { return ScratchDir() + "/" + name; }

platform::File Open(const std::string& path) {
  platform::File file;
  if (platform::File::OpenExisting(path, platform::OpenMode::kRead, &file) != 0) Fail("cannot open " + path);
  return file;
}

void CheckReader(const std::string& path, const ListLines& model, std::size_t buffer_size) {
  platform::File file = Open(path);
  make::LineReader reader(&file, buffer_size);
  Require(reader.Start() == 0, "the line reader could not start");
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    std::string_view line;
    Require(reader.ReadLine(&line) == 0, "the line reader failed");
    lines.emplace_back(line);
  }
  Require(lines == model.lines, "the line reader gives other lines than the definition");
  const auto& irregular = reader.first_irregular();
  Require(irregular ? irregular->line_number == model.irregular_line && irregular->kind == model.irregular_kind
                    : model.irregular_line == 0,
          "the line reader names another first irregular line");
}

struct Comparison {
  make::BodyResult result;
  std::string body;  // the diff file behind its header
};

Comparison Compare() {
  platform::File current = Open(Path("current"));
  platform::File kept = Open(Path("kept"));
  platform::File diff;
  Require(platform::File::Create(Path("diff"), &diff) == 0, "cannot create the diff");
  const diff::HeaderBytes header = diff::EncodeHeader(diff::NewDiffHeader("FILES.BBS", 0));
  Require(diff.Write(header.data(), header.size()) == 0, "cannot write the header");
  std::int32_t shown = 0;
  Comparison c;
  c.result = make::WriteChangeBody(&current, &kept, &diff, [&shown](std::int32_t blocks) {
    Require(blocks == shown + 1, "the block count does not run up by one");
    shown = blocks;
  });
  Require(shown == c.result.blocks, "the block count shown is not the one returned");
  Require(diff.Close() == 0, "cannot close the diff");
  c.body = ReadBytes(Path("diff")).substr(diff::kHeaderSize);
  return c;
}

void CheckWritten(const Comparison& c, std::string_view current, std::string_view kept,
                  const ListLines& new_lines, const ListLines& old_lines) {
  Require(new_lines.irregular_line == 0, "a body was written for a current list with an irregular line");
  const std::optional<std::string> rebuilt = ApplyChangeBody(kept, c.body);
  Require(rebuilt.has_value(), "the written body is damaged");
  Require(*rebuilt == current, "the written body does not rebuild the current list");
  if (old_lines.irregular_line != 0) return;
  const std::optional<std::string> greedy = GreedyChangeBody(new_lines, old_lines);
  Require(greedy.has_value(), "a body was written where the look-ahead fails");
  Require(*greedy == c.body, "the body is not the one of the greedy look-ahead");
}

void CheckIrregular(const make::BodyResult& result, const ListLines& new_lines, const ListLines& old_lines) {
  const ListLines& list = result.irregular.source == 1 ? new_lines : old_lines;
  Require(result.irregular.source == 1 || result.irregular.source == 2, "an irregular line of no list");
  Require(list.irregular_line != 0 && list.irregular_line == result.irregular.line_number &&
              list.irregular_kind == result.irregular.kind,
          "kIrregular names a line that is not the list's first irregular line");
}

}  // namespace
}  // namespace kob::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kob::fuzz::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kob::fuzz;
  if (size < 1) return 0;
  const std::size_t buffer_size = kob::make::kMinReadBufferSize + std::size_t{data[0]} * 3;
  const TwoParts lists = SplitInput({reinterpret_cast<const char*>(data) + 1, size - 1});
  WriteBytes(Path("current"), lists.first);
  WriteBytes(Path("kept"), lists.rest);
  const ListLines new_lines = ReadList(lists.first);
  const ListLines old_lines = ReadList(lists.rest);
  CheckReader(Path("current"), new_lines, buffer_size);
  CheckReader(Path("kept"), old_lines, buffer_size);

  const Comparison c = Compare();
  const bool both_regular = new_lines.irregular_line == 0 && old_lines.irregular_line == 0;
  switch (c.result.outcome) {
    case kob::make::BodyOutcome::kWritten:
      CheckWritten(c, lists.first, lists.rest, new_lines, old_lines);
      break;
    case kob::make::BodyOutcome::kIrregular:
      CheckIrregular(c.result, new_lines, old_lines);
      break;
    case kob::make::BodyOutcome::kResyncFailed:
      Require(c.result.new_count == kob::make::kWindowLimit || c.result.old_count == kob::make::kWindowLimit,
              "kResyncFailed without a full window");
      Require(!both_regular || !GreedyChangeBody(new_lines, old_lines).has_value(),
              "kResyncFailed where the look-ahead finds a match");
      break;
    case kob::make::BodyOutcome::kReadError:
      Fail("reading a list failed");
  }
  return 0;
}
