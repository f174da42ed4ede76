#include "update/apply_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/block_stream.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/transfer.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/file.h"
#include "receiver_fixture.h"
#include "test_util.h"
#include "update/diff_registry.h"
#include "update/packed_lists.h"

namespace kob::update {
namespace {

using diff::BlockReader;
using testing::CrLfLines;
using testing::Exists;
using testing::FileTime;
using testing::ListDirectory;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::SetFileTime;
using testing::WriteFile;

constexpr char kDiffName[] = "QX123456.002";
constexpr platform::DateTime kOldDate{2024, 3, 1, 10, 0, 0};
constexpr platform::DateTime kNewDate{2024, 3, 2, 11, 30, 4};
const platform::PackedTime kOldTime = platform::PackDateTime(kOldDate);
const platform::PackedTime kNewTime = platform::PackDateTime(kNewDate);

std::int32_t Size(const std::string& list) { return static_cast<std::int32_t>(list.size()); }

std::string Block(std::int32_t copy, std::int32_t skip, std::int32_t insert) {
  const diff::BlockBytes bytes = diff::EncodeBlock({copy, skip, insert});
  return std::string(bytes.begin(), bytes.end());
}

const std::string kEnd = Block(0, 0, 0);
const std::string kTail = Block(0, 0, -1);

class ApplyDiffTest : public ReceiverFixture {
 protected:
  static diff::DiffHeader ChangeHeader(const std::string& list = "FILES.LST", std::int32_t size = 9) {
    diff::DiffHeader header = diff::NewDiffHeader(list, size);
    header.OTime = kOldTime;
    header.NTime = kNewTime;
    return header;
  }

  static diff::DiffHeader CompleteHeader(std::int32_t size) {
    diff::DiffHeader header = diff::NewDiffHeader("FILES.LST", size);
    header.NTime = kNewTime;
    return header;
  }

  std::string ListPath(const std::string& name = "FILES.LST") const { return dir_.Path("lists/" + name); }

  void WriteList(const std::string& bytes, const platform::DateTime& date = kOldDate,
                 const std::string& name = "FILES.LST") const {
    WriteFile(ListPath(name), bytes);
    SetFileTime(ListPath(name), date);
  }

  ApplyOutcome Apply(const diff::DiffHeader& header, const std::string& body) {
    const diff::HeaderBytes bytes = diff::EncodeHeader(header);
    const std::string path = dir_.Path(std::string("in/") + kDiffName);
    WriteFile(path, std::string(bytes.begin(), bytes.end()) + body);
    platform::File diff;
    EXPECT_EQ(platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, &diff), 0);
    EXPECT_EQ(diff.Seek(header.HeaderSize), 0);
    registry_.RegisterDiff(kDiffName);
    const ApplyContext context{&settings_, &registry_, &lists_, nullptr, ""};
    return header.IsComplete() ? ApplyCompleteDiff(context, &diff, kDiffName, header)
                               : ApplyChangeDiff(context, &diff, kDiffName, header);
  }

  std::string Log() const { return ReadFile(settings_.LogName); }
  std::string Messages() const { return ReadFile(dir_.Path("KOB.MSG")); }
  DiffState State() const { return registry_.entries().at(0).state; }

  DiffRegistry registry_;
  ListNameTable lists_;
};

TEST_F(ApplyDiffTest, ChangeDiffBodiesRebuildTheList) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  struct Case {
    const char* what;
    std::string old_list;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"change block, end record", abc, Block(3, 3, 3) + "X\r\n" + kEnd, CrLfLines({"A", "X", "C"})},
      {"end record alone", abc, kEnd, abc},
      {"tail after a copy block", CrLfLines({"A", "B"}), Block(3, 0, 0) + kTail + "C\r\n" + kEnd,
       CrLfLines({"A", "C"})},
      {"tail alone", CrLfLines({"B"}), kTail + "C\r\n" + kEnd, CrLfLines({"C"})},
      {"empty tail drops the old rest", abc, Block(3, 0, 0) + kTail + kEnd, CrLfLines({"A"})},
      {"sum below -1 appends nothing more", abc, Block(3, 3, 3) + "X\r\n" + Block(0, 0, -2),
       CrLfLines({"A", "X"})},
      {"negative count skips its part", abc, Block(-3, 3, 3) + "X\r\n" + kEnd, CrLfLines({"X", "B", "C"})},
      {"records after the end record are ignored", abc, kEnd + Block(3, 3, 3) + "X\r\n", abc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry_.Clear();
    WriteList(c.old_list);
    EXPECT_EQ(Apply(ChangeHeader("FILES.LST", Size(c.expected)), c.body), ApplyOutcome::kApplied);
    EXPECT_EQ(ReadFile(ListPath()), c.expected);
    EXPECT_EQ(FileTime(ListPath()), kNewTime);
    EXPECT_EQ(State(), DiffState::kApplied);
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
  }
}

// The tail is copied in pieces; the end record must never reach the list,
// wherever the buffer boundaries fall.
TEST_F(ApplyDiffTest, TailNeverWritesTheEndRecordAcrossBlocks) {
  const std::int64_t reader = BlockReader::kBufferSize;
  const std::int64_t transfer = frame::kTransferBufferSize;
  for (const std::int64_t tail_size :
       {reader - 6, reader + 6, transfer - 6, transfer + 6, 3 * transfer + 1}) {
    SCOPED_TRACE(tail_size);
    registry_.Clear();
    std::string tail(static_cast<std::size_t>(tail_size), 'x');
    for (std::size_t i = 0; i < tail.size(); i += 100) tail[i] = static_cast<char>('a' + (i / 100) % 26);
    WriteList(CrLfLines({"A", "B"}));
    EXPECT_EQ(Apply(ChangeHeader("FILES.LST", Size(tail)), kTail + tail + kEnd), ApplyOutcome::kApplied);
    EXPECT_EQ(ReadFile(ListPath()), tail);
  }
}

TEST_F(ApplyDiffTest, LongCopiesAndInsertsSpanManyBlocks) {
  std::string old_list;
  for (int i = 0; i < 60000; ++i) old_list += "line " + std::to_string(i) + "\r\n";
  const std::string insert(700000, 'n');
  const auto half = static_cast<std::int32_t>(old_list.size() / 2);
  WriteList(old_list);
  const std::string body = Block(half, 7, static_cast<std::int32_t>(insert.size())) + insert + kEnd;
  const std::string expected = old_list.substr(0, half) + insert + old_list.substr(half + 7);
  EXPECT_EQ(Apply(ChangeHeader("FILES.LST", Size(expected)), body), ApplyOutcome::kApplied);
  EXPECT_EQ(ReadFile(ListPath()), expected);
}

TEST_F(ApplyDiffTest, EmptyChangeDiffOnlySetsTheTime) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  WriteList(abc);
  EXPECT_EQ(Apply(ChangeHeader(), ""), ApplyOutcome::kApplied);
  EXPECT_EQ(ReadFile(ListPath()), abc);
  EXPECT_EQ(FileTime(ListPath()), kNewTime);
  EXPECT_NE(Log().find("Leeres Diff !"), std::string::npos);
  EXPECT_EQ(State(), DiffState::kApplied);
}

TEST_F(ApplyDiffTest, DamagedChangeDiffsAreRejectedAndTheListKept) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  struct Case {
    const char* what;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"copy beyond the old list", Block(10, 0, 0) + kEnd, "Bezugsliste kürzer als die Datensätze angeben"},
      {"skip beyond the old list", Block(3, 7, 0) + kEnd, "Bezugsliste kürzer als die Datensätze angeben"},
      {"insert text short", Block(3, 3, 10) + "X\r\n", "Einfügetext kürzer als angegeben"},
      // A sender ends every body with the end record: without it the diff
      // was cut behind a record, and what followed is lost.
      {"body ends after a complete record", Block(3, 3, 3) + "X\r\n", "Endedatensatz fehlt, Diff abgeschnitten"},
      {"record cut off", Block(3, 3, 3) + "X\r\n" + kEnd.substr(0, 5), "Letzter Datensatz abgeschnitten"},
      {"tail shorter than its end record", Block(3, 0, 0) + kTail + "C\r\n",
       "Endedatensatz hinter dem Rest fehlt"},
      {"tail cut inside its text", kTail + "C\r\nD\r\nE\r\nF\r\nG\r\n",
       "Endedatensatz hinter dem Rest fehlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    registry_.Clear();
    WriteList(abc);
    EXPECT_EQ(Apply(ChangeHeader(), c.body), ApplyOutcome::kRejected);
    EXPECT_EQ(ReadFile(ListPath()), abc);
    EXPECT_EQ(FileTime(ListPath()), kOldTime);
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
    EXPECT_EQ(State(), DiffState::kRejected);
    const std::string line = std::string(kDiffName) + ": Fehler im Diff ! " + c.message;
    EXPECT_NE(Log().find("? "), std::string::npos);
    EXPECT_NE(Log().find(line), std::string::npos);
    EXPECT_NE(Messages().find(line), std::string::npos) << "written whatever WRITEMSG says";
  }
}

TEST_F(ApplyDiffTest, ChangeDiffThatDoesNotFitIsLeftAlone) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  WriteList(abc, kNewDate);
  EXPECT_EQ(Apply(ChangeHeader(), Block(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_EQ(ReadFile(ListPath()), abc);
  EXPECT_EQ(State(), DiffState::kExamined);
  EXPECT_NE(Log().find("Untersuche: QX123456.002"), std::string::npos);
  EXPECT_EQ(Log().find("Bearbeite: "), std::string::npos);

  // Examined once: later passes do not announce it again.
  const std::size_t announced = Log().size();
  EXPECT_EQ(Apply(ChangeHeader(), Block(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_EQ(Log().find("Untersuche: ", announced), std::string::npos);
}

TEST_F(ApplyDiffTest, ChangeDiffForAMissingListDoesNotFit) {
  EXPECT_EQ(Apply(ChangeHeader(), kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_FALSE(Exists(ListPath()));
  EXPECT_EQ(State(), DiffState::kExamined);
}

TEST_F(ApplyDiffTest, TemporaryFileIsNeverTheListNorAnotherFile) {
  const std::string& dir = settings_.ListPath;
  EXPECT_EQ(TemporaryListName(dir, "FILES.LST"), "FILES.KOB");
  EXPECT_EQ(TemporaryListName(dir, "FILES"), "KOB");
  EXPECT_EQ(TemporaryListName(dir, "A.B.C"), "A.KOB");
  EXPECT_EQ(TemporaryListName(dir, "FILES.KOB"), "FILES.KOB.KOB-TEMPORARY");
  EXPECT_EQ(TemporaryListName(dir, "KOB"), "KOB.KOB-TEMPORARY");

  // A list FILES.KOB beside FILES.LST is not written through.
  WriteList(CrLfLines({"kept"}), kOldDate, "FILES.KOB");
  WriteList(CrLfLines({"A", "B", "C"}), kOldDate, "FILES.LST");
  EXPECT_EQ(TemporaryListName(dir, "FILES.LST"), "FILES.LST.KOB-TEMPORARY");
  EXPECT_EQ(Apply(ChangeHeader("FILES.LST"), Block(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kApplied);
  EXPECT_EQ(ReadFile(ListPath("FILES.LST")), CrLfLines({"A", "X", "C"}));
  EXPECT_EQ(ReadFile(ListPath("FILES.KOB")), CrLfLines({"kept"}));
  testing::EraseIfExists(ListPath("FILES.LST"));

  WriteList(CrLfLines({"A", "B", "C"}), kOldDate, "FILES.KOB");
  EXPECT_EQ(Apply(ChangeHeader("FILES.KOB"), Block(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kApplied);
  EXPECT_EQ(ReadFile(ListPath("FILES.KOB")), CrLfLines({"A", "X", "C"}));
  EXPECT_EQ(FileTime(ListPath("FILES.KOB")), kNewTime);
  EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.KOB"});
}

TEST_F(ApplyDiffTest, TemporaryFileThatCannotBeCreatedStopsTheRun) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  WriteList(abc);
  // Both temporary names in the way: the usual one and the one taken when
  // that is there already.
  MakeDirectory(ListPath("FILES.KOB"));
  MakeDirectory(ListPath("FILES.LST.KOB-TEMPORARY"));
  EXPECT_THROW(Apply(ChangeHeader(), Block(3, 3, 3) + "X\r\n" + kEnd), frame::OrderlyStop);
  EXPECT_NE(
      Log().find("Fehler: (29) " + ListPath("FILES.LST.KOB-TEMPORARY") + " kann nicht angelegt werden !"),
      std::string::npos);
  EXPECT_EQ(ReadFile(ListPath()), abc);

  log::OpenMainLog();  // the fatal error closed it
  registry_.Clear();
  EXPECT_THROW(Apply(CompleteHeader(3), "N\r\n"), frame::OrderlyStop);
  EXPECT_NE(Log().find("Fehler: (26) " + ListPath() + " kann nicht angelegt werden !"), std::string::npos);
  EXPECT_EQ(ReadFile(ListPath()), abc);
}

TEST_F(ApplyDiffTest, CompleteDiffReplacesAMissingOrOlderList) {
  for (const bool list_exists : {false, true}) {
    SCOPED_TRACE(list_exists);
    registry_.Clear();
    if (list_exists) WriteList(CrLfLines({"OLD"}));
    const std::string body = CrLfLines({"N1", "N2"});
    EXPECT_EQ(Apply(CompleteHeader(8), body), ApplyOutcome::kApplied);
    EXPECT_EQ(ReadFile(ListPath()), body);
    EXPECT_EQ(FileTime(ListPath()), kNewTime);
    EXPECT_EQ(State(), DiffState::kApplied);
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
  }
  EXPECT_NE(Log().find("Komplett"), std::string::npos);
}

TEST_F(ApplyDiffTest, CompleteDiffWithAnEmptyBodyMakesAnEmptyList) {
  WriteList(CrLfLines({"OLD"}));
  EXPECT_EQ(Apply(CompleteHeader(0), ""), ApplyOutcome::kApplied);
  EXPECT_EQ(ReadFile(ListPath()), "");
  EXPECT_EQ(FileTime(ListPath()), kNewTime);
}

TEST_F(ApplyDiffTest, CompleteDiffDoesNotReplaceAListAsNewOrNewer) {
  settings_.Debug = true;
  for (const platform::DateTime& date : {kNewDate, platform::DateTime{2025, 1, 1, 0, 0, 0}}) {
    registry_.Clear();
    WriteList(CrLfLines({"KEEP"}), date);
    EXPECT_EQ(Apply(CompleteHeader(3), "N\r\n"), ApplyOutcome::kNotApplicable);
    EXPECT_EQ(ReadFile(ListPath()), CrLfLines({"KEEP"}));
    EXPECT_EQ(State(), DiffState::kNew);
  }
  EXPECT_NE(Log().find("D  Datum von FILES.LST >= Komplett-Diff"), std::string::npos);
}

TEST_F(ApplyDiffTest, HeaderSizeBeyondTheEndIsDamage) {
  WriteList(CrLfLines({"A"}));
  diff::DiffHeader header = CompleteHeader(3);
  header.HeaderSize = 60;
  EXPECT_EQ(Apply(header, "N\r\n"), ApplyOutcome::kRejected);
  EXPECT_EQ(ReadFile(ListPath()), CrLfLines({"A"}));
}

TEST_F(ApplyDiffTest, DebugModeLogsTheHeaderOnce) {
  settings_.Debug = true;
  WriteList(CrLfLines({"A"}), kNewDate);
  EXPECT_EQ(Apply(ChangeHeader(), kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_EQ(Apply(ChangeHeader(), kEnd), ApplyOutcome::kNotApplicable);
  const std::string log = Log();
  const std::size_t first = log.find("D  OTime:        01.03.2024 10:00:00");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("D  OTime:", first + 1), std::string::npos);
}

}  // namespace
}  // namespace kob::update
