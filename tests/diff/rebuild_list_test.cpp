/*
 * Runs RebuildList on real files and checks the list it makes, the damage it returns and the
 * progress it reports. Rebuild writes an old list and a diff body to a scratch directory, gives
 * RebuildList a reader for each and a writer for the new list, and returns the results as an
 * Outcome. The tests put their bodies together from Record(copy, skip, insert) and raw text, with
 * no diff file header in front.
 */
#include "diff/rebuild_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "diff/block_stream.h"
#include "diff/diff_file.h"
#include "list_reference.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob::diff {
namespace {

using testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

using reference::Record;

struct Outcome {
  Damage damage;
  // Stays empty on damage. An empty list can also be a correct result, so tests have to look at
  // `damage` first.
  std::string list;  // with kNone
  std::int64_t last_progress = -1;
};

// Applies `body` to `old_list` through files, as the update run does.
Outcome Rebuild(const std::string& old_list, const std::string& body) {
  ScopedTempDir dir;
  WriteFile(dir.Path("old"), old_list);
  WriteFile(dir.Path("body"), body);
  // Declared before the readers and the writer, which are given pointers to these files and so
  // must not outlive them.
  platform::File old_file, body_file, out_file;
  EXPECT_EQ(platform::File::OpenExisting(dir.Path("old"), platform::OpenMode::kRead, &old_file), 0);
  EXPECT_EQ(platform::File::OpenExisting(dir.Path("body"), platform::OpenMode::kRead, &body_file), 0);
  EXPECT_EQ(platform::File::Create(dir.Path("new"), &out_file), 0);
  BlockReader body_reader(&body_file, 0);
  BlockReader old_reader(&old_file, 0);
  BlockWriter writer(&out_file);
  Outcome outcome;
  outcome.damage = RebuildList(&body_reader, &old_reader, &writer,
                               [&](std::int64_t done) { outcome.last_progress = done; });
  EXPECT_EQ(out_file.Close(), 0);
  if (outcome.damage == Damage::kNone) outcome.list = ReadFile(dir.Path("new"));
  return outcome;
}

TEST(RebuildListTest, AppliesTheRecordKinds) {
  struct Case {
    const char* what;
    std::string old_list;
    std::string body;
    std::string expected;
  };
  const std::string abc = "A\r\nB\r\nC\r\n";
  // Record(3, 3, 3) with X copies A, skips B and inserts X; the end record then adds what is left,
  // C. A tail takes its text from the body instead, so B is lost in the second case. A sum of -2
  // stops at once: neither the junk nor B and C are written.
  const Case cases[] = {
      {"change block and end record", abc, Record(3, 3, 3) + "X\r\n" + Record(0, 0, 0), "A\r\nX\r\nC\r\n"},
      {"tail", "A\r\nB\r\n", Record(3, 0, 0) + Record(0, 0, -1) + "C\r\n" + Record(0, 0, 0), "A\r\nC\r\n"},
      {"tail with nothing after it", abc, Record(0, 0, -1) + Record(0, 0, 0), ""},
      {"other negative sum ends the body", abc, Record(3, 0, 0) + Record(0, 0, -2) + "junk", "A\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = Rebuild(c.old_list, c.body);
    EXPECT_EQ(outcome.damage, Damage::kNone);
    EXPECT_EQ(outcome.list, c.expected);
  }
}

TEST(RebuildListTest, BodiesThatDoNotFitAreDamage) {
  struct Case {
    const char* what;
    std::string body;
    Damage expected;
  };
  // Record(0, 3, 0) is whole and fits, but no record follows it: kBodyCutOff. A body that stops
  // inside a record, here after 7 of 12 bytes, is kRecordCutOff.
  const Case cases[] = {
      {"copies past the old list", Record(10, 0, 0) + Record(0, 0, 0), Damage::kListTooShort},
      {"insert text short", Record(0, 0, 5) + "XY", Damage::kInsertTooShort},
      {"record cut off", Record(3, 0, 0).substr(0, 7), Damage::kRecordCutOff},
      {"tail without end record", Record(0, 0, -1) + "C\r\n", Damage::kNoEndRecord},
      {"tail ended by another record", Record(0, 0, -1) + "C\r\n" + Record(0, 0, -1), Damage::kNoEndRecord},
      // Every body a sender writes ends with its end record; these were cut.
      {"body without end record", Record(0, 3, 0), Damage::kBodyCutOff},
      {"empty body", "", Damage::kBodyCutOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Rebuild("A\r\nB\r\n", c.body).damage, c.expected);
    EXPECT_FALSE(DamageText(c.expected).empty());
  }
}

TEST(RebuildListTest, ReportsTheBytesWritten) {
  const Outcome outcome = Rebuild("A\r\nB\r\nC\r\n", Record(3, 3, 3) + "X\r\n" + Record(0, 0, 0));
  EXPECT_EQ(outcome.last_progress, 6);  // the end record's rest is not counted
}

}  // namespace
}  // namespace kob::diff
