/*
 * Runs Apply on diffs built byte by byte and checks the outcome, the list's bytes and time, the
 * registry state, the log and often the list directory. A typical case writes the old list with
 * WriteList, then passes a header carrying the expected size and a body made of Record blocks,
 * tails and an end record. Cases within a test share one registry and one log, so the tables clear
 * the registry before each case and compare log counts where repetition matters. A diff that is
 * rejected or does not fit must leave the list as it was.
 */
#include "update/apply_diff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "apply_diff_fixture.h"
#include "diff/block_stream.h"
#include "diff/list_size.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/replacement_file.h"
#include "frame/transfer.h"
#include "list_reference.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/file.h"
#include "test_util.h"
#include "update/diff_registry.h"
#include "update/packed_lists.h"

namespace kob::update {
namespace {

using diff::BlockReader, reference::Record, testing::Count, testing::HasSubstr, testing::Not;

// A record's three numbers are the bytes to copy from the old list, the bytes to skip in it and
// the bytes of new text that follow. With A, B and C at three bytes each, Record(3, 3, 3) and
// "X\r\n" copy A, skip B and insert X; the end record then appends the rest, C. A tail gives its
// own text in place of that rest.
TEST_F(ApplyDiffTest, ChangeDiffBodiesRebuildTheList) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  struct Case {
    const char* what;
    std::string old_list;
    std::string body;
    // Its size also goes into the header as NSize, so a case applies only if the result agrees in
    // size as well.
    std::string expected;
  };
  // Record(-3, 3, 3) copies nothing, skips A and inserts X, so the end record still has B and C to
  // append. Record(0, 0, -2) finishes the list without appending: C is dropped and the result is
  // six bytes long.
  const std::vector<Case> cases = {
      {"change block, end record", abc, Record(3, 3, 3) + "X\r\n" + kEnd, CrLfLines({"A", "X", "C"})},
      {"end record alone", abc, kEnd, abc},
      {"tail after a copy block", CrLfLines({"A", "B"}), Record(3, 0, 0) + kTail + "C\r\n" + kEnd,
       CrLfLines({"A", "C"})},
      {"tail alone", CrLfLines({"B"}), kTail + "C\r\n" + kEnd, CrLfLines({"C"})},
      {"empty tail drops the old rest", abc, Record(3, 0, 0) + kTail + kEnd, CrLfLines({"A"})},
      {"sum below -1 appends nothing more", abc, Record(3, 3, 3) + "X\r\n" + Record(0, 0, -2),
       CrLfLines({"A", "X"})},
      {"negative count skips its part", abc, Record(-3, 3, 3) + "X\r\n" + kEnd, CrLfLines({"X", "B", "C"})},
      {"records after the end record are ignored", abc, kEnd + Record(3, 3, 3) + "X\r\n", abc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases use one diff name, and an applied or rejected diff is no longer due, so the entry
    // of the case before has to go.
    registry_.Clear();
    WriteList(c.old_list);
    EXPECT_EQ(Apply(ChangeHeader("FILES.LST", Size(c.expected)), c.body), ApplyOutcome::kApplied);
    EXPECT_EQ(ReadFile(ListPath()), c.expected);
    EXPECT_EQ(FileTime(ListPath()), kNewTime);
    EXPECT_EQ(State(), DiffState::kApplied);
    // Nothing but the list may remain: a temporary file used on the way must be gone by now.
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
  }
}

// The tail is copied in pieces; the end record must never reach the list,
// wherever the buffer boundaries fall.
TEST_F(ApplyDiffTest, TailNeverWritesTheEndRecordAcrossBlocks) {
  const std::int64_t reader = BlockReader::kBufferSize;
  const std::int64_t transfer = frame::kTransferBufferSize;
  // Text six bytes shorter or longer than a buffer moves the end record to a place near a
  // boundary. The last size is three full transfer buffers and one byte more.
  for (const std::int64_t tail_size :
       {reader - 6, reader + 6, transfer - 6, transfer + 6, 3 * transfer + 1}) {
    SCOPED_TRACE(tail_size);
    registry_.Clear();
    std::string tail(static_cast<std::size_t>(tail_size), 'x');
    // A letter every 100 bytes makes a lost, repeated or swapped piece show: 'a' stands at 0, 'b'
    // at 100, and after 'z' at 2500 the letters start over at 2600.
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
  // The old list has 708890 bytes, so half is 354445. The record copies that many, skips 7 and
  // inserts 700000, and the end record appends the last 354438, which makes 1408883 bytes. Records
  // count bytes, not lines: this cut falls between the CR and the LF of a line.
  const auto half = static_cast<std::int32_t>(old_list.size() / 2);
  WriteList(old_list);
  const std::string body = Record(half, 7, static_cast<std::int32_t>(insert.size())) + insert + kEnd;
  const std::string expected = old_list.substr(0, half) + insert + old_list.substr(half + 7);
  EXPECT_EQ(Apply(ChangeHeader("FILES.LST", Size(expected)), body), ApplyOutcome::kApplied);
  EXPECT_EQ(ReadFile(ListPath()), expected);
}

TEST_F(ApplyDiffTest, DamagedChangeDiffsAreRejectedAndTheListKept) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  struct Case {
    const char* what;
    std::string body;
    std::string message;
  };
  // The old list has nine bytes, so a copy of 10 runs past its end, and so does a copy of 3
  // followed by a skip of 7. The short insert announces 10 bytes and brings 3. Each kind of damage
  // has its own message, which keeps a case from passing because of a different fault.
  const std::vector<Case> cases = {
      {"copy beyond the old list", Record(10, 0, 0) + kEnd, "Bezugsliste kürzer als die Datensätze angeben"},
      {"skip beyond the old list", Record(3, 7, 0) + kEnd, "Bezugsliste kürzer als die Datensätze angeben"},
      {"insert text short", Record(3, 3, 10) + "X\r\n", "Einfügetext kürzer als angegeben"},
      // A sender ends every body with the end record: without it the diff
      // was cut behind a record, and what followed is lost.
      {"body ends after a complete record", Record(3, 3, 3) + "X\r\n",
       "Endedatensatz fehlt, Diff abgeschnitten"},
      // Also when the list has NSize bytes: keeping its text under the new
      // time would put every later diff on the wrong text.
      {"no record at all", "", "Endedatensatz fehlt, Diff abgeschnitten"},
      {"record cut off", Record(3, 3, 3) + "X\r\n" + kEnd.substr(0, 5), "Letzter Datensatz abgeschnitten"},
      {"tail shorter than its end record", Record(3, 0, 0) + kTail + "C\r\n",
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
    // The old time must stay along with the old text, since the time decides which diff fits the
    // list next.
    EXPECT_EQ(FileTime(ListPath()), kOldTime);
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
    // A rejected diff is not due again, so later passes with the same registry leave it alone.
    EXPECT_EQ(State(), DiffState::kRejected);
    const std::string line = std::string(kDiffName) + ": Fehler im Diff ! " + c.message;
    EXPECT_THAT(Log(), HasSubstr("? "));
    EXPECT_THAT(Log(), HasSubstr(line));
    EXPECT_THAT(Messages(), HasSubstr(line)) << "written whatever WRITEMSG says";
  }
}

// A result of another size than NSize is not the sender's list: the diff
// was cut, is still arriving, or meets a list edited by hand.
TEST_F(ApplyDiffTest, AResultOfAnotherSizeThanNSizeIsRejectedNamingBothSizes) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  const struct {
    const char* what;
    diff::DiffHeader header;
    std::string body;
    std::string sizes;
  } cases[] = {
      {"change diff", ChangeHeader("FILES.LST", 12), Record(3, 3, 3) + "X\r\n" + kEnd, "9/12"},
      {"change diff giving more", ChangeHeader("FILES.LST", 6), Record(3, 3, 3) + "X\r\n" + kEnd, "9/6"},
      {"tail", ChangeHeader("FILES.LST", 9), kTail + "C\r\n" + kEnd, "3/9"},
      {"complete diff cut", CompleteHeader(9), "N\r\nM", "4/9"},
      {"complete diff too long", CompleteHeader(3), "N\r\nM\r\n", "6/3"},
      {"NSize above 2^31", ChangeHeader("FILES.LST", -2), Record(3, 3, 3) + "X\r\n" + kEnd, "9/4294967294"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    registry_.Clear();
    WriteList(abc);
    EXPECT_EQ(Apply(c.header, c.body), ApplyOutcome::kRejected);
    EXPECT_EQ(ReadFile(ListPath()), abc);
    EXPECT_EQ(FileTime(ListPath()), kOldTime);
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
    EXPECT_EQ(State(), DiffState::kRejected);
    // Rejecting a diff does not remove it: the file stays in the input directory.
    EXPECT_TRUE(Exists(dir_.Path(std::string("in/") + kDiffName)));
    const std::string line = std::string(kDiffName) + ": Fehler im Diff ! Listengröße Ist/Soll: " + c.sizes;
    EXPECT_THAT(Log(), HasSubstr("? "));
    // The line end belongs to the match. Without it, "9/6" would also be found in a longer number
    // such as "9/60".
    EXPECT_THAT(Log(), HasSubstr(line + "\r\n"));
    EXPECT_THAT(Messages(), HasSubstr(line + "\r\n"));
  }
}

// Padded lists: a sender whose line reader stops at the first Ctrl-Z leaves
// the padding out of its diffs. The result gets the padding NSize gives.
TEST_F(ApplyDiffTest, CtrlZPaddingIsMadeTheOneTheSenderHad) {
  const std::string z(1, diff::kCtrlZ);
  const std::string text = CrLfLines({"A", "B", "C"});
  const std::string new_text = CrLfLines({"A", "X", "C"});
  // Fills up to the next multiple of 128 with byte 26, Ctrl-Z: the nine bytes of text get 119. A
  // text already at a multiple would get 128 more, because the remainder is then 0.
  const auto padded = [](const std::string& t) {
    return t + std::string(static_cast<std::size_t>(128) - t.size() % 128, 26);
  };
  const struct {
    const char* what;
    std::string old_list;
    std::string body;
    std::string expected;
    bool adjusted;
  } cases[] = {
      {"a tail drops the padding", padded(text), kTail + new_text + kEnd, padded(new_text), true},
      {"the end record carries the old list's, the same", padded(text), Record(3, 3, 3) + "X\r\n" + kEnd,
       padded(new_text), false},
      {"the sender's padding is shorter", padded(text), Record(3, 3, 4) + "XY\r\n" + kEnd,
       padded(CrLfLines({"A", "XY", "C"})), true},
      {"the sender's padding is longer", text + std::string(60, 26), Record(3, 3, 3) + "X\r\n" + kEnd,
       padded(new_text), true},
      {"the sender had none", text + z + z, Record(3, 3, 3) + "X\r\n" + kEnd, new_text, true},
  };
  const std::string adjusted =
      std::string(kDiffName) + ": Ctrl-Z-Auffüllung an NSize angeglichen, Ist/Soll: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    registry_.Clear();
    WriteList(c.old_list);
    // The log grows from case to case, so only the count taken before the call tells whether this
    // case added a line.
    const std::size_t lines = Count(Log(), adjusted);
    EXPECT_EQ(Apply(ChangeHeader("FILES.LST", Size(c.expected)), c.body), ApplyOutcome::kApplied);
    EXPECT_EQ(ReadFile(ListPath()), c.expected);
    EXPECT_EQ(FileTime(ListPath()), kNewTime);
    EXPECT_EQ(Count(Log(), adjusted), lines + (c.adjusted ? 1 : 0));
  }
  // A list that is no padded list gets no padding: its lines are missing.
  registry_.Clear();
  WriteList(text);
  // The result is three bytes short of NSize, but no Ctrl-Z ends the old list, so the gap counts
  // as damage and is not filled.
  EXPECT_EQ(Apply(ChangeHeader("FILES.LST", 12), Record(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kRejected);
  EXPECT_EQ(ReadFile(ListPath()), text);
}

// A diff that is still being written when it is applied is left for the
// next run, which finds it whole; the list stays as it was.
TEST_F(ApplyDiffTest, ADiffThatChangesWhileItIsAppliedIsLeftForTheNextRun) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  const struct {
    const char* what;
    diff::DiffHeader header;
    std::string body;
    // A plain function pointer, so the lambdas below can capture nothing and work only with the
    // path they are given.
    void (*meanwhile)(const std::string& path);
  } cases[] = {
      {"grown", ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd,
       [](const std::string& path) { WriteFile(path, ReadFile(path) + "more"); }},
      {"touched", ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd,
       [](const std::string& path) { SetFileTime(path, kNewDate); }},
      {"replaced", CompleteHeader(3), "N\r\n",
       [](const std::string& path) {
         WriteFile(path + ".new", ReadFile(path));
         ASSERT_EQ(platform::RenameFile(path + ".new", path), 0);
       }},
      {"cut", CompleteHeader(3), "N\r\n",
       [](const std::string& path) { WriteFile(path, ReadFile(path).substr(0, 42)); }},
      {"empty body, grown", ChangeHeader(), "",
       [](const std::string& path) { WriteFile(path, ReadFile(path) + "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    registry_.Clear();
    WriteList(abc);
    EXPECT_EQ(Apply(c.header, c.body, true, c.meanwhile), ApplyOutcome::kRejected);
    EXPECT_EQ(ReadFile(ListPath()), abc);
    EXPECT_EQ(FileTime(ListPath()), kOldTime);
    EXPECT_EQ(ListDirectory(settings_.ListPath), std::vector<std::string>{"FILES.LST"});
    EXPECT_EQ(State(), DiffState::kRejected);
    EXPECT_THAT(Log(), HasSubstr("? "));
    EXPECT_THAT(Log(), HasSubstr(std::string(kDiffName) +
                                 " ändert sich noch ! Bleibt für den nächsten Lauf liegen."));
  }
  registry_.Clear();
  WriteList(abc);
  EXPECT_EQ(Apply(ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd, true), ApplyOutcome::kApplied)
      << "a diff that keeps its stamp applies";
}

// Only a list that is not there is missing. One that is there but cannot
// be opened is not replaced by a complete diff, nor reported as missing.
TEST_F(ApplyDiffTest, AListThatIsThereButDoesNotOpenIsARuntimeError) {
  // A directory under the list's name exists but does not open as a file, which sets this case
  // apart from a missing list.
  MakeDirectory(ListPath());
  EXPECT_THROW(Apply(CompleteHeader(3), "N\r\n"), frame::RuntimeError);
  registry_.Clear();
  EXPECT_THROW(Apply(ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd), frame::RuntimeError);
  // The directory must still be there, with nothing put into it by either diff.
  EXPECT_TRUE(ListDirectory(ListPath()).empty());
}

TEST_F(ApplyDiffTest, ChangeDiffThatDoesNotFitIsLeftAlone) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  // The text is the one the diff was made for, but at kNewDate the list no longer has the time the
  // diff starts from, and the time decides.
  WriteList(abc, kNewDate);
  EXPECT_EQ(Apply(ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_EQ(ReadFile(ListPath()), abc);
  EXPECT_EQ(State(), DiffState::kExamined);
  EXPECT_THAT(Log(), HasSubstr("Untersuche: QX123456.002"));
  EXPECT_THAT(Log(), Not(HasSubstr("Bearbeite: ")));

  // Examined once: later passes do not announce it again.
  const std::size_t announced = Log().size();
  // The registry is not cleared in between: the kExamined state left by the first call is what
  // keeps the announcement from coming twice.
  EXPECT_EQ(Apply(ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_THAT(Log().substr(announced), Not(HasSubstr("Untersuche: ")));
}

TEST_F(ApplyDiffTest, ChangeDiffForAMissingListDoesNotFit) {
  // The diff ends up examined and not rejected, so it is still due if the list turns up later.
  EXPECT_EQ(Apply(ChangeHeader(), kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_FALSE(Exists(ListPath()));
  EXPECT_EQ(State(), DiffState::kExamined);
}

// FILES.KOB, the temporary name of old, is another list's name here (or a
// sender's kept copy); it is never written.
TEST_F(ApplyDiffTest, TemporaryFileIsNeverTheListNorAnotherFile) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    registry_.Clear();
    // The two names differ only in their extension, so a temporary name formed by replacing the
    // extension would hit the other list.
    WriteList(CrLfLines({"kept"}), kOldDate, "FILES.KOB");
    WriteList(CrLfLines({"A", "B", "C"}), kOldDate, "FILES.LST");
    EXPECT_EQ(complete ? Apply(CompleteHeader(9), CrLfLines({"A", "X", "C"}))
                       : Apply(ChangeHeader("FILES.LST"), Record(3, 3, 3) + "X\r\n" + kEnd),
              ApplyOutcome::kApplied);
    EXPECT_EQ(ReadFile(ListPath("FILES.LST")), CrLfLines({"A", "X", "C"}));
    EXPECT_EQ(ReadFile(ListPath("FILES.KOB")), CrLfLines({"kept"}));
    EXPECT_EQ(FileTime(ListPath("FILES.KOB")), kOldTime);
    EXPECT_EQ(ListDirectory(settings_.ListPath), (std::vector<std::string>{"FILES.KOB", "FILES.LST"}));
  }
}

TEST_F(ApplyDiffTest, TemporaryFileThatCannotBeCreatedStopsTheRun) {
  const std::string abc = CrLfLines({"A", "B", "C"});
  WriteList(abc);
  // Every temporary name in the way: the name and the variants that are
  // tried when something other than a leftover file holds it.
  MakeDirectory(ListPath("FILES.LST.KOB-TEMPORARY"));
  for (int variant = 1; variant <= frame::kTemporaryNameVariants; ++variant)
    MakeDirectory(ListPath("FILES.LST.KOB-TEMPORARY" + std::to_string(variant)));
  // For a change diff, error 29 names the temporary file. The complete diff below meets the same
  // obstacle but reports error 26 with the list's own name.
  EXPECT_THROW(Apply(ChangeHeader(), Record(3, 3, 3) + "X\r\n" + kEnd), frame::OrderlyStop);
  EXPECT_THAT(Log(), HasSubstr("Fehler: (29) " + ListPath("FILES.LST.KOB-TEMPORARY") +
                               " kann nicht angelegt werden !"));
  EXPECT_EQ(ReadFile(ListPath()), abc);

  log::OpenMainLog();  // the fatal error closed it
  registry_.Clear();
  EXPECT_THROW(Apply(CompleteHeader(3), "N\r\n"), frame::OrderlyStop);
  EXPECT_THAT(Log(), HasSubstr("Fehler: (26) " + ListPath() + " kann nicht angelegt werden !"));
  EXPECT_EQ(ReadFile(ListPath()), abc);
}

TEST_F(ApplyDiffTest, CompleteDiffReplacesAMissingOrOlderList) {
  // The pass without a list has to come first, because each pass leaves a list behind. The
  // header's 8 is N1 and N2 at four bytes each.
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
  EXPECT_THAT(Log(), HasSubstr("Komplett"));
}

TEST_F(ApplyDiffTest, CompleteDiffWithAnEmptyBodyMakesAnEmptyList) {
  WriteList(CrLfLines({"OLD"}));
  // An empty body is valid here because NSize is 0 as well. A change diff with an empty body is
  // rejected, since it lacks its end record.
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
    // The state stays kNew, whereas a change diff that does not fit becomes kExamined.
    EXPECT_EQ(State(), DiffState::kNew);
  }
  EXPECT_THAT(Log(), HasSubstr("D  Datum von FILES.LST >= Komplett-Diff"));
}

TEST_F(ApplyDiffTest, HeaderSizeBeyondTheEndIsDamage) {
  WriteList(CrLfLines({"A"}));
  diff::DiffHeader header = CompleteHeader(3);
  // The body would start at byte 60, beyond the end of this short file. That must be rejected and
  // not taken for an empty body.
  header.HeaderSize = 60;
  EXPECT_EQ(Apply(header, "N\r\n"), ApplyOutcome::kRejected);
  EXPECT_EQ(ReadFile(ListPath()), CrLfLines({"A"}));
}

TEST_F(ApplyDiffTest, DebugModeLogsTheHeaderOnce) {
  settings_.Debug = true;
  // The list already has the diff's new time, so neither call applies the diff and both come
  // across the same header.
  WriteList(CrLfLines({"A"}), kNewDate);
  EXPECT_EQ(Apply(ChangeHeader(), kEnd), ApplyOutcome::kNotApplicable);
  EXPECT_EQ(Apply(ChangeHeader(), kEnd), ApplyOutcome::kNotApplicable);
  const std::string log = Log();
  const std::string shown = "D  OTime:        01.03.2024 10:00:00";
  EXPECT_THAT(log, HasSubstr(shown));
  // Starting one character behind the first match hides that match from the search, so only a
  // second one would be found.
  EXPECT_THAT(log.substr(log.find(shown) + 1), Not(HasSubstr("D  OTime:")));
}

}  // namespace
}  // namespace kob::update
