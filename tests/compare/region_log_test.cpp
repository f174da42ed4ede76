#include "compare/region_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kob::compare {
namespace {

struct Taken {
  std::vector<Region> regions;
  std::optional<Resume> resume;  // what the next region taken answers
};

RegionLog LogInto(Taken* taken, int lines = 1000) {
  return RegionLog(RegionLimits{1 << 20, lines}, [taken](const Region& region) {
    taken->regions.push_back(region);
    return std::exchange(taken->resume, std::nullopt);
  });
}

TEST(RegionLogTest, CloseBlocksShareARegion) {
  Taken taken;
  RegionLog log = LogInto(&taken, 100);
  log.Block(Replace{100, 10, 100, 20}, 1, 2);
  log.Block(Replace{200, 10, 210, 10}, 1, 1);    // 90 equal bytes between
  log.Block(Replace{5000, 5, 5010, 5}, 1, 1);    // far: a region of its own
  log.Block(Replace{5005, 0, 5015, 3}, 0, 200);  // too many lines to join
  log.Finish(TextEnds{9000, 9000});
  ASSERT_EQ(taken.regions.size(), 3u);
  EXPECT_EQ(taken.regions[0].span.old_begin, 100);
  EXPECT_EQ(taken.regions[0].span.old_size, 110);
  EXPECT_EQ(taken.regions[0].span.new_size, 120);
  EXPECT_EQ(taken.regions[0].blocks.size(), 2u);
  EXPECT_EQ(taken.regions[0].look_ahead_inserts, 30);
  EXPECT_FALSE(taken.regions[0].continues);
  EXPECT_TRUE(taken.regions[1].continues);  // cut from the next for its size
  EXPECT_FALSE(taken.regions[2].continues);
}

// The tail joins a close region and runs to both texts' ends.
TEST(RegionLogTest, TheTailRunsToTheTextsEnds) {
  Taken taken;
  RegionLog log = LogInto(&taken);
  log.Block(Replace{10, 5, 10, 5}, 1, 1);
  log.Tail(20, 20);
  log.Finish(TextEnds{70, 50});
  ASSERT_EQ(taken.regions.size(), 1u);
  const Region& r = taken.regions[0];
  EXPECT_TRUE(r.tail);
  EXPECT_EQ(r.span.old_end(), 50);
  EXPECT_EQ(r.span.new_end(), 70);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[1].old_size, 30);
  EXPECT_EQ(r.blocks[1].new_size, 50);
  EXPECT_EQ(r.look_ahead_inserts, 5 + 50);
}

// What every whole-line body must insert: lines counted after their block;
// a line taken as one alike counts whole. A cascade (lines removed by one
// block and sent again by the next) closes its region at once, and the
// region's taker may have the look-ahead go on elsewhere.
TEST(RegionLogTest, ACascadeClosesItsRegionAtOnce) {
  Taken taken;
  RegionLog log = LogInto(&taken);
  log.Paired(Replace{0, 10, 0, 12});
  log.Block(Replace{20, 100, 22, 100}, 1, 1);
  log.Inserted(1, 100);
  log.Removed(2, 100);
  EXPECT_EQ(log.BlockDone(), std::nullopt);
  std::int64_t old_at = 120;
  for (int k = 0; k < 50; ++k, old_at += 102) {
    log.Block(Replace{old_at + 2, 100, old_at + 4, 100}, 1, 1);
    log.Inserted(2 + static_cast<std::uint64_t>(k), 100);  // what the block before removed
    log.Removed(3 + static_cast<std::uint64_t>(k), 100);
    taken.resume = Resume{500, 600};
    if (const std::optional<Resume> resume = log.BlockDone()) {
      EXPECT_EQ(resume->kept_at, 500);
      EXPECT_EQ(resume->current_at, 600);
      break;
    }
    taken.resume.reset();
  }
  ASSERT_EQ(taken.regions.size(), 1u);
  const Region& r = taken.regions[0];
  EXPECT_TRUE(r.continues);
  EXPECT_EQ(r.must_insert, 12 + 100);
  EXPECT_EQ(r.least_insert, r.must_insert);
  EXPECT_GE(r.look_ahead_inserts - r.must_insert, kWasteMargin);
  // The look-ahead goes on; nothing of the cut region is left open.
  log.Block(Replace{700, 3, 800, 3}, 1, 1);
  log.Finish(TextEnds{2000, 2000});
  ASSERT_EQ(taken.regions.size(), 2u);
  EXPECT_EQ(taken.regions[1].span.old_begin, 700);
}

// A block whose sides the look-ahead told apart is not counted in the
// table until another block or the tail joins its region: the regions are
// the same as where every line was counted at once, whether the lines that
// join share the held ones' texts or not.
TEST(RegionLogTest, ABlockToldApartGivesTheSameRegions) {
  struct Case {
    const char* what;
    bool block_joins;
    bool tail_joins;
    std::uint64_t sent_again;  // the joining lines' hash: 11 is one the first block removed
  };
  for (const Case c :
       {Case{"alone", false, false, 0}, Case{"a block joins", true, false, 11},
        Case{"an unshared block joins", true, false, 99}, Case{"the tail joins", false, true, 11}}) {
    SCOPED_TRACE(c.what);
    std::vector<Region> regions[2];
    for (const bool apart : {false, true}) {
      Taken taken;
      RegionLog log = LogInto(&taken);
      const auto block = [&](const Replace& r, std::uint64_t inserted, std::uint64_t removed) {
        log.Block(r, 1, 1);
        if (apart) log.SidesApart();
        log.Inserted(inserted, r.new_size);
        log.Removed(removed, r.old_size);
        return log.BlockDone();
      };
      EXPECT_EQ(block(Replace{0, 6000, 0, 6000}, 10, 11), std::nullopt);
      if (c.block_joins) {
        EXPECT_EQ(block(Replace{6010, 6000, 6010, 6000}, c.sent_again, 12), std::nullopt);
      }
      if (c.tail_joins) {
        log.Tail(6010, 6010);
        log.Inserted(c.sent_again, 6000);
      }
      block(Replace{20000, 5, 20000, 5}, 13, 14);  // a region of its own
      log.Finish(TextEnds{30000, 30000});
      regions[apart] = taken.regions;
    }
    ASSERT_EQ(regions[0].size(), regions[1].size());
    for (std::size_t k = 0; k < regions[0].size(); ++k) {
      EXPECT_EQ(regions[1][k].must_insert, regions[0][k].must_insert);
      EXPECT_EQ(regions[1][k].least_insert, regions[0][k].least_insert);
      EXPECT_EQ(regions[1][k].continues, regions[0][k].continues);
    }
    EXPECT_EQ(regions[1][0].must_insert,
              c.sent_again == 11 ? 6000 : 6000 * (1 + c.block_joins + c.tail_joins));
  }
}

}  // namespace
}  // namespace kob::compare
