#include "compare/region_script.h"

#include <gtest/gtest.h>

#include <string>

#include "compare/body_writer.h"
#include "compare/line_compare.h"
#include "compare/list_file.h"
#include "list_reference.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::compare {
namespace {

using reference::ApplyChangeBody;
using reference::GreedyChangeBody;
using reference::Record;
using reference::SplitList;

struct Written {
  std::string body;
  int rewritten = 0;
};

// The regions of the look-ahead written by a RegionWriter that holds at
// most `memory` bytes a side, as the MAKE run does.
class RegionWriterTest : public ::testing::Test {
 protected:
  Written Write(const std::string& current, const std::string& kept, RegionStyle style, std::int64_t memory) {
    testing::WriteFile(dir_.Path("CURRENT"), current);
    testing::WriteFile(dir_.Path("KEPT"), kept);
    platform::File a, b, diff;
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("CURRENT"), platform::OpenMode::kRead, &a),
              platform::kOk);
    EXPECT_EQ(platform::File::OpenExisting(dir_.Path("KEPT"), platform::OpenMode::kRead, &b), platform::kOk);
    EXPECT_EQ(platform::File::Create(dir_.Path("BODY"), &diff), platform::kOk);
    ListFile current_file(&a), kept_file(&b);
    BodyWriter out(&diff);
    RegionWriter writer(&current_file, &kept_file, style, memory, &out);
    RegionLog log(RegionLimits{memory, 1 << 15},
                  [&writer](const Region& region) { return writer.Write(region); });
    CompareOptions options;
    options.blocks = &log;
    options.write_body = false;
    options.pair_alike_lines = style == RegionStyle::kBytes;
    const BodyResult look = WriteChangeBody(&current_file, &kept_file, nullptr, options);
    const TextEnds ends{look.current_text_end, look.kept_text_end >= 0
                                                   ? look.kept_text_end
                                                   : TextEndFrom(&kept_file, look.unread_kept_from)};
    log.Finish(ends);
    writer.Finish(ends);
    out.Flush();
    EXPECT_EQ(diff.Close(), platform::kOk);
    Written written{testing::ReadFile(dir_.Path("BODY")), writer.rewritten()};
    EXPECT_EQ(ApplyChangeBody(kept, written.body), current);
    return written;
  }

  testing::ScopedTempDir dir_;
};

// An entry: a head line, a description and the blank line and separator
// that every entry ends with.
std::string Entry(int n) {
  return "FILE" + std::to_string(n) + ".ZIP  12345  01-02-93  Does this and that, number " +
         std::to_string(n) + "\r\n  HLP=Y  and more of it\r\n\r\n----\r\n";
}

std::string Entries(int from, int to) {
  std::string list;
  for (int n = from; n < to; ++n) list += Entry(n);
  return list;
}

// By default the look-ahead's blocks, record for record as it writes them,
// wherever they are not plainly wasteful.
TEST_F(RegionWriterTest, ByDefaultTheLookAheadsOwnBlocks) {
  std::string current = Entries(0, 300);
  current.replace(current.find("number 17"), 9, "numero 17");
  current.replace(current.find("number 200"), 10, "numero 200");
  const std::string kept = Entries(0, 300) + "\x1a";
  for (const std::int64_t memory : {std::int64_t{1} << 20, std::int64_t{512}}) {
    const Written written = Write(current, kept, RegionStyle::kLookAhead, memory);
    EXPECT_EQ(written.body, GreedyChangeBody(SplitList(current), SplitList(kept)));
    EXPECT_EQ(written.rewritten, 0);
  }
}

// An entry inserted before entries that all end alike: the look-ahead
// matches the separator and sends every later entry again. The region is
// aligned anew, also in pieces smaller than the cascade, where the end of
// a piece belongs with the next.
TEST_F(RegionWriterTest, ACascadeIsAlignedAnew) {
  const std::string kept = Entries(0, 2000);
  const std::string current = Entries(0, 3) + Entry(9999) + Entries(3, 2000);
  const std::size_t inserted = Entry(9999).size();
  ASSERT_GT(GreedyChangeBody(SplitList(current), SplitList(kept))->size(), kept.size() / 2);
  for (const RegionStyle style : {RegionStyle::kLookAhead, RegionStyle::kBytes}) {
    for (const std::int64_t memory : {std::int64_t{1} << 20, std::int64_t{16} << 10}) {
      SCOPED_TRACE(memory);
      const Written written = Write(current, kept, style, memory);
      EXPECT_LE(written.body.size(), inserted + 3 * 12);
      EXPECT_GE(written.rewritten, 1);
    }
  }
}

// Refined, a changed column costs its bytes and a record a line, also where
// the region is taken in pieces.
TEST_F(RegionWriterTest, RefinedRegionsCostTheChangedBytes) {
  std::string kept, current;
  for (int n = 0; n < 2000; ++n) {
    kept += "FILE" + std::to_string(n) + ".ZIP  12345  01-02-93  Words of file " + std::to_string(n) + "\r\n";
    current += "FILE" + std::to_string(n) + ".ZIP  12345  01-02-93  [" + std::to_string(n % 10) +
               "]  Words of file " + std::to_string(n) + "\r\n";
  }
  for (const std::int64_t memory : {std::int64_t{1} << 20, std::int64_t{4} << 10}) {
    SCOPED_TRACE(memory);
    const Written written = Write(current, kept, RegionStyle::kBytes, memory);
    EXPECT_LE(written.body.size(), 2000u * (12 + 5) + 12);
  }
}

// Where the rests behind the texts differ, the tail takes as much of the
// changes before it as costs less as text than as records.
TEST_F(RegionWriterTest, TheTailTakesTheChangesNearTheEnd) {
  struct Case {
    const char* name;
    std::string kept, current, body;
  };
  const std::string lines = "one line\r\nanother line\r\n";
  const Case cases[] = {
      {"a change at the end", lines + "old end\r\n\x1a", lines + "new end\r\n",
       Record(24, 0, 0) + Record(0, 0, -1) + "new end\r\n" + Record(0, 0, 0)},
      {"all changed", "A\r\nB\r\n\x1a", "X\r\nY\r\n", Record(0, 0, -1) + "X\r\nY\r\n" + Record(0, 0, 0)},
      {"only the rest", lines + "\x1a", lines + "\x1a\x1a",
       Record(24, 0, 0) + Record(0, 0, -1) + "\x1a\x1a" + Record(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(c.current, c.kept, RegionStyle::kBytes, 1 << 20).body, c.body);
  }
}

}  // namespace
}  // namespace kob::compare
