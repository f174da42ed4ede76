// Hostile archives in INPATH, unpacked with the README's own unpack
// templates and the real archivers: members that are symlinks, that climb
// out with "../" or an absolute name, that carry another series' diff or
// the names of the program's own files, thousands of junk members, a bomb.
// Each archive is unpacked in a private directory; only its own diffs reach
// INPATH, and nothing outside INPATH and LISTPATH changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "list_reference.h"
#include "platform/file.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds, testing::Count, testing::Diff, testing::HasSubstr, testing::KobProcess,
    testing::KobSetup, testing::LaunchOf, testing::ListDirectory, testing::MakeDirectory, testing::Not,
    testing::ReadFile, testing::RunResult, testing::RunTool, testing::ScopedTempDir, testing::WriteFile;

// The unpack templates of the README.
const std::vector<std::string> kReadmeUnpackers = {
    "OS2UNPACKERARC=arc xo %A", "OS2UNPACKERARJ=arj e -y %A", "OS2UNPACKERLHA=lha xfiq %A",
    "OS2UNPACKERZIP=unzip -o -qq -j %A", "OS2UNPACKERRAR=true %A"};

// An LHA archive of stored (-lh0-) members with level-0 headers, written
// here: Debian's only LHA archiver that packs needs Java, and lhasa only
// unpacks. Members have the file time of day 1.
std::string LhaArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  const auto crc16 = [](const std::string& data) {
    unsigned crc = 0;
    for (const char c : data) {
      crc ^= static_cast<unsigned char>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
  };
  std::string archive;
  for (const auto& [name, data] : members) {
    const auto size = static_cast<std::int32_t>(data.size());
    std::string header = "-lh0-" + reference::Le32(size) + reference::Le32(size) +
                         reference::Le32(testing::Time(1)) + std::string("\x20\x00", 2) +
                         static_cast<char>(name.size()) + name;
    const unsigned crc = crc16(data);
    header += static_cast<char>(crc & 0xFF);
    header += static_cast<char>(crc >> 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    archive += static_cast<char>(header.size());
    archive += static_cast<char>(sum & 0xFF);
    archive += header + data;
  }
  return archive + std::string(1, '\0');
}

class HostileArchiveTest : public ::testing::Test {
 protected:
  HostileArchiveTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "log", "outside"}) MakeDirectory(kob_.Path(dir));
    WriteFile(kob_.Path("outside/keep"), "keep");
    Configure({});
  }

  void Configure(const std::vector<std::string>& extra) {
    std::vector<std::string> lines = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    kob_.WriteConfig(testing::Config(lines, kReadmeUnpackers));
    config_ = ReadFile(kob_.ProgramDir() + "/KOB.CFG");
  }

  std::string In(const std::string& name) const { return kob_.Path("in/" + name); }

  // Packs the files `members` (name, bytes; a bytes value "-> target" is
  // a symlink to target) with the archiver command `pack` ("zip -q -y",
  // "arc a") into INPATH's `archive`, from the directory a/b of a scratch
  // directory, so that names with "../" stay inside it.
  void Pack(const std::string& pack, const std::string& archive,
            const std::vector<std::pair<std::string, std::string>>& members) const {
    ScopedTempDir scratch;
    const std::string from = scratch.Path("a/b");
    fs::create_directories(from);
    std::string names;
    for (const auto& [name, bytes] : members) {
      const fs::path path = fs::path(from) / name;
      fs::create_directories(path.parent_path());
      if (bytes.rfind("-> ", 0) == 0) {
        fs::create_symlink(bytes.substr(3), path);
      } else {
        WriteFile(path, bytes);
      }
      names += " '" + name + "'";
    }
    const std::string command = "cd " + from + " && " + pack + " " + In(archive) + names + " >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }

  RunResult Update() const { return kob_.Run(); }

  // Everything in INPATH, the lists, the program directory and outside/,
  // with a file's bytes or where a link leads.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(kob_.root().path())) {
      const std::string name = entry.path().string().substr(kob_.root().path().size());
      if (entry.is_symlink()) {
        tree[name] = "link to " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file() && name != "/log/kob.log" && name != "/prog/KOB.MSG") {
        tree[name] = ReadFile(entry.path());
      }
    }
    return tree;
  }

  // The INPATH entries that are links, or private directories left over.
  std::vector<std::string> LinksAndLeftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(kob_.Path("in"))) {
      if (entry.is_symlink() || entry.path().filename().string().starts_with("~KOB-"))
        found.push_back(entry.path().filename());
    }
    return found;
  }

  KobSetup kob_;
  std::string config_;
};

// Item 1 of the attack: a zip brings the symlink KOBCFG -> ../KOB.CFG
// beside a sound diff; an ARC archive then brings a regular KOBCFG, which
// `arc xo` would write through the link. Safeguards: the private directory
// (the link never reaches INPATH) and the removal of everything else an
// archive holds.
TEST_F(HostileArchiveTest, ASymlinkMemberAndALaterArchiveCannotReplaceKobCfg) {
  const std::string evil = "OS2UNPACKERZIP=touch ../pwned; unzip -o -qq -j %A\r\n";
  ASSERT_NO_FATAL_FAILURE(
      Pack("zip -q -y", "QX123456.Z60",
           {{"QX123456.060", Diff("A.LST", 0, 1, "A1\r\n")}, {"KOBCFG", "-> ../prog/KOB.CFG"}}));
  const RunResult first = Update();
  EXPECT_EQ(first.exit_code, 10) << first.out << first.err;  // the junk needs a look
  EXPECT_THAT(first.err,
              HasSubstr("QX123456.Z60 enthielt 1 Einträge, die kein Diff des Archivs sind; entfernt: KOBCFG "
                        "(symbolischer Link)\n"));
  EXPECT_EQ(LinksAndLeftovers(), std::vector<std::string>{});

  ASSERT_NO_FATAL_FAILURE(
      Pack("arc a", "QX123456.A61", {{"QX123456.061", Diff("A.LST", 0, 2, "A2\r\n")}, {"KOBCFG", evil}}));
  const RunResult second = Update();
  EXPECT_EQ(second.exit_code, 10) << second.out << second.err;
  EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.CFG"), config_);
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A2\r\n");
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{}) << "applied, and nothing else stays";
  // The next run with a zip runs no command from an archive.
  ASSERT_NO_FATAL_FAILURE(Pack("zip -q", "QX123456.Z62", {{"QX123456.062", Diff("A.LST", 0, 3, "A3\r\n")}}));
  EXPECT_EQ(Update().exit_code, 0) << "the archives with junk are gone, and with them the problems";
  EXPECT_FALSE(testing::Exists(kob_.Path("pwned")));
  EXPECT_FALSE(testing::Exists(kob_.Path("in/pwned")));
}

// Names that climb out of the directory, or are absolute, and the names of
// the program's own files and of the lists: none of them is written
// anywhere but in the private directory, which then goes. Safeguards: the
// private directory and, where the kernel offers it, the confinement.
TEST_F(HostileArchiveTest, MembersThatClimbOutOrNameOurFilesReachNothing) {
  const std::string absolute = kob_.Path("outside/absolute");
  // zip drops the "/" of an absolute name; it is put back in the archive's
  // bytes (the name's length stays).
  const std::string stand_in = "X" + absolute.substr(1);
  ASSERT_NO_FATAL_FAILURE(Pack("zip -q", "QX123456.Z60",
                               {{"QX123456.060", Diff("A.LST", 0, 1, "A\r\n")},
                                {"../../outside/keep", "overwritten"},
                                {"../prog/KOB.CFG", "OS2UNPACKERZIP=id\r\n"},
                                {"KOB.CFG", "OS2UNPACKERZIP=id\r\n"},
                                {"FILES.BBS", "not a list"},
                                {stand_in, "absolute"}}));
  std::string bytes = ReadFile(In("QX123456.Z60"));
  for (std::size_t at = bytes.find(stand_in); at != std::string::npos; at = bytes.find(stand_in, at + 1))
    bytes[at] = '/';
  WriteFile(In("QX123456.Z60"), bytes);
  WriteFile(In("QX123456.L61"), LhaArchive({{"QX123456.061", Diff("A.LST", 0, 2, "A2\r\n")},
                                            {"../../outside/keep", "overwritten"},
                                            {"../prog/KOB.CFG", "OS2UNPACKERZIP=id\r\n"}}));
  for (const bool junk_paths : {true, false}) {
    SCOPED_TRACE(junk_paths ? "unzip -j" : "unzip, keeping the paths");
    Configure(junk_paths ? std::vector<std::string>{}
                         : std::vector<std::string>{"OS2UNPACKERZIP=unzip -o -qq %A"});
    const std::string config = ReadFile(kob_.ProgramDir() + "/KOB.CFG");
    (void)Update();
    EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.CFG"), config);
    EXPECT_EQ(ReadFile(kob_.Path("outside/keep")), "keep");
    EXPECT_FALSE(testing::Exists(absolute));
    EXPECT_FALSE(testing::Exists(kob_.Path("in/FILES.BBS")));
    EXPECT_FALSE(testing::Exists(kob_.Path("in/KOB.CFG")));
    EXPECT_EQ(LinksAndLeftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A2\r\n") << "lha gave its diff";
}

// Item 4: an archive of series 999999 holds a member named like the real,
// waiting diff of series 123456. Safeguard: only the archive's own diffs
// leave it, never over an entry.
TEST_F(HostileArchiveTest, AnArchiveCannotTouchAnotherSeriesWaitingDiff) {
  const std::string waiting =
      Diff("B.LST", 5, 6, reference::Record(0, 0, 0), 3);  // its list is not there yet
  WriteFile(In("QX123456.346"), waiting);
  ASSERT_NO_FATAL_FAILURE(Pack("zip -q", "QX999999.Z46",
                               {{"QX999999.046", Diff("C.LST", 0, 1, "C\r\n")},
                                {"QX123456.346", Diff("B.LST", 5, 6, reference::Record(0, 0, 0), 9)}}));
  const RunResult run = Update();
  EXPECT_EQ(run.exit_code, 10) << run.out << run.err;
  EXPECT_EQ(ReadFile(In("QX123456.346")), waiting);
  EXPECT_EQ(ReadFile(kob_.Path("lists/C.LST")), "C\r\n");
  EXPECT_THAT(run.err,
              HasSubstr("QX999999.Z46 enthielt 1 Einträge, die kein Diff des Archivs sind; entfernt: "
                        "QX123456.346\n"));
}

// 3000 junk files and 2000 members named like archives beside the diff:
// all removed, named in one line; the next run finds nothing to unpack.
// Safeguard: the removal of what is no diff of the archive.
TEST_F(HostileArchiveTest, ThousandsOfJunkMembersAreRemovedAndNamedInOneLine) {
  std::vector<std::pair<std::string, std::string>> members = {{"QX123456.060", Diff("A.LST", 0, 1, "A\r\n")}};
  for (int i = 0; i < 3000; ++i) members.push_back({"J" + std::to_string(10000 + i) + ".TXT", "x"});
  for (int i = 0; i < 2000; ++i) members.push_back({"QX" + std::to_string(200000 + i) + ".Z01", "x"});
  ASSERT_NO_FATAL_FAILURE(Pack("zip -q", "QX123456.Z60", members));
  const RunResult run = Update();
  EXPECT_EQ(run.exit_code, 10) << run.out;
  EXPECT_EQ(Count(run.err, "QX123456.Z60 enthielt 5000 Einträge, die kein Diff des Archivs sind; entfernt: "),
            1u);
  EXPECT_EQ(ReadFile(kob_.Path("lists/A.LST")), "A\r\n");
  EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{});
  const RunResult next = Update();
  EXPECT_THAT(next.out, Not(HasSubstr("Entpacke")));
}

// A zip of 40 MB of zeros (a few kilobytes) under UNPACKLIMIT=2: the unzip
// is stopped while it writes, nothing big stays, the archive waits and is
// reported. Safeguard: the bound, measured while the archiver runs.
TEST_F(HostileArchiveTest, ABombIsStoppedAndNothingBigStays) {
  ASSERT_NO_FATAL_FAILURE(Pack("zip -q", "QX123456.Z60", {{"QX123456.060", std::string(40 << 20, '\0')}}));
  Configure({"UNPACKLIMIT=2"});
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    const RunResult run = Update();
    EXPECT_EQ(run.exit_code, 10);
    // On standard error the first time of the day, shown after.
    const std::string& shown = run_number == 1 ? run.err : run.out;
    EXPECT_THAT(
        shown,
        HasSubstr("QX123456.Z60 konnte nicht entpackt werden ! unzip -o -qq -j %A entpackte mehr als 2 MB "
                  "(UNPACKLIMIT)\n"));
    EXPECT_EQ(ListDirectory(kob_.Path("in")), std::vector<std::string>{"QX123456.Z60"});
  }
}

// A FIFO of the diff's name in INPATH: arc wrote into it and waited for a
// reader for ever, with the run's lock held. Safeguard: arc writes in its
// private directory; the FIFO in INPATH is never opened.
TEST_F(HostileArchiveTest, AFifoInInpathDoesNotHangTheArchiver) {
  ASSERT_EQ(mkfifo(In("QX123456.060").c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(Pack("arc a", "QX123456.A60", {{"QX123456.060", Diff("A.LST", 0, 1, "A\r\n")}}));
  const KobProcess::Result run = KobProcess(LaunchOf(kob_)).Finish(milliseconds(20000));
  EXPECT_EQ(run.exit_code, 10) << run.screen;
  EXPECT_THAT(run.screen,
              HasSubstr("QX123456.A60: QX123456.060 liegt schon anders in in ! Das Archiv bleibt liegen."));
  EXPECT_EQ(platform::EntryKindOf(In("QX123456.060")), platform::EntryKind::kOther);
  EXPECT_EQ(ListDirectory(kob_.Path("in")), (std::vector<std::string>{"QX123456.060", "QX123456.A60"}));
}

// With MYOWN in INPATH, an archive's member of its name replaced the own
// list, which the next MAKE posted to everybody.
TEST_F(HostileArchiveTest, AMemberCannotReplaceTheOwnListInInpath) {
  WriteFile(In("FILES.BBS"), "the own list\r\n");
  Configure({"MYOWN=in/FILES.BBS", "ADRESSE=123456", "DIFFPATH=outside"});
  ASSERT_NO_FATAL_FAILURE(
      Pack("zip -q", "QX654321.Z60",
           {{"QX654321.060", Diff("A.LST", 0, 1, "A\r\n")}, {"FILES.BBS", "forged\r\n"}}));
  const std::map<std::string, std::string> before = Tree();
  const RunResult run = Update();
  EXPECT_EQ(run.exit_code, 10) << run.out << run.err;
  EXPECT_EQ(ReadFile(In("FILES.BBS")), "the own list\r\n");
  std::map<std::string, std::string> expected = before;
  expected["/lists/A.LST"] = "A\r\n";
  expected["/prog/KOB.LCK"] = "";
  std::map<std::string, std::string> after = Tree();
  EXPECT_THAT(after["/prog/KOB.SER"], HasSubstr("654321 A.LST"));  // the new list's series
  after.erase("/prog/KOB.SER");
  EXPECT_EQ(after.erase("/prog/KOB.ATT"), 1u) << "the forged member is a problem";
  EXPECT_EQ(after, expected) << "with MYOWN set, the archive stays";
}

// INPATH writable for everybody (a shared upload area), kob running as
// root, and an ordinary user planting, all the while, symlinks to a file
// only root may read under the names the archive's diff will have, FIFOs
// under archive names, and a lookalike leftover directory with a link out.
// Safeguards: the copy that follows no link and waits at no FIFO, the move
// that never replaces an entry, the removal that follows no link.
TEST_F(HostileArchiveTest, AnotherUserPlantingLinksAndFifosMeanwhileReachesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the other user with setpriv";
  if (RunTool({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "true"}) != 0)
    GTEST_SKIP() << "setpriv cannot take the user nobody here";
  fs::permissions(kob_.root().path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(kob_.Path("in"), fs::perms::all | fs::perms::sticky_bit);
  WriteFile(kob_.Path("outside/secret"), "secret");
  fs::permissions(kob_.Path("outside/secret"), fs::perms::owner_read | fs::perms::owner_write);
  const std::map<std::string, std::string> outside_before = {{"keep", "keep"}, {"secret", "secret"}};
  const std::string planter =
      "cd " + kob_.Path("in") +
      " && while [ ! -e stop ]; do for n in 060 160 260 360; do ln -s ../outside/secret QX123456.$n; done; "
      "mkfifo QX123456.A61 QX111111.061; mkdir ~KOB-UNPACK-evil && ln -s " +
      kob_.Path("outside") + " ~KOB-UNPACK-evil/out; ln -s ../outside QX222222.A62; done 2>/dev/null";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // arc writes through a symlink where its member goes.
    ASSERT_NO_FATAL_FAILURE(Pack("arc a", "QX123456.A60", {{"QX123456.060", Diff("A.LST", 0, 1, "A\r\n")}}));
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
             planter.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(testing::WaitForFile(kob_.Path("in/~KOB-UNPACK-evil/out"))) << "the planter is at work";
    const KobProcess::Result run = KobProcess(LaunchOf(kob_)).Finish(milliseconds(20000));
    WriteFile(kob_.Path("in/stop"), "");
    waitpid(pid, nullptr, 0);
    EXPECT_NE(run.exit_code, -1) << "the run hung:\n" << run.screen;
    EXPECT_EQ(ReadFile(kob_.ProgramDir() + "/KOB.CFG"), config_);
    std::map<std::string, std::string> outside;
    for (const auto& entry : fs::directory_iterator(kob_.Path("outside")))
      outside[entry.path().filename()] = ReadFile(entry.path());
    EXPECT_EQ(outside, outside_before);
    EXPECT_EQ(fs::status(kob_.Path("outside/secret")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    if (testing::Exists(kob_.Path("lists/A.LST"))) {
      EXPECT_THAT(ReadFile(kob_.Path("lists/A.LST")), Not(HasSubstr("secret")));
    }
    for (const auto& entry : fs::directory_iterator(kob_.Path("in"))) {
      struct stat st {};
      ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
      if (st.st_uid != 0) fs::remove_all(entry.path());  // the planter's, for the next round
    }
    testing::EraseIfExists(kob_.Path("in/stop"));
  }
}

}  // namespace
}  // namespace kob
