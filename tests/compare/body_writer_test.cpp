/*
 * Checks how changes become the bytes of a body: SplitChangeBlock by itself, then BodyWriter
 * through a temporary file that is read back. A body is a run of 12-byte records, each block
 * followed by its inserted text, then a tail marker with its text, then an all-zero record. The
 * count from written() is checked as well, because it goes on when the writer has stopped storing
 * at its limit. Held bodies take the same calls between HoldBack and WriteHeld and must give the
 * same bytes.
 */
#include "compare/body_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "compare/list_file.h"
#include "list_reference.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::compare {
namespace {

using reference::Record;

TEST(SplitChangeBlockTest, LongRunsAreCarriedAhead) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t copy;
    std::int32_t skip, insert;
    std::int64_t chunks;
  };
  // The three counts of a record must add up to at most kMax. With 3 + 3 beside it, a copy of kMax
  // - 6 just fits and needs no chunk; kMax - 5 would make kMax + 1, so one chunk goes ahead.
  const Case cases[] = {
      {0, 3, 3, 0},        {kMax - 6, 3, 3, 0},      {kMax - 5, 3, 3, 1},
      {kMax + 1, 0, 0, 1}, {5'000'000'000, 0, 0, 3}, {5'000'000'000, 771'000, 771'000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const SplitBlock split = SplitChangeBlock(c.copy, c.skip, c.insert);
    EXPECT_EQ(split.chunks, c.chunks);
    // The chunks and the last record together must copy exactly what was asked, with nothing lost
    // or doubled; skip and insert stay whole in the last record.
    EXPECT_EQ(split.chunks * kCopyChunk + split.last.Copy, c.copy);
    EXPECT_GE(split.last.Copy, 0);
    EXPECT_EQ(split.last.Skip, c.skip);
    EXPECT_EQ(split.last.Insert, c.insert);
    EXPECT_LE(split.last.Sum(), kMax);
  }
}

class BodyWriterTest : public ::testing::Test {
 protected:
  // Runs `write` on a writer of a fresh file and returns the file's bytes.
  template <typename Write>
  std::string Written(Write write, std::int64_t* counted = nullptr) {
    platform::File file;
    EXPECT_EQ(platform::File::Create(dir_.Path("BODY"), &file), platform::kOk);
    BodyWriter out(&file);
    write(&out);
    // Flushed before the count is taken and the file closed, so that the bytes read back below are
    // complete.
    out.Flush();
    if (counted != nullptr) *counted = out.written();
    EXPECT_EQ(file.Close(), platform::kOk);
    return testing::ReadFile(dir_.Path("BODY"));
  }

  // Googletest builds the fixture anew for each test, so tests do not share a BODY; several
  // Written calls within one test use the same path.
  testing::ScopedTempDir dir_;
};

TEST_F(BodyWriterTest, WritesRecordsAndTextInOrder) {
  std::int64_t counted = 0;
  const std::string body = Written(
      [](BodyWriter* out) {
        // The block announces 3 inserted bytes, and the two Text calls deliver them as 1 + 2; a
        // text may come in pieces as long as the sum agrees.
        out->Block(3, 3, 3);
        out->Text("X");
        out->Text("\r\n");
        out->Copy(6);
        out->Tail();
        out->TailText("C\r\n");
        out->End();
      },
      &counted);
  EXPECT_EQ(body, Record(3, 3, 3) + "X\r\n" + Record(6, 0, 0) + Record(0, 0, -1) + "C\r\n" + Record(0, 0, 0));
  EXPECT_EQ(counted, static_cast<std::int64_t>(body.size()));
}

// Counts beyond a record's 32-bit sum go out as several records that each
// add up to a positive 32-bit number and together do the same.
TEST_F(BodyWriterTest, HugeStretchesAreSplitIntoValidRecords) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t copy, skip, insert;
  };
  // The cases overflow through the copy, the skip and the sum alone: kMax + kMax + 1 is too much
  // although each count fits. Insert stays small because its text is really built in memory.
  const Case cases[] = {
      {5'000'000'000, 3, 3}, {10, 3'000'000'000, 5}, {0, 5'000'000'000, 0}, {kMax, kMax, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.copy) + " " + std::to_string(c.skip));
    const std::string text(static_cast<std::size_t>(c.insert), 't');
    const std::string body = Written([&](BodyWriter* out) {
      out->Block(c.copy, c.skip, c.insert);
      out->Text(text);
    });
    // Whatever is not text must be records, so this ties the predicted record size to what was
    // written.
    EXPECT_EQ(static_cast<std::int64_t>(body.size()) - c.insert, BlockRecordBytes(c.copy, c.skip, c.insert));
    std::int64_t copy = 0, skip = 0, insert = 0;
    for (std::size_t at = 0; at < body.size();) {
      std::int64_t field[3];
      for (int k = 0; k < 3; ++k) {
        std::uint32_t value = 0;
        // The fields are stored low byte first, so the loop starts at the highest byte and shifts
        // the others in below it.
        for (int b = 3; b >= 0; --b) value = (value << 8) | static_cast<unsigned char>(body[at + 4 * k + b]);
        field[k] = static_cast<std::int32_t>(value);
        EXPECT_GE(field[k], 0);
      }
      // A sum of 0 would be the all-zero record that ends a body, so no split part may look like
      // that.
      EXPECT_GT(field[0] + field[1] + field[2], 0);
      EXPECT_LE(field[0] + field[1] + field[2], kMax);
      // Here skip and insert are still the totals of the earlier records: copying may only happen
      // before the first skipped or inserted line count.
      EXPECT_TRUE(field[0] == 0 || (skip == 0 && insert == 0)) << "a run after the stretch";
      copy += field[0], skip += field[1], insert += field[2];
      at += 12 + static_cast<std::size_t>(field[2]);
    }
    EXPECT_EQ(copy, c.copy);
    EXPECT_EQ(skip, c.skip);
    EXPECT_EQ(insert, c.insert);
  }
  // Three chunks and the remainder make four records.
  EXPECT_EQ(CopyRecordBytes(5'000'000'000), 4 * 12);
}

TEST_F(BodyWriterTest, ABodyBeyondItsLimitIsOnlyCounted) {
  platform::File file;
  ASSERT_EQ(platform::File::Create(dir_.Path("BODY"), &file), platform::kOk);
  // The first block takes 12 + 5 = 17 bytes and stays within 20; the second record alone would
  // bring it to 29, so discarding begins there.
  BodyWriter out(&file, 20);
  out.Block(0, 0, 5);
  out.Text("12345");
  EXPECT_FALSE(out.discarding());
  out.Block(0, 0, 5);
  out.Text("67890");
  out.End();
  out.Flush();
  EXPECT_TRUE(out.discarding());
  EXPECT_EQ(out.written(), 3 * 12 + 10);
  EXPECT_EQ(file.Close(), platform::kOk);
}

// A body held back is written as it would have been at once, whatever
// part of it memory held: texts by their place, as bytes (which end the
// holding), a tail; one that grows beyond its limit meanwhile is never
// written.
TEST_F(BodyWriterTest, AHeldBodyIsWrittenAsItComesOrNotAtAll) {
  testing::WriteFile(dir_.Path("LIST"), "0123456789ABCDEF\r\n");
  platform::File list_file;
  ASSERT_EQ(platform::File::OpenExisting(dir_.Path("LIST"), platform::OpenMode::kRead, &list_file),
            platform::kOk);
  ListFile list(&list_file);
  const auto body = [&](BodyWriter* out) {
    out->Block(2, 1, 4);
    // The range is half open: 3 to 7 gives the four bytes "3456" that the block announced.
    out->TextAt(&list, 3, 7);
    out->Block(5, 0, 2);
    out->TextAt(&list, 0, 1);
    out->Text("Z");
    out->Block(1, 1, 3);
    out->TextAt(&list, 10, 13);
    out->Tail();
    out->TailTextAt(&list, 13, 18);
    out->End();
  };
  const std::string expected = Record(2, 1, 4) + "3456" + Record(5, 0, 2) + "0Z" + Record(1, 1, 3) + "ABC" +
                               Record(0, 0, -1) + "DEF\r\n" + Record(0, 0, 0);
  for (const std::size_t held : {std::size_t{0}, std::size_t{40}, std::size_t{1} << 20}) {
    SCOPED_TRACE(held);
    EXPECT_EQ(Written([&](BodyWriter* out) {
                out->HoldBack(held);
                body(out);
                out->WriteHeld();
              }),
              expected);
  }
  platform::File file;
  ASSERT_EQ(platform::File::Create(dir_.Path("BODY"), &file), platform::kOk);
  // The first block comes to 12 + 4 = 16 bytes, within the limit of 40; the tail marker and its 18
  // bytes raise that to 46 while everything is still held.
  BodyWriter out(&file, 40);
  out.HoldBack(std::size_t{1} << 20);
  out.Block(2, 1, 4);
  out.TextAt(&list, 3, 7);
  out.Flush();
  EXPECT_EQ(testing::ReadFile(dir_.Path("BODY")), "");  // held
  out.Tail();
  out.TailTextAt(&list, 0, 18);
  out.End();
  // The limit was passed before this call, so nothing of the held body may reach the file, not
  // even the first block that had fitted.
  out.WriteHeld();
  out.Flush();
  EXPECT_TRUE(out.discarding());
  EXPECT_EQ(out.written(), 3 * 12 + 4 + 18);
  EXPECT_EQ(file.Close(), platform::kOk);
  EXPECT_EQ(testing::ReadFile(dir_.Path("BODY")), "");
}

}  // namespace
}  // namespace kob::compare
