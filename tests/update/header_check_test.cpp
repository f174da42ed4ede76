/*
 * Feeds diff headers to HeaderProblems and compares the whole vector of German refusal texts, so
 * wording, number and order are all fixed; an empty vector means the header is usable. Cases
 * mostly start from a faultless header and change one thing, so that a refusal can be traced to
 * it. Where the directories play no part, ListPath and ProgramDir name paths that do not exist.
 * The later tests hold NTime against a limit taken from the clock and check the debug listing of a
 * header's fields.
 */
#include "update/header_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/config.h"
#include "platform/error_number.h"
#include "test_util.h"

namespace kob::update {
namespace {

// A valid date is needed here because a header with NTime 0 is refused as undated, which would add
// a second text to cases that are about something else.
const platform::PackedTime kSomeTime = platform::PackDateTime({2024, 3, 1, 10, 0, 0});

// A complete diff's header for the list `name`, with a real NTime.
diff::DiffHeader ListHeader(const std::string& name, std::int32_t size) {
  diff::DiffHeader header = diff::NewDiffHeader(name, size);
  header.NTime = kSomeTime;
  return header;
}

TEST(HeaderProblems, NameTheRefusalsInTheirOrder) {
  struct Case {
    const char* what;
    // The result code of the read; a failed one is quoted in the refusal as IOResult, 100 for
    // kDiskReadError.
    int read_result;
    // Bytes actually read, out of the 41 of a full header.
    std::size_t got;
    // The length byte of the ID. 3 fits the ID KOB; 4 makes it wrong although its letters are
    // unchanged.
    std::uint8_t id_length;
    std::uint16_t minor;
    std::string list_name;
    std::vector<std::string> expected;
  };
  const std::string n = "QX123456.042";
  // The read error row also has minor version 0 and an empty list name, yet neither is mentioned:
  // after the failed read, the short size and the wrong ID, nothing more is said about the
  // contents. In the last row the line feed inside the name is printed as <0A>, so the refusal
  // stays on one line.
  const Case cases[] = {
      {"usable", platform::kOk, 41, 3, 60, "FILES.BBS", {}},
      {"read error",
       platform::kDiskReadError,
       0,
       0,
       0,
       "",
       {n + " ist kein Diff ! IOResult: 100", n + " ist kein Diff ! Header-Size: Ist/Soll: 0/41",
        n + " ist kein Diff ! Header-ID falsch !"}},
      {"short", platform::kOk, 20, 3, 60, "FILES.BBS", {n + " ist kein Diff ! Header-Size: Ist/Soll: 20/41"}},
      {"wrong id", platform::kOk, 41, 4, 60, "FILES.BBS", {n + " ist kein Diff ! Header-ID falsch !"}},
      {"version",
       platform::kOk,
       41,
       3,
       59,
       "FILES.BBS",
       {n + ": Falsche Version des Diffs ! Ist/Soll 1.59/1.60"}},
      {"path",
       platform::kOk,
       41,
       3,
       60,
       "../FILES",
       {n + " ist kein Diff ! Ungültiger Listenname: ../FILES"}},
      {"control", platform::kOk, 41, 3, 60, "A\nB", {n + " ist kein Diff ! Ungültiger Listenname: A<0A>B"}},
  };
  frame::Settings settings;
  settings.ListPath = "/nonexistent-lists";
  settings.ProgramDir = "/nonexistent-program";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    diff::DiffHeader header = ListHeader(c.list_name, 0);
    header.IdLength = c.id_length;
    header.DiffVersionMinor = c.minor;
    // The header in memory is complete in each row; a failed or short read reaches the check only
    // through the last two arguments.
    EXPECT_EQ(HeaderProblems(settings, n, header, c.read_result, c.got), c.expected);
  }
}

TEST(HeaderProblems, ProgramFilesAreNoListsWhenListPathIsTheProgramDirectory) {
  kob::testing::ScopedTempDir dir;
  frame::Settings settings;
  settings.ListPath = dir.path();
  settings.ProgramDir = dir.path();
  settings.ProgramName = "kob";
  // The same header serves both checks, so only the change of ProgramDir can explain why kob.cfg
  // is refused first and taken afterwards.
  diff::DiffHeader header = ListHeader("kob.cfg", 0);
  EXPECT_EQ(HeaderProblems(settings, "QX123456.042", header, platform::kOk, 41).size(), 1u);
  // This directory is never created; a path that differs from LISTPATH is enough.
  settings.ProgramDir = dir.Path("elsewhere");
  EXPECT_TRUE(HeaderProblems(settings, "QX123456.042", header, platform::kOk, 41).empty());
}

// A system that sends and receives may keep its own list in LISTPATH; no
// diff from elsewhere may replace it, in whatever letter case it is named.
TEST(HeaderProblems, TheOwnListIsNoListWhenItLiesInListPath) {
  kob::testing::ScopedTempDir dir;
  kob::testing::MakeDirectory(dir.Path("lists"));
  // Must exist, because the case "own/../lists/" leads to LISTPATH by way of it.
  kob::testing::MakeDirectory(dir.Path("own"));
  frame::Settings settings;
  settings.ListPath = dir.Path("lists");
  settings.ProgramDir = dir.path();
  settings.MyOwn = "FILES.BBS";
  // A refusal needs both halves to match: the name, in whatever case, and the directory, however
  // its path is written. With the own list in "own", a FILES.BBS in LISTPATH is a different file
  // and may be updated.
  const struct {
    const char* what;
    std::string own_dir;
    std::string list_name;
    bool refused;
  } cases[] = {
      {"the own list", dir.Path("lists"), "FILES.BBS", true},
      {"in another letter case", dir.Path("lists"), "files.bbs", true},
      {"LISTPATH written another way", dir.Path("own/../lists/"), "FILES.BBS", true},
      {"another list", dir.Path("lists"), "OTHER.BBS", false},
      {"the own list elsewhere", dir.Path("own"), "FILES.BBS", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings.OwnListDir = c.own_dir;
    const std::vector<std::string> problems =
        HeaderProblems(settings, "QX123456.042", ListHeader(c.list_name, 0), platform::kOk, 41);
    // The refusal quotes the name as the header spells it, so files.bbs stays in small letters
    // even though it matched FILES.BBS.
    EXPECT_EQ(problems,
              c.refused ? std::vector<std::string>{"QX123456.042 ist kein Diff ! Ungültiger Listenname: " +
                                                   c.list_name}
                        : std::vector<std::string>{});
  }
  // With both settings empty there is no own list to protect, and FILES.BBS is an ordinary list.
  settings.MyOwn.clear();
  settings.OwnListDir.clear();
  EXPECT_TRUE(
      HeaderProblems(settings, "QX123456.042", ListHeader("FILES.BBS", 0), platform::kOk, 41).empty());
}

// With PACKLISTS the list FILES.BBS lies in LISTPATH as FILES.ZIP (ZIP): a
// list of an archive's name would be unpacked from and packed into it.
TEST(HeaderProblems, ListArchiveNamesAreNoListsWithPackLists) {
  frame::Settings settings;
  settings.ListPath = "/nonexistent-lists";
  settings.ProgramDir = "/nonexistent-program";
  // Only the ending of the chosen archiver counts: FILES.ZIP is refused with 4 but passes with 5,
  // where RAR is the ending, and with 0, where lists are not packed. The ending is what follows
  // the last dot, so A.B.ZIP is refused and ZIPS.BBS is not; a bare ZIP counts as an archive name
  // too.
  const struct {
    frame::PackerIndex pack_lists;
    const char* list_name;
    bool refused;
  } cases[] = {
      {4, "FILES.ZIP", true}, {4, "files.zip", true}, {4, "ZIP", true},        {4, "FILES.BBS", false},
      {4, "A.B.ZIP", true},   {4, "ZIPS.BBS", false}, {1, "FILES.ARC", true},  {2, "FILES.ARJ", true},
      {3, "FILES.LHA", true}, {5, "FILES.RAR", true}, {5, "FILES.ZIP", false}, {0, "FILES.ZIP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list_name) + " with PACKLISTS " + std::to_string(c.pack_lists));
    settings.PackLists = c.pack_lists;
    EXPECT_EQ(HeaderProblems(settings, "QX123456.042", ListHeader(c.list_name, 0), platform::kOk, 41).size(),
              c.refused ? 1u : 0u);
  }
}

// A Name's length byte above 12 is a damaged header: the Name would be
// cut. Times that no sender makes: no date at all (0, the largest packed
// value, 30 February), and a change diff whose NTime is not after its
// OTime, which would change a list's text under the time it has.
TEST(HeaderProblems, DamagedNamesAndTimesThatMakeNoSenseAreRefused) {
  const platform::PackedTime early = platform::PackDateTime({2024, 3, 1, 10, 0, 0});
  const platform::PackedTime late = platform::PackDateTime({2024, 3, 2, 10, 0, 0});
  // PackDateTime packs the fields without checking the calendar, so an impossible day becomes a
  // value that the header check has to catch.
  const platform::PackedTime february_30 = platform::PackDateTime({2024, 2, 30, 10, 0, 0});
  const std::string n = "QX123456.042 ist kein Diff ! ";
  const struct {
    const char* what;
    // 9 is the true length of FILES.BBS; 12 is the highest allowed, so 13 is the first value
    // refused.
    std::uint8_t name_length;
    platform::PackedTime o_time;
    platform::PackedTime n_time;
    std::vector<std::string> expected;
  } cases[] = {
      {"change diff", 9, early, late, {}},
      {"complete diff", 9, 0, late, {}},
      {"2107 is still a date", 9, 0, platform::PackDateTime({2107, 12, 31, 23, 59, 58}), {}},
      {"29 February of a leap year", 9, 0, platform::PackDateTime({2024, 2, 29, 0, 0, 0}), {}},
      {"length byte 200", 200, 0, late, {n + "Namenslänge Ist/Höchstens: 200/12"}},
      {"length byte 13", 13, 0, late, {n + "Namenslänge Ist/Höchstens: 13/12"}},
      {"NTime 0", 9, 0, 0, {n + "NTime ist kein Datum: 00.00.1980 00:00:00"}},
      {"the largest value", 9, 0, 0xFFFFFFFFu, {n + "NTime ist kein Datum: 31.15.2107 31:63:62"}},
      {"31.12.2107 31:63:62", 9, 0, 0xFF9FFFFFu, {n + "NTime ist kein Datum: 31.12.2107 31:63:62"}},
      {"30 February", 9, 0, february_30, {n + "NTime ist kein Datum: 30.02.2024 10:00:00"}},
      {"29 February of 2100",
       9,
       0,
       platform::PackDateTime({2100, 2, 29, 0, 0, 0}),
       {n + "NTime ist kein Datum: 29.02.2100 00:00:00"}},
      {"OTime no date", 9, february_30, late, {n + "OTime ist kein Datum: 30.02.2024 10:00:00"}},
      {"NTime = OTime",
       9,
       early,
       early,
       {n + "NTime 01.03.2024 10:00:00 liegt nicht nach OTime 01.03.2024 10:00:00"}},
      {"NTime before OTime",
       9,
       late,
       early,
       {n + "NTime 01.03.2024 10:00:00 liegt nicht nach OTime 02.03.2024 10:00:00"}},
  };
  frame::Settings settings;
  settings.ListPath = "/nonexistent-lists";
  settings.ProgramDir = "/nonexistent-program";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    diff::DiffHeader header = diff::NewDiffHeader("FILES.BBS", 0);
    header.OTime = c.o_time;
    header.NTime = c.n_time;
    diff::HeaderBytes bytes = diff::EncodeHeader(header);
    // Index 10 of the encoded header is the length byte of Name. Setting it there and decoding
    // again gives the check a header as it would come out of a file, with a length that the name
    // itself could not have. For rows with 9 nothing changes.
    bytes[10] = c.name_length;
    EXPECT_EQ(HeaderProblems(settings, "QX123456.042", diff::DecodeHeader(bytes), platform::kOk, 41),
              c.expected);
  }
}

// An NTime up to 48 hours ahead of the clock is a sender's in another zone;
// one beyond that waits.
TEST(IsDatedAhead, TakesTimesUpTo48HoursAhead) {
  // Packed times tick every two seconds: the clock may pass a tick between
  // two reads of it.
  const platform::PackedTime before = platform::PackedLocalTimeFromNow(48 * 3600);
  const platform::PackedTime latest = LatestAcceptedTime();
  EXPECT_LE(before, latest);
  EXPECT_LE(latest, platform::PackedLocalTimeFromNow(48 * 3600));
  diff::DiffHeader header = ListHeader("FILES.BBS", 0);
  // 47 and 49 hours keep an hour's distance from the limit on either side, so the time the test
  // takes cannot change the outcome.
  header.NTime = platform::PackedLocalTimeFromNow(47 * 3600);
  EXPECT_FALSE(IsDatedAhead(header, latest));
  header.NTime = platform::PackedLocalTimeFromNow(49 * 3600);
  EXPECT_TRUE(IsDatedAhead(header, latest));
  header.NTime = platform::PackDateTime({2100, 1, 1, 0, 0, 0});
  EXPECT_TRUE(IsDatedAhead(header, latest));
  // The text quotes the NTime set last, the one of the year 2100, so this check has to follow that
  // assignment.
  EXPECT_EQ(DatedAheadText("QX123456.042", header),
            "QX123456.042: NTime 01.01.2100 00:00:00 liegt mehr als 48 Stunden in der Zukunft ! Diff bleibt "
            "liegen, bis seine Zeit gekommen ist.");
}

TEST(DebugHeaderLines, ShowEveryField) {
  diff::DiffHeader header = ListHeader("FILES.BBS", 1234);
  header.OTime = platform::PackDateTime({1998, 3, 7, 14, 5, 8});
  header.NTime = platform::PackDateTime({1998, 3, 8, 9, 0, 0});
  const std::vector<std::string> expected = {
      "D  ID:           KOB",
      "D  DiffVersion:  1.60",
      "D  Name:         FILES.BBS",
      "D  OTime:        07.03.1998 14:05:08",
      "D  NTime:        08.03.1998 09:00:00",
      "D  NSize:        1234",
      "D  Erstellt mit: KOB V1.73 für OS/2",
  };
  EXPECT_EQ(DebugHeaderLines(header, OldTimeLine::kShow), expected);

  std::vector<std::string> without_otime = expected;
  // Index 3 is the OTime line; kOmit must drop that line and leave the others in their order.
  without_otime.erase(without_otime.begin() + 3);
  EXPECT_EQ(DebugHeaderLines(header, OldTimeLine::kOmit), without_otime);

  // Only 1 and 2 have a name; other numbers, 0 included, are shown as a question mark and do not
  // make the listing fail.
  for (const auto& [platform, name] : std::vector<std::pair<std::uint16_t, std::string>>{
           {1, "DOS"}, {2, "OS/2"}, {3, "?"}, {5, "?"}, {0, "?"}, {77, "?"}}) {
    SCOPED_TRACE(platform);
    header.Platform = platform;
    // The platform appears in the last line, so the rest need not be compared again.
    EXPECT_EQ(DebugHeaderLines(header, OldTimeLine::kOmit).back(), "D  Erstellt mit: KOB V1.73 für " + name);
  }
}

}  // namespace
}  // namespace kob::update
