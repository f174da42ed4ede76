// Hostile entries and names: INPATH entries that are no regular files, a
// diff that cannot be opened, and header Names meant to run commands, to
// leave LISTPATH, to replace the program's own files or to be taken by an
// archiver as a pattern. Such an entry or diff is reported and left alone,
// and nothing outside the configured directories is read, written or erased.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "e2e_util.h"
#include "kob_process.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds, testing::Config, testing::Count, testing::Day, testing::Diff,
    testing::Exists, testing::HasSubstr, testing::kBanner, testing::KobProcess, testing::KobSetup,
    testing::Launch, testing::LaunchOf, testing::ListDirectory, testing::MakeDirectory, testing::MaskTimes,
    testing::ReadFile, testing::RunTool, testing::ScopedTempDir, testing::StartsWith, testing::Time,
    testing::WriteFile;

// Names of the program's own files in its directory ("kob" is the link
// KobSetup makes, FILES.KOB the kept copy of MYOWN=own/FILES.BBS), also in
// other letter cases. Not "KOB" beside "kob": in another LISTPATH the list
// "kob" is written through a temporary file "KOB" and takes a list of that
// name away.
const std::vector<std::string> kOwnFileNames = {"KOB.CFG", "kob.cfg", "KOB.DAT",   "KOB.MSG",  "KOB.LCK",
                                                "kob",     "Kob",     "FILES.KOB", "Files.Kob"};
const std::vector<std::string> kWildcardNames = {"*.BBS", "FILE?.BBS", "[AB].BBS"};

// The line that refuses the diff `diff` for its Name `name`.
std::string Refusal(const std::string& diff, const std::string& name) {
  return diff + " ist kein Diff ! Ungültiger Listenname: " + name;
}

// A sender's KOB.CFG, with MYOWN=own/FILES.BBS and LISTPATH=`list_path`.
std::vector<std::string> SenderConfig(const std::string& list_path) {
  return Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=" + list_path, "MYOWN=own/FILES.BBS",
                 "ADRESSE=123456", "DIFFPATH=out"});
}

// A receiver beside a directory "outside" that no run may touch.
class HostileTest : public ::testing::Test {
 protected:
  HostileTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log", "outside"}) MakeDirectory(kob_.Path(dir));
  }

  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }
  std::string List(const std::string& name) const { return kob_.Path("lists/" + name); }

  // Every file below root/outside with its bytes.
  std::map<std::string, std::string> Outside() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kob_.Path("outside"))) {
      if (entry.is_regular_file()) files[entry.path()] = ReadFile(entry.path());
    }
    return files;
  }

  KobProcess::Result Update(const std::vector<std::string>& extra = {}, bool without_override = false) const {
    std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"};
    config.insert(config.end(), extra.begin(), extra.end());
    kob_.WriteConfig(Config(config));
    Launch launch = LaunchOf(kob_);
    launch.without_permission_override = without_override;
    return KobProcess(launch).Finish(milliseconds(20000));  // a run that hangs at a FIFO is stopped
  }

  // Writes a complete diff to the version of day `day` for each of `names`
  // into INPATH, QX700001.001 on; returns each diff's file name with its Name.
  std::map<std::string, std::string> WriteCompleteDiffs(const std::vector<std::string>& names,
                                                        int day) const {
    std::map<std::string, std::string> diffs;
    for (const std::string& name : names) {
      const std::string diff = "QX" + std::to_string(700001 + diffs.size()) + ".001";
      WriteFile(In(diff), Diff(name, 0, day, "list " + name + "\r\n"));
      diffs[diff] = name;
    }
    return diffs;
  }

  // Every entry of the program directory: a file's bytes, or where a link
  // leads.
  std::map<std::string, std::string> ProgramDirectory() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(kob_.ProgramDir())) {
      entries[entry.path().filename()] =
          entry.is_symlink() ? "link to " + fs::read_symlink(entry.path()).string() : ReadFile(entry.path());
    }
    return entries;
  }

  KobSetup kob_;
};

// A FIFO would hang a run that opens it; a symlink leads out of INPATH. The
// junk archives beside the unpacked names would make the clean-up erase
// them, were they files.
TEST_F(HostileTest, EntriesThatAreNoRegularFilesAreNeitherReadNorErased) {
  WriteFile(kob_.Path("outside/QX900001.001"), Diff("STOLEN.LST", 0, 1, "stolen\r\n"));
  WriteFile(kob_.Path("outside/keep"), "keep");
  {
    ScopedTempDir scratch;
    WriteFile(scratch.Path("QX900002.001"), Diff("STOLEN2.LST", 0, 1, "stolen\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob_.Path("outside/stolen.zip"), scratch.Path("QX900002.001")}), 0);
  }
  MakeDirectory(In("QX100001.001"));
  WriteFile(In("QX100001.001/inner"), "inner");
  fs::create_symlink("../outside/QX900001.001", In("QX100002.001"));
  ASSERT_EQ(mkfifo(In("QX100003.001").c_str(), 0600), 0);
  fs::create_symlink("../outside", In("QX100004.001"));
  fs::create_symlink("missing", In("QX100005.001"));
  for (const char* archive :
       {"QX100001.Z01", "QX100002.Z01", "QX100003.Z01", "QX100004.Z01", "QX100005.Z01"}) {
    WriteFile(In(archive), "no zip");
  }
  MakeDirectory(In("QX200001.Z01"));
  fs::create_symlink("../outside/stolen.zip", In("QX200002.Z01"));
  ASSERT_EQ(mkfifo(In("QX200003.Z01").c_str(), 0600), 0);
  WriteFile(In("QX300001.001"), Diff("GOOD.LST", 0, 1, "good\r\n"));
  MakeDirectory(kob_.Path("log/QX100001.$$$"));
  fs::create_symlink("../outside/keep", kob_.Path("log/QX100002.$$$"));
  const std::map<std::string, std::string> outside = Outside();
  const std::vector<std::string> in_before = ListDirectory(kob_.Path("in"));

  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    const KobProcess::Result run = Update();
    ASSERT_EQ(run.exit_code, 10) << run.screen;  // refused entries last
    const std::string not_a_diff = " ist kein Diff ! Keine normale Datei: ";
    const std::string not_unpacked = " wird nicht entpackt ! Keine normale Datei: ";
    for (const std::string& line :
         {"QX100001.001" + not_a_diff + "Verzeichnis", "QX100002.001" + not_a_diff + "symbolischer Link",
          "QX100003.001" + not_a_diff + "Gerät, Pipe oder Socket",
          "QX100004.001" + not_a_diff + "symbolischer Link",
          "QX100005.001" + not_a_diff + "symbolischer Link", "QX200001.Z01" + not_unpacked + "Verzeichnis",
          "QX200002.Z01" + not_unpacked + "symbolischer Link",
          "QX200003.Z01" + not_unpacked + "Gerät, Pipe oder Socket"}) {
      EXPECT_EQ(Count(run.screen, "\n" + line + "\n"), 1u) << line << "\n" << run.screen;
    }
    EXPECT_EQ(ListDirectory(kob_.Path("lists")), std::vector<std::string>{"GOOD.LST"});
    std::vector<std::string> in_expected = in_before;
    std::erase(in_expected, "QX300001.001");  // applied, on a system without an own list
    EXPECT_EQ(ListDirectory(kob_.Path("in")), in_expected);
    EXPECT_EQ(ReadFile(In("QX100001.001/inner")), "inner");
    EXPECT_EQ(platform::EntryKindOf(In("QX100003.001")), platform::EntryKind::kOther);
    EXPECT_EQ(fs::read_symlink(In("QX100002.001")), "../outside/QX900001.001");
    EXPECT_TRUE(fs::is_directory(kob_.Path("log/QX100001.$$$")));
    EXPECT_TRUE(fs::is_symlink(kob_.Path("log/QX100002.$$$")));
    EXPECT_EQ(Outside(), outside);
  }
}

// The permission is taken from root as well, where the test runs as root.
TEST_F(HostileTest, ADiffThatCannotBeOpenedStopsTheRun) {
  WriteFile(In("QX123456.001"), Diff("A.LST", 0, 1, "A\r\n"));
  fs::permissions(In("QX123456.001"), fs::perms::none);
  if (testing::ReadableWithoutOverride(In("QX123456.001"))) {
    GTEST_SKIP() << "root cannot give up its permission override here, so every file can be opened";
  }
  const KobProcess::Result run = Update({}, true);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.screen,
      kBanner + "Aktualisiere Filelisten ...\n\nFehler: (25) Kann Datei in/QX123456.001 nicht öffnen !\n\n");
  EXPECT_FALSE(Exists(List("A.LST")));
}

// Names that IsPlainListName lets through become words of the archiver
// commands with PACKLISTS, where a shell would run what they spell
// unless they are quoted; a name that leaves LISTPATH is refused.
TEST_F(HostileTest, ListNamesReachTheArchiversOnlyAsQuotedWords) {
  WriteFile(kob_.Path("c"), "canary");
  const std::vector<std::string> names = {"a;touch p.L",  "$(touch p).L", "`touch p`.L", "it's;>p.L",
                                          "x;cd ..;rm c", "a&&touch p.L", "a |touch p.L"};
  ScopedTempDir scratch;
  int diff_number = 1;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_LE(name.size(), diff::kNameCapacity) << "a longer Name is cut in the header";
    // The old list, packed as PACKLISTS keeps it (in NAME.ZIP, as no name
    // here ends in .BBS), and a complete diff to a new one.
    WriteFile(scratch.Path(name), "old " + name + "\r\n");
    testing::SetFileTime(scratch.Path(name), Day(1));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", List(name + ".ZIP"), scratch.Path(name)}), 0);
    WriteFile(In("QX50000" + std::to_string(diff_number++) + ".001"),
              Diff(name, 0, 2, "new " + name + "\r\n"));
  }
  WriteFile(In("QX600001.001"), Diff("../c", 0, 2, "overwritten\r\n"));
  const KobProcess::Result run = Update({"PACKLISTS=ZIP", "OS2PACKERZIP=zip -q %A %F"});
  EXPECT_EQ(run.exit_code, 10) << run.screen;  // the refused diff lasts
  EXPECT_EQ(Count(run.screen, "QX600001.001 ist kein Diff ! Ungültiger Listenname: ../c\n"), 1u)
      << run.screen;
  EXPECT_EQ(ReadFile(kob_.Path("c")), "canary");
  for (const auto& entry : fs::recursive_directory_iterator(kob_.root().path())) {
    EXPECT_NE(entry.path().filename(), "p") << "a command ran: " << entry.path();
  }
  std::vector<std::string> archives;
  for (const std::string& name : names) archives.push_back(name + ".ZIP");
  std::sort(archives.begin(), archives.end());
  EXPECT_EQ(ListDirectory(kob_.Path("lists")), archives) << run.screen;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ScopedTempDir unpacked;
    ASSERT_EQ(RunTool({"unzip", "-qq", List(name + ".ZIP")}, unpacked.path()), 0);
    EXPECT_EQ(ReadFile(unpacked.Path(name)), "new " + name + "\r\n");
    EXPECT_EQ(testing::FileTime(unpacked.Path(name)), Time(2));
  }
}

// With LISTPATH the program directory, a diff from elsewhere could replace
// the configuration (and the commands it names), the program, its state or
// the lock of the running update; its NTime is tomorrow, so that only the
// refusal keeps it from being applied. The names are refused in any letter
// case; in another LISTPATH they are plain lists. Archiver wildcards in a
// Name are refused wherever LISTPATH is.
TEST_F(HostileTest, NamesOfTheProgramsOwnFilesAreRefusedOnlyInTheProgramDirectory) {
  for (const char* dir : {"own", "out"}) MakeDirectory(kob_.Path(dir));
  std::vector<std::string> all_names = kOwnFileNames;
  all_names.insert(all_names.end(), kWildcardNames.begin(), kWildcardNames.end());
  const std::map<std::string, std::string> names = WriteCompleteDiffs(all_names, testing::Tomorrow());
  WriteFile(kob_.ProgramDir() + "/KOB.DAT", testing::KobDat(1));
  WriteFile(kob_.ProgramDir() + "/KOB.MSG", "  10:20:30  an earlier message\r\n");
  WriteFile(kob_.ProgramDir() + "/FILES.KOB", "the kept copy\r\n");
  kob_.WriteConfig(SenderConfig("prog"));
  std::map<std::string, std::string> program_directory = ProgramDirectory();
  program_directory.emplace("KOB.LCK", "");  // the run's own lock

  const testing::RunResult refused = kob_.Run();
  EXPECT_EQ(refused.exit_code, 10) << refused.out;
  const std::string log = MaskTimes(ReadFile(kob_.Path("log/kob.log")));
  for (const auto& [diff, name] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Count("\n" + refused.err, "\n" + Refusal(diff, name) + "\n"), 1u) << refused.err;
    EXPECT_EQ(Count(log, "? hh:mm:ss  " + Refusal(diff, name) + "\r\n"), 1u) << log;
  }
  // The refusals need a person: KOB.MSG names them, KOB.ATT remembers
  // them.
  std::map<std::string, std::string> after_refusal = ProgramDirectory();
  EXPECT_EQ(after_refusal.erase("KOB.ATT"), 1u);
  EXPECT_THAT(after_refusal["KOB.MSG"], StartsWith(program_directory["KOB.MSG"])) << "appended to";
  program_directory["KOB.MSG"] = after_refusal["KOB.MSG"];
  EXPECT_EQ(after_refusal, program_directory) << "the kob link must stay a link";
  EXPECT_EQ(ListDirectory(kob_.Path("in")).size(), names.size()) << "refused diffs stay";

  kob_.WriteConfig(SenderConfig("lists"));
  program_directory["KOB.CFG"] = ReadFile(kob_.ProgramDir() + "/KOB.CFG");
  const testing::RunResult accepted = kob_.Run();
  EXPECT_EQ(accepted.exit_code, 10) << accepted.out;
  for (const auto& [diff, name] : names) {
    SCOPED_TRACE(name);
    const bool wildcard = std::count(kWildcardNames.begin(), kWildcardNames.end(), name) != 0;
    // Said on standard error by the first run of the day; then shown.
    EXPECT_EQ(Count("\n" + accepted.out, "\n" + Refusal(diff, name) + "\n"), wildcard ? 1u : 0u)
        << accepted.out;
    if (wildcard) continue;
    EXPECT_EQ(ReadFile(List(name)), "list " + name + "\r\n");
    EXPECT_EQ(testing::FileTime(List(name)), Time(testing::Tomorrow()));
  }
  std::vector<std::string> lists = kOwnFileNames;
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(ListDirectory(kob_.Path("lists")), lists);
  // The lists are bound to the series that made them.
  std::map<std::string, std::string> after = ProgramDirectory();
  EXPECT_THAT(after["KOB.SER"], HasSubstr("\n700001 KOB.CFG vom "));
  after.erase("KOB.SER");
  after.erase("KOB.ATT");
  EXPECT_EQ(after, program_directory);
}

}  // namespace
}  // namespace kob
