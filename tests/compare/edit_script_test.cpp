/*
 * Checks that the body written from an edit script rebuilds the current list and is as long as
 * ScriptBytes says, both for whole lines and refined to bytes. Body runs the whole path: the lists
 * go to files, AlignLists aligns them, ScriptOfAlignment turns the alignment into a script,
 * RefineScript may narrow it, and WriteScript sends it through a BodyWriter. The tests compare the
 * result with bodies spelled out in records and apply it to the kept copy with ApplyChangeBody.
 */
#include "compare/edit_script.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compare/anchored_compare.h"
#include "compare/body_writer.h"
#include "compare/list_file.h"
#include "list_reference.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::compare {
namespace {

using reference::ApplyChangeBody;
using reference::Record;

struct ScriptRun {
  std::string body;
  std::int64_t sized = 0;  // ScriptBytes
};

class EditScriptTest : public ::testing::Test {
 protected:
  // The anchored comparison's body of two lists, refined when asked.
  ScriptRun Body(const std::string& current, const std::string& kept, bool refine) {
    testing::WriteFile(dir_.Path("CURRENT"), current);
    testing::WriteFile(dir_.Path("KEPT"), kept);
    platform::File a, b, diff;
    // ASSERT_EQ works only in functions returning void, so a failure here is recorded and the run
    // goes on.
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("CURRENT"), platform::OpenMode::kRead, &a),
              platform::kOk);
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("KEPT"), platform::OpenMode::kRead, &b), platform::kOk);
    EXPECT_EQ(platform::File::Create(dir_.Path("BODY"), &diff), platform::kOk);
    ListFile current_file(&a), kept_file(&b);
    Alignment alignment;
    EXPECT_EQ(AlignLists(&current_file, &kept_file, &alignment), AlignOutcome::kAligned);
    EditScript script;
    ScriptOfAlignment(alignment, &current_file, &kept_file, &script);
    if (refine) RefineScript(&current_file, &kept_file, &script);
    BodyWriter out(&diff);
    // Takes the current list alone: the body carries new bytes, while bytes of the kept copy
    // appear only as counts.
    WriteScript(script, &current_file, &out);
    out.Flush();
    EXPECT_EQ(diff.Close(), platform::kOk);
    // Sized after any refinement, so the number belongs to the same script that was written.
    return ScriptRun{testing::ReadFile(dir_.Path("BODY")), ScriptBytes(script)};
  }

  testing::ScopedTempDir dir_;
};

TEST_F(EditScriptTest, WholeLinesAndBytesInsideThem) {
  struct Case {
    const char* name;
    std::string kept, current, lines, bytes;
  };
  // A record counts the bytes left equal, the old bytes dropped and the new bytes that follow it.
  // In the first case the changed line begins at 3 and is 18 bytes long; refined, 3 + 11 equal
  // bytes give 14 and one byte is replaced. In the last, 8 bytes remain of the first line behind
  // its change and 15 precede the next, hence 23.
  const Case cases[] = {
      {"one byte changed", "A\r\nFILE.ZIP 1.0 old\r\nB\r\n", "A\r\nFILE.ZIP 1.1 old\r\nB\r\n",
       Record(3, 18, 18) + "FILE.ZIP 1.1 old\r\n" + Record(0, 0, 0),
       Record(14, 1, 1) + "1" + Record(0, 0, 0)},
      {"equal lists", "A\r\nB\r\n", "A\r\nB\r\n", Record(0, 0, 0), Record(0, 0, 0)},
      {"line added", "A\r\nB\r\n", "A\r\nX\r\nB\r\n", Record(3, 0, 3) + "X\r\n" + Record(0, 0, 0),
       Record(3, 0, 3) + "X\r\n" + Record(0, 0, 0)},
      {"other rest", "A\r\nB\r\n\x1a", "A\r\nB\r\n", Record(6, 0, 0) + Record(0, 0, -1) + Record(0, 0, 0),
       Record(6, 0, 0) + Record(0, 0, -1) + Record(0, 0, 0)},
      {"two lines each changed inside", "0123456789abcdef first\r\n0123456789abcdef second\r\n",
       "0123456789abcdeF first\r\n0123456789abcdeF second\r\n",
       Record(0, 49, 49) + "0123456789abcdeF first\r\n0123456789abcdeF second\r\n" + Record(0, 0, 0),
       Record(15, 1, 1) + "F" + Record(23, 1, 1) + "F" + Record(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptRun lines = Body(c.current, c.kept, false);
    EXPECT_EQ(lines.body, c.lines);
    EXPECT_EQ(lines.sized, static_cast<std::int64_t>(lines.body.size()));
    const ScriptRun bytes = Body(c.current, c.kept, true);
    EXPECT_EQ(bytes.body, c.bytes);
    EXPECT_EQ(ApplyChangeBody(c.kept, bytes.body), c.current);
  }
}

std::string RandomList(std::mt19937& rng, int lines) {
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\n"};
  static const char* const kWords[] = {"----", "", "FILE", "  HLP=Y", "DATE 12/01/91", "x"};
  std::string bytes;
  for (int k = 0; k < lines; ++k) {
    bytes += rng() % 3 == 0 ? std::string(kWords[rng() % 6]) : "LINE" + std::to_string(rng() % 50);
    // The byte may be a CR, LF or Ctrl-Z, so it can split a line or end the lines early.
    if (rng() % 7 == 0) bytes += std::string(1, static_cast<char>(rng() % 256));
    bytes += kEnds[rng() % 4];
  }
  return bytes;
}

std::string Edited(std::mt19937& rng, std::string bytes) {
  for (int e = 0; e < 4 && !bytes.empty(); ++e) {
    // A place among bytes, not lines: an edit may tear a CR LF apart or join two lines. The loop
    // stops on an empty string, where the remainder by size would divide by zero.
    const std::size_t at = rng() % bytes.size();
    switch (rng() % 3) {
      case 0:
        bytes.insert(at, RandomList(rng, 2));
        break;
      case 1:
        bytes.erase(at, rng() % 20);
        break;
      default:
        bytes[at] = static_cast<char>(rng() % 256);
        break;
    }
  }
  return bytes;
}

TEST_F(EditScriptTest, RandomListsRebuildAndAreSizedExactly) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    // With 0 lines the kept copy is empty, and Edited then leaves the current list empty too.
    const std::string kept = RandomList(rng, static_cast<int>(rng() % 40));
    const std::string current = Edited(rng, kept);
    SCOPED_TRACE(::testing::PrintToString(kept) + " -> " + ::testing::PrintToString(current));
    for (const bool refine : {false, true}) {
      const ScriptRun run = Body(current, kept, refine);
      ASSERT_EQ(ApplyChangeBody(kept, run.body), current);
      ASSERT_EQ(run.sized, static_cast<std::int64_t>(run.body.size()));
    }
  }
}

}  // namespace
}  // namespace kob::compare
