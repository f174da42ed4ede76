// The MAKE run, end to end: the built kob in a scratch directory with its own
// KOB.CFG, checked by exit code, screen, log, and the files left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "e2e_util.h"
#include "frame/day_number.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using reference::Le32, reference::Record, testing::CrLfLines, testing::Exists, testing::HasSubstr,
    testing::kBanner, testing::KobSetup, testing::MakeDirectory, testing::MaskTimes, testing::Not,
    testing::ReadFile, testing::RunResult, testing::SetFileTime, testing::WriteFile;

// 31 December 2024 is day 366 of a leap year.
constexpr platform::DateTime kListDate{2024, 12, 31, 12, 0, 0};
// The day after kListDate, across the turn of the year: the extension goes from 366 back to 001
// while the day number in KOB.DAT keeps rising.
constexpr platform::DateTime kNextDate{2025, 1, 1, 8, 30, 10};

// gtest builds a new fixture for each test, so each starts without KOB.DAT and without a kept
// copy. Make writes KOB.CFG again before every run, so a test can change the configuration between
// two runs while the state from the first one stays.
class MakeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(kob_.Path(dir));
  }

  std::vector<std::string> Config(const std::vector<std::string>& extra = {}) const {
    return testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"), {}, extra);
  }

  void WriteList(const std::string& bytes, const platform::DateTime& date) const {
    WriteFile(ListPath(), bytes);
    // Must follow the write, which sets the time to now. The list's date decides the diff's
    // extension and whether MAKE does anything at all.
    SetFileTime(ListPath(), date);
  }

  // The entries of env override the fixed environment of KobSetup::Run; an empty value removes a
  // variable.
  RunResult Make(const std::vector<std::string>& extra_config = {}, std::vector<std::string> args = {"MAKE"},
                 const std::map<std::string, std::string>& env = {}) const {
    kob_.WriteConfig(Config(extra_config));
    return kob_.Run(args, env);
  }

  std::string ListPath() const { return kob_.Path("lists/FILES.BBS"); }
  std::string KeptPath() const { return kob_.ProgramDir() + "/FILES.KOB"; }
  std::string KobDat() const { return ReadFile(kob_.ProgramDir() + "/KOB.DAT"); }
  // With the clock times masked, log lines can be compared as fixed text.
  std::string Log() const { return MaskTimes(ReadFile(kob_.Path("log/kob.log"))); }

  // The diff must hold at least kHeaderSize bytes, since copy_n does not look for the end of the
  // string.
  diff::DiffHeader Header(const std::string& diff) const {
    diff::HeaderBytes bytes{};
    std::copy_n(diff.begin(), diff::kHeaderSize, bytes.begin());
    return diff::DecodeHeader(bytes);
  }

  KobSetup kob_;
};

TEST_F(MakeRunTest, FirstRunPostsTheCompleteList) {
  const std::string list = CrLfLines({"FILE1.ZIP  first", "FILE2.ZIP  second"});
  WriteList(list, kListDate);
  const RunResult run = Make();

  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out,
            kBanner + "Poste komplette Liste: lists/FILES.BBS\nLege Backup an: " + KeptPath() + "\n\n");
  // 31 December 2024 is day 366, and without a packer the diff itself goes out under that
  // extension.
  const std::string diff = ReadFile(kob_.Path("out/QX123456.366"));
  ASSERT_EQ(diff.size(), diff::kHeaderSize + list.size());
  const diff::DiffHeader header = Header(diff);
  EXPECT_TRUE(header.HasDiffId());
  EXPECT_EQ(header.Name, "FILES.BBS");
  // An old time of 0 marks a complete list. The body is then the list itself, without any records,
  // as the size and the last comparison of the diff show.
  EXPECT_EQ(header.OTime, 0u);
  EXPECT_EQ(header.NTime, platform::PackDateTime(kListDate));
  EXPECT_EQ(header.NSize, static_cast<std::int32_t>(list.size()));
  EXPECT_EQ(header.ProgVersionMajor, 1);
  EXPECT_EQ(header.ProgVersionMinor, 73);
  EXPECT_EQ(header.Platform, 2);
  EXPECT_EQ(diff.substr(diff::kHeaderSize), list);

  EXPECT_EQ(ReadFile(KeptPath()), list);
  // The kept copy takes over the list's time because the next change diff reads its old time from
  // there.
  EXPECT_EQ(testing::FileTime(KeptPath()), platform::PackDateTime(kListDate));
  // KOB.DAT holds the day number of the list's date, not of the day the program ran.
  EXPECT_EQ(KobDat(), Le32(frame::DayNumber(2024, 12, 31)));
  EXPECT_FALSE(Exists(KeptPath() + ".new"));
  // The log ends its lines with CR LF, the screen with LF alone.
  EXPECT_EQ(Log(),
            "----------  dd.mm.yyyy KOB V1.73 für OS2\r\n"
            "  hh:mm:ss  Poste komplette Liste: lists/FILES.BBS\r\n"
            "  hh:mm:ss  Lege Backup an: " +
                KeptPath() + "\r\n");
}

TEST_F(MakeRunTest, NextRunWritesTheChangeDiff) {
  const std::vector<std::string> old_lines = {"FILE1.ZIP  the first file", "FILE2.ZIP  the second file",
                                              "FILE3.ZIP  the third file"};
  const std::vector<std::string> new_lines = {old_lines[0], "FILE2.ZIP  a new second file", old_lines[2]};
  // The lines are long enough for a change diff to pay: one change costs two records of 12 bytes
  // and 30 new bytes, 54 in all, against 84 for the whole list. If the diff were larger, the
  // complete list would go out instead.
  WriteList(CrLfLines(old_lines), kListDate);
  ASSERT_EQ(Make().exit_code, 0);
  WriteList(CrLfLines(new_lines), kNextDate);
  const RunResult run = Make();

  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, kBanner +
                         "Erstelle Diff-File QX123456.001 ...    1 Blöcke synchronisiert\n"
                         "Lege Backup an: " +
                         KeptPath() + "\n\n");
  const std::string diff = ReadFile(kob_.Path("out/QX123456.001"));
  const diff::DiffHeader header = Header(diff);
  EXPECT_EQ(header.OTime, platform::PackDateTime(kListDate));
  EXPECT_EQ(header.NTime, platform::PackDateTime(kNextDate));
  // The record says: copy 27 bytes (the first line with CR LF), skip 28 (the old second line),
  // insert the 30 that follow. The record of zeros ends the changes; the unchanged third line is
  // not in the diff and comes from the old list.
  EXPECT_EQ(diff.substr(diff::kHeaderSize),
            Record(27, 28, 30) + "FILE2.ZIP  a new second file\r\n" + Record(0, 0, 0));
  EXPECT_EQ(ReadFile(KeptPath()), CrLfLines(new_lines));
  EXPECT_EQ(testing::FileTime(KeptPath()), platform::PackDateTime(kNextDate));
  EXPECT_EQ(KobDat(), Le32(frame::DayNumber(2025, 1, 1)));
  EXPECT_THAT(Log(), HasSubstr("  hh:mm:ss  Erstelle Diff-File QX123456.001\r\n"));
}

TEST_F(MakeRunTest, SameListDateIsANormalEndWith13) {
  WriteList(CrLfLines({"A"}), kListDate);
  ASSERT_EQ(Make().exit_code, 0);
  const std::string kob_dat = KobDat();
  const RunResult run = Make();
  // Nothing failed: the change goes out with the next date's diff.
  EXPECT_EQ(run.exit_code, 0);
  // The first run left KOB.DAT with this date. Without that file an unchanged list ends silently
  // instead, as UnchangedListEndsSilently shows.
  EXPECT_EQ(run.out, kBanner + "(13) KOB MAKE wurde am 31.12.2024 schon aufgerufen !\n\n");
  EXPECT_EQ(run.err, "");
  // MaskTimes replaces the date as well, so the log's line shows dd.mm.yyyy where the screen has
  // 31.12.2024.
  EXPECT_THAT(Log(), HasSubstr("\r\n  hh:mm:ss  (13) KOB MAKE wurde am dd.mm.yyyy schon aufgerufen !\r\n"));
  EXPECT_EQ(KobDat(), kob_dat);
}

TEST_F(MakeRunTest, IntervalNotPassedWritesNothing) {
  WriteList(CrLfLines({"A"}), kListDate);
  // From 26 to 31 December 5 days have passed; with an interval of 7, 2 are left. There is no kept
  // copy, so only the interval keeps the complete list from being posted. The lower-case "make"
  // has to work like MAKE.
  WriteFile(kob_.ProgramDir() + "/KOB.DAT", Le32(frame::DayNumber(2024, 12, 26)));
  const RunResult run = Make({}, {"make", "7"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "MAKE in 2 Tagen\n\n");
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("out")).empty());
  EXPECT_FALSE(Exists(KeptPath()));
  EXPECT_THAT(Log(), HasSubstr("  hh:mm:ss  MAKE in 2 Tagen\r\n"));
}

TEST_F(MakeRunTest, UnchangedListEndsSilently) {
  WriteList(CrLfLines({"A"}), kListDate);
  // The kept copy equals the list in bytes and time, and there is no KOB.DAT, so neither (13) nor
  // an interval can end this run: it ends because there is nothing to send. AFTERMAKE must not run
  // then.
  WriteFile(KeptPath(), CrLfLines({"A"}));
  SetFileTime(KeptPath(), kListDate);
  const RunResult run = Make({"AFTERMAKE=touch aftermake.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner + "\n");
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("out")).empty());
  EXPECT_FALSE(Exists(kob_.ProgramDir() + "/KOB.DAT"));
  EXPECT_FALSE(Exists(kob_.Path("aftermake.txt")));
}

TEST_F(MakeRunTest, DebugModeLogsDateAndExtension) {
  // 11 February is day 31 + 11 = 42, padded to three digits: 042.
  WriteList(CrLfLines({"A"}), platform::DateTime{2025, 2, 11, 9, 0, 0});
  ASSERT_EQ(Make({"DEBUG"}).exit_code, 0);
  // The masking leaves a date with a one-digit month as it is, so this one can be compared in
  // full.
  EXPECT_THAT(Log(), HasSubstr("  hh:mm:ss  Debug-Mode\r\n"
                               "  hh:mm:ss  D  Datum von FILES.BBS: 11.2.2025\r\n"
                               "  hh:mm:ss  D  Ext: 042\r\n"));
  EXPECT_TRUE(Exists(kob_.Path("out/QX123456.042")));
}

// The config lines are added to the sender's own. The extract command runs in a shell whose
// current directory is the scratch directory, so its paths are relative to that.
struct PackerCase {
  const char* name;
  std::vector<std::string> config;
  const char* archive;
  const char* extract;  // prints the member QX123456.366 to stdout
  const char* description;
};

TEST_F(MakeRunTest, PacksWithRealArchiversAndDescribesTheDiff) {
  // Each archive name is the packer's letter and the last two digits of 366. In the descriptions
  // the escape \x81 ends at the r because that is no hex digit; a following letter from a to f
  // would become part of the escape.
  const PackerCase cases[] = {
      {"ZIP",
       {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"},
       "QX123456.Z66",
       "unzip -p out/QX123456.Z66 QX123456.366",
       "QX123456.Z66 Pendrak f\x81r    FILES.BBS   Tag: 366 (ZIP)\r\n"},
      {"ARJ",
       {"PACKER=J", "OS2PACKERARJ=arj a -e -y %A %F"},
       "QX123456.J66",
       "cd out && arj e -y QX123456.J66 >/dev/null 2>&1 && cat QX123456.366",
       "QX123456.J66 Pendrak f\x81r    FILES.BBS   Tag: 366 (ARJ)\r\n"},
      {"unpacked",
       {},
       "QX123456.366",
       "cat out/QX123456.366",
       "QX123456.366 Pendrak f\x81r    FILES.BBS   Tag: 366 (ungepackt)\r\n"},
  };
  for (const PackerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh instance for each archiver: in a shared one, KOB.DAT of the first case would end the
    // next with (13).
    KobSetup kob;
    for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(kob.Path(dir));
    const std::string list = CrLfLines({"FILE1.ZIP  first", "FILE2.ZIP  second"});
    WriteFile(kob.Path("lists/FILES.BBS"), list);
    SetFileTime(kob.Path("lists/FILES.BBS"), kListDate);
    // MAKE tests each archive with the unpack template of its archiver.
    std::vector<std::string> config =
        testing::WithoutKeys(Config(c.config), {"OS2UNPACKER"}, testing::kRealUnpackers);
    config.push_back("FILESBBS");
    config.push_back("AFTERMAKE=echo %NAME > aftermake.txt");
    kob.WriteConfig(config);
    const RunResult run = kob.Run({"MAKE"});

    EXPECT_EQ(run.exit_code, 0) << run.out;
    // The exact listing also shows that no unpacked diff is left beside an archive. It has to come
    // before the extraction, because arj unpacks its member into this same directory.
    EXPECT_EQ(testing::ListDirectory(kob.Path("out")), (std::vector<std::string>{"FILES.BBS", c.archive}));
    EXPECT_EQ(ReadFile(kob.Path("out/FILES.BBS")), c.description);
    // %NAME stands for the file that goes out, the archive if there is one and else the diff,
    // without its directory.
    EXPECT_EQ(ReadFile(kob.Path("aftermake.txt")), std::string(c.archive) + "\n");
    const std::string extract =
        "cd " + kob.root().path() + " && (" + c.extract + ") > " + kob.Path("extracted");
    ASSERT_EQ(std::system(extract.c_str()), 0);
    const std::string diff = ReadFile(kob.Path("extracted"));
    // The min keeps substr from throwing when the extracted file is shorter than a header; the
    // comparison then fails and the remaining cases still run.
    EXPECT_EQ(diff.substr(std::min(diff.size(), diff::kHeaderSize)), list);
  }
}

TEST_F(MakeRunTest, PackingReplacesAnOldArchiveOfTheSameName) {
  WriteList(CrLfLines({"A"}), kListDate);
  // An archive of day 266, a hundred days earlier, has the same name.
  WriteFile(kob_.Path("out/QX123456.366"), "old diff of day 266");
  ASSERT_EQ(
      std::system(
          ("cd " + kob_.Path("out") + " && zip -q QX123456.Z66 QX123456.366 && rm QX123456.366").c_str()),
      0);
  ASSERT_EQ(Make({"PACKER=Z", "OS2PACKERZIP=zip -j -q %A %F"}).exit_code, 0);
  // The shell has changed to out, so ../members lies in the scratch directory and does not become
  // part of DIFFPATH.
  ASSERT_EQ(std::system(("cd " + kob_.Path("out") + " && unzip -Z1 QX123456.Z66 > ../members").c_str()), 0);
  EXPECT_EQ(ReadFile(kob_.Path("members")), "QX123456.366\n");
}

TEST_F(MakeRunTest, AnArchiverThatLeavesNoArchiveStopsWith20) {
  WriteList(CrLfLines({"A"}), kListDate);
  // The command true ignores its arguments and returns 0, so the exit status gives no reason to
  // stop; the absent archive must. The message accordingly names no status, and it quotes the
  // template with %A and %F not filled in.
  const RunResult run = Make({"PACKER=ZIP", "OS2PACKERZIP=true %A %F"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kBanner + "Poste komplette Liste: lists/FILES.BBS\nPacke " +
                         std::string("out/QX123456.Z66") + "\n\n\n");
  EXPECT_EQ(run.err, "Fehler: (20) Kann true %A %F nicht ausführen oder zuwenig Speicher ! Exec-Error 0\n");
  // The diff had already been made when packing failed, yet it must not go out unpacked either.
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("out")).empty());
  EXPECT_FALSE(Exists(KeptPath()));
  EXPECT_FALSE(Exists(kob_.ProgramDir() + "/KOB.DAT"));
}

TEST_F(MakeRunTest, CommandProcessorThatCannotStartStopsWith20) {
  WriteList(CrLfLines({"A"}), kListDate);
  // COMSPEC names the shell that runs the packer command. Here the shell itself cannot be started,
  // so Exec-Error is 2, where the tests whose shell did start see 0.
  const RunResult run =
      Make({"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"}, {"MAKE"}, {{"COMSPEC", "/nonexistent/sh"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(
      run.err,
      HasSubstr("Fehler: (20) Kann zip -j -q %A %F nicht ausführen oder zuwenig Speicher ! Exec-Error 2\n"));
}

// zip 3.0 on a nearly full disk ends with 0 and leaves a cut archive; this
// archiver, a shell script, does the same. MAKE tests the archive by
// unpacking it before anything is published: nothing goes out, the kept copy
// and KOB.DAT stay, and a sound archiver does the job next time. Safeguard:
// the archive test.
TEST_F(MakeRunTest, AnArchiverThatEndsWellWithACutArchiveStopsWith20AndPublishesNothing) {
  WriteList(CrLfLines({"FILE1.ZIP  first", "FILE2.ZIP  second"}), kListDate);
  // The script keeps the first 120 bytes by way of a second file, since redirecting head onto its
  // own input would empty it before it is read. The chain returns the status of mv, 0, so kob sees
  // a successful archiver. It is started as "sh cutzip" from the run's current directory and needs
  // no execute permission.
  WriteFile(kob_.Path("cutzip"),
            "zip -j -q \"$1\" \"$2\" && head -c 120 \"$1\" > \"$1.cut\" && mv \"$1.cut\" \"$1\"\n");
  const std::vector<std::string> packing = {"PACKER=ZIP", "FILESBBS", "AFTERMAKE=echo %NAME > aftermake.txt"};
  std::vector<std::string> cutting = packing;
  cutting.push_back("OS2PACKERZIP=sh cutzip %A %F");
  const RunResult run = Make(cutting);
  EXPECT_EQ(run.exit_code, 1);
  // After what unzip says about the archive.
  EXPECT_THAT(
      run.err,
      HasSubstr("\nFehler: (20) Archiv out/QX123456.Z66 fehlerhaft: unzip -o -qq %A endete mit Status "));
  EXPECT_EQ(testing::ListDirectory(kob_.Path("out")), std::vector<std::string>{}) << "nothing published";
  EXPECT_FALSE(Exists(KeptPath()));
  EXPECT_FALSE(Exists(kob_.ProgramDir() + "/KOB.DAT"));
  EXPECT_FALSE(Exists(kob_.Path("aftermake.txt")));
  // The lock file may stay, but the exact listing rules out a leftover job directory or a
  // half-written kept copy.
  EXPECT_EQ(testing::ListDirectory(kob_.ProgramDir()),
            (std::vector<std::string>{"KOB.CFG", "KOB.LCK", "kob"}));

  std::vector<std::string> sound = packing;
  sound.push_back("OS2PACKERZIP=zip -j -q %A %F");
  // Same list, same date: this works only because the failed run recorded nothing.
  const RunResult next = Make(sound);
  EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
  EXPECT_EQ(testing::ListDirectory(kob_.Path("out")),
            (std::vector<std::string>{"FILES.BBS", "QX123456.Z66"}));
  EXPECT_EQ(ReadFile(kob_.Path("aftermake.txt")), "QX123456.Z66\n");
}

// The prepare member is a plain function pointer, so the lambdas in the table cannot capture
// anything and get the case's own KobSetup as an argument.
struct FatalCase {
  const char* name;
  void (*prepare)(const KobSetup&);
  std::vector<std::string> config;
  std::string message;  // after the program directory is put in for %P
};

TEST_F(MakeRunTest, FatalErrorsLeaveTheStateAsItWas) {
  const FatalCase cases[] = {
      {"list missing",
       [](const KobSetup& k) { testing::EraseIfExists(k.Path("lists/FILES.BBS")); },
       {},
       "(12) lists/FILES.BBS kann nicht geöffnet werden !"},
      {"DIFFPATH missing",
       [](const KobSetup&) {},
       {"DIFFPATH=missing"},
       "Verzeichnis \"missing\" aus DIFFPATH existiert nicht !"},
      {"FILES.BBS cannot be written",
       [](const KobSetup& k) { MakeDirectory(k.Path("out/FILES.BBS")); },
       {"FILESBBS"},
       "(21) out/FILES.BBS konnte nicht erzeugt werden !"},
      // The new kept copy is written in the job directory KOB.JOB; a file of
      // that name is not the program's, and the message names it, not the
      // kept copy. (A directory at FILES.KOB.new, once this case, is no
      // longer in the way: nothing is written there now.)
      {"job directory cannot be made",
       [](const KobSetup& k) { WriteFile(k.ProgramDir() + "/KOB.JOB", "not a directory"); },
       {},
       "(22) %P/KOB.JOB kann nicht angelegt werden !"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(kob.Path(dir));
    WriteFile(kob.Path("lists/FILES.BBS"), CrLfLines({"A"}));
    SetFileTime(kob.Path("lists/FILES.BBS"), kListDate);
    // A known old value, far below the list's day, so that neither (13) nor an interval ends the
    // run before it reaches the error. The check after the run expects the same bytes.
    WriteFile(kob.ProgramDir() + "/KOB.DAT", Le32(5));
    // Runs after the list is written because one case deletes it again, and before MAKE starts
    // because others put obstacles in its way.
    c.prepare(kob);
    kob.WriteConfig(Config(c.config));
    const RunResult run = kob.Run({"MAKE"});

    // The program directory is known only once this case's KobSetup exists, so the table holds %P
    // and a copy of the message gets the real path.
    std::string message = c.message;
    if (const auto at = message.find("%P"); at != std::string::npos) message.replace(at, 2, kob.ProgramDir());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr("Fehler: " + message + "\n"));
    // Even after an error the screen ends with an empty line, while the message itself goes to
    // standard error.
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "\n\n");
    EXPECT_THAT(MaskTimes(ReadFile(kob.Path("log/kob.log"))),
                HasSubstr("? hh:mm:ss  Fehler: " + message + "\r\n"));
    EXPECT_EQ(ReadFile(kob.ProgramDir() + "/KOB.DAT"), Le32(5));
    EXPECT_FALSE(Exists(kob.ProgramDir() + "/FILES.KOB"));
    // This also holds where only FILES.BBS fails: a diff left in DIFFPATH could be sent on
    // although KOB.DAT and the kept copy know nothing of it.
    EXPECT_FALSE(Exists(kob.Path("out/QX123456.366")));
  }
}

TEST_F(MakeRunTest, ADiffThatCannotBeCreatedStopsWith14) {
  // DIFFPATH is there, but every name of the staging directory the diff is
  // written in is held by a file. (A link at the diff's own name, once this
  // case, no longer stops it: the whole diff is renamed over the link.)
  WriteList(CrLfLines({"A"}), kListDate);
  // Takes the plain name and the suffixes -1 to -9, ten names in all. If one were left free, the
  // diff could be staged there and the run would succeed.
  for (int variant = 0; variant <= 9; ++variant)
    WriteFile(kob_.Path("out/~KOB-QX123456" + (variant == 0 ? std::string() : "-" + std::to_string(variant))),
              "");
  const RunResult run = Make();
  EXPECT_EQ(run.exit_code, 1);
  // The message names the diff that was wanted, not the staging directory that could not be made.
  EXPECT_EQ(run.err, "Fehler: (14) out/QX123456.366 kann nicht angelegt werden !\n");
  EXPECT_FALSE(Exists(kob_.ProgramDir() + "/KOB.DAT"));
  EXPECT_FALSE(Exists(KeptPath()));
}

// A list sorted anew gives no match within the window: the complete list is
// posted, the run ends normally, and the next edit travels as a change diff.
TEST_F(MakeRunTest, ListSortedAnewPostsTheCompleteListAndTheChainGoesOn) {
  std::vector<std::string> old_lines, new_lines;
  // The two lists share no line, and 33000 is more than the window of 32768 lines, so the search
  // gives up before it reaches the end of the list.
  for (int i = 0; i < 33000; ++i) {  // more lines than the window holds
    old_lines.push_back("old " + std::to_string(i));
    new_lines.push_back("new " + std::to_string(i));
  }
  WriteList(CrLfLines(old_lines), kListDate);
  ASSERT_EQ(Make().exit_code, 0);
  WriteList(CrLfLines(new_lines), kNextDate);
  const RunResult run = Make();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string reason =
      "Keine Re-Synchronisation innerhalb von 32768 Zeilen (Liste neu sortiert?): Poste komplette Liste";
  EXPECT_THAT(run.out, HasSubstr("\n" + reason + "\nPoste komplette Liste: lists/FILES.BBS\n"));
  EXPECT_THAT(Log(), HasSubstr("  hh:mm:ss  " + reason + "\r\n"));
  const std::string diff = ReadFile(kob_.Path("out/QX123456.001"));
  // Although a kept copy exists, the old time is 0 and the body is the bare list, just as on a
  // first run.
  EXPECT_EQ(Header(diff).OTime, 0u);
  EXPECT_EQ(diff.substr(diff::kHeaderSize), CrLfLines(new_lines));
  // The fallback counts as a full MAKE: the date and the kept copy move on, which the next diff
  // relies on.
  EXPECT_EQ(KobDat(), Le32(frame::DayNumber(2025, 1, 1)));
  EXPECT_EQ(ReadFile(KeptPath()), CrLfLines(new_lines));

  new_lines[15000] = "edited";
  WriteList(CrLfLines(new_lines), platform::DateTime{2025, 1, 2, 8, 0, 0});
  ASSERT_EQ(Make().exit_code, 0);
  // The old time is that of the second list, so the diff was built on the complete list just
  // posted and not on the one from the first run.
  EXPECT_EQ(Header(ReadFile(kob_.Path("out/QX123456.002"))).OTime, platform::PackDateTime(kNextDate));
}

TEST_F(MakeRunTest, ChangeDiffLargerThanTheListPostsTheCompleteList) {
  WriteList(CrLfLines({"A", "B", "C"}), kListDate);
  ASSERT_EQ(Make().exit_code, 0);
  WriteList(CrLfLines({"A", "X", "C"}), kNextDate);
  const RunResult run = Make();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // The 27 bytes are a record of 12, the new line X with CR LF at 3, and the closing record of 12;
  // the header is not counted. The list has three lines of 3 bytes, 9 in all.
  EXPECT_THAT(run.out, HasSubstr("\nDiff größer als die Liste (27 > 9 Bytes): Poste komplette Liste\n"
                                 "Poste komplette Liste: lists/FILES.BBS\n"));
  const std::string diff = ReadFile(kob_.Path("out/QX123456.001"));
  EXPECT_EQ(Header(diff).OTime, 0u);
  EXPECT_EQ(diff.substr(diff::kHeaderSize), CrLfLines({"A", "X", "C"}));
}

// Entries that end in the same blank line and separator: behind an inserted
// entry the look-ahead would send the rest of the list again.
std::string Entries(int from, int to, int inserted = -1) {
  std::string list;
  for (int n = from; n < to; ++n) {
    // With from 0, to 400 and inserted 3, entry 1000 stands between entries 2 and 3. The default
    // of -1 matches no entry number in the calls here, so nothing is inserted.
    for (const int id : n == inserted ? std::vector<int>{1000, n} : std::vector<int>{n}) {
      // Of an entry's four lines only the first is its own; the other three are the same in every
      // entry and so match at the wrong place.
      list += "FILE" + std::to_string(id) + ".COM  1.0  A program number " + std::to_string(id) +
              "\r\n  HLP=Y  CFG=N\r\n\r\n----\r\n";
    }
  }
  return list;
}

TEST_F(MakeRunTest, PlainlyWastefulLookAheadIsReplacedAndSaidInDebugMode) {
  struct Case {
    const char* name;
    std::vector<std::string> config;
    std::string debug_line;  // up to the first number
  };
  const Case cases[] = {
      {"by default", {"DEBUG"}, "D  Diff nach eindeutigen Zeilen: "},
      {"smallest", {"DEBUG", "DIFFSTYLE=SMALLEST"}, "D  Kleinster Diff: "},
      {"without DEBUG", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(kob.Path(dir));
    // The kept copy is planted directly, which saves a first MAKE; its time becomes the old time
    // of the diff.
    WriteFile(kob.ProgramDir() + "/FILES.KOB", Entries(0, 400));
    SetFileTime(kob.ProgramDir() + "/FILES.KOB", kListDate);
    WriteFile(kob.Path("lists/FILES.BBS"), Entries(0, 400, 3));
    SetFileTime(kob.Path("lists/FILES.BBS"), kNextDate);
    kob.WriteConfig(Config(c.config));
    const RunResult run = kob.Run({"MAKE"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    const std::string diff = ReadFile(kob.Path("out/QX123456.001"));
    // An old time other than 0 shows that a change diff was made and not the complete list.
    EXPECT_NE(Header(diff).OTime, 0u);
    // Entry 1000 has 66 bytes, which with two records of 12 makes 90 bytes behind the header.
    // Sending everything from the insertion on would take more than 23000.
    EXPECT_LT(diff.size(), 200u);
    const std::string log = MaskTimes(ReadFile(kob.Path("log/kob.log")));
    // The empty debug_line stands for the case without DEBUG, where the log may hold no debug line
    // of any kind.
    if (c.debug_line.empty()) {
      EXPECT_THAT(log, Not(HasSubstr("  hh:mm:ss  D  ")));
    } else {
      EXPECT_THAT(log, HasSubstr("  hh:mm:ss  " + c.debug_line));
    }
    // The screen must stay free of the line in all three cases, also where the log has it.
    EXPECT_THAT(run.out, Not(HasSubstr(c.debug_line.empty() ? "D  " : c.debug_line))) << "not on the screen";
  }
}

// Lists of any line ends, long lines and NUL bytes travel as change diffs
// that rebuild them byte for byte.
TEST_F(MakeRunTest, ListsOfAnyLinesTravelAsChangeDiffs) {
  std::string common;
  // These 30 lines, 950 bytes together, keep the change diff smaller than the list. In the long
  // line case the diff takes 2002 bytes and two records, 2026 in all, against 2955 for the list;
  // without the common part the list would have only 2005 and would be posted complete.
  for (int i = 0; i < 30; ++i) common += "FILE" + std::to_string(i) + ".ZIP  an unchanged entry\r\n";
  struct Case {
    const char* name;
    std::string kept, list;
  };
  // The strings with NUL bytes are built with an explicit length, because the constructor without
  // one would stop at the first NUL.
  const Case cases[] = {
      {"LF line ends", common + "A\nB\n",
       common + std::string(40, 'a') + "\n" + std::string(300, 'b') + "\n"},
      {"last line without CR LF", common + "A\r\nB\r\n", common + "A\r\nB\r\nC"},
      {"lone CR", common + "A\r\nB\r\n", common + "A\r\nB\rC\r\n"},
      {"long line", common + "A\r\nB\r\n", common + "A\r\n" + std::string(2000, 'x') + "\r\n"},
      {"irregular kept copy", common + "A\r\nB\rC\r\n", common + "A\r\nB\rD\r\n"},
      {"NUL bytes", common + std::string("A\0\r\n", 4), common + std::string("A\0\0\r\n", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KobSetup kob;
    for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(kob.Path(dir));
    WriteFile(kob.ProgramDir() + "/FILES.KOB", c.kept);
    SetFileTime(kob.ProgramDir() + "/FILES.KOB", kListDate);
    WriteFile(kob.Path("lists/FILES.BBS"), c.list);
    SetFileTime(kob.Path("lists/FILES.BBS"), kNextDate);
    kob.WriteConfig(Config());
    const RunResult run = kob.Run({"MAKE"});

    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr("Poste komplette Liste")));
    const std::string diff = ReadFile(kob.Path("out/QX123456.001"));
    // Guards the call of Header below, which needs a whole header; a missing or cut diff ends the
    // test here.
    ASSERT_GE(diff.size(), diff::kHeaderSize);
    EXPECT_EQ(Header(diff).OTime, platform::PackDateTime(kListDate));
    // Rebuilds the list from the old copy and the diff's body with the test's reference code, so
    // the check does not depend on kob's own update.
    EXPECT_EQ(reference::ApplyChangeBody(c.kept, diff.substr(diff::kHeaderSize)), c.list);
    // The new kept copy must equal the list byte for byte, odd line ends included, since the next
    // diff's offsets count from it.
    EXPECT_EQ(ReadFile(kob.ProgramDir() + "/FILES.KOB"), c.list);
  }
}

TEST_F(MakeRunTest, WithoutMyOwnMakeRunsTheUpdate) {
  // Written directly and not through Make, which would put the sender's configuration in its
  // place.
  kob_.WriteConfig(testing::ReceiverConfigLines());
  WriteList(CrLfLines({"A"}), kListDate);
  const RunResult run = kob_.Run({"MAKE"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_THAT(run.out, HasSubstr("Aktualisiere Filelisten ..."));
  // The list is there and no date stands in the way, so an empty out directory shows that the word
  // MAKE alone does not post anything.
  EXPECT_TRUE(testing::ListDirectory(kob_.Path("out")).empty());
}

}  // namespace
}  // namespace kob
