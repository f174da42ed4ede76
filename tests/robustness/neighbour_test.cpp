// What other programs and other systems leave around a receiver and a
// sender: a diff that waits beside an archive of another day, symlinks at
// the names of the temporary files, and incoming diffs named like the own
// list or like another list's archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "kob_process.h"
#include "line_source.h"
#include "list_reference.h"
#include "robustness_util.h"
#include "test_util.h"

namespace kob {
namespace {

namespace fs = std::filesystem;
using testing::Config, testing::Day, testing::Diff, testing::Exists, testing::HasSubstr, testing::KobSetup,
    testing::MakeDirectory, testing::ReadFile, testing::ReplacingDiff, testing::RunResult, testing::RunTool,
    testing::ScopedTempDir, testing::SenderAndReceiver, testing::Time, testing::WriteFile;

// QX123456.161 (day 161) waits for its predecessor; QX123456.Z61 is the
// archive of day 61's diff, which applies. The archive's name is that of
// the waiting diff with an archiver letter, but it is not its archive.
TEST(NeighbourTest, TheCleanUpKeepsAWaitingDiffBesideAnArchiveOfAnotherDay) {
  for (const bool own_list : {false, true}) {
    SCOPED_TRACE(own_list ? "with MYOWN" : "without MYOWN");
    testing::UseKobTimeZone();
    KobSetup kob;
    for (const char* dir : {"in", "lists", "log", "own", "out"}) MakeDirectory(kob.Path(dir));
    std::vector<std::string> config = {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"};
    if (own_list) config.insert(config.end(), {"MYOWN=own/OWN.BBS", "ADRESSE=999999", "DIFFPATH=out"});
    kob.WriteConfig(Config(config));
    WriteFile(kob.Path("lists/FILES.BBS"), "A\r\n");
    testing::SetFileTime(kob.Path("lists/FILES.BBS"), Day(1));
    ScopedTempDir scratch;
    WriteFile(scratch.Path("QX123456.061"), ReplacingDiff("FILES.BBS", 1, 2, "B\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", kob.Path("in/QX123456.Z61"), scratch.Path("QX123456.061")}), 0);
    const std::string waiting = ReplacingDiff("FILES.BBS", 101, 102, "D\r\n");
    WriteFile(kob.Path("in/QX123456.161"), waiting);
    const RunResult run = kob.Run();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(ReadFile(kob.Path("lists/FILES.BBS")), "B\r\n") << run.out;
    EXPECT_TRUE(Exists(kob.Path("in/QX123456.161"))) << "the waiting diff was erased\n" << run.out;
    EXPECT_EQ(ReadFile(kob.Path("in/QX123456.161")), waiting);
  }
}

// Lists from CP/M systems are padded with Ctrl-Z to their last 128-byte
// record. A sender whose line reader stopped at the first Ctrl-Z made its
// diffs of the text alone, while NSize counted the padding: played here by
// MAKE of the lists cut at their first Ctrl-Z, with NSize put back to the
// padded size. The receiver holds the padded list, as a complete diff
// carries it, and must end with the sender's padded list byte for byte.
void ExpectPaddedListsStayTheSenders(const std::vector<std::vector<std::string>>& series) {
  for (std::size_t s = 0; s < series.size(); ++s) {
    SCOPED_TRACE("series " + std::to_string(s));
    const std::vector<std::string>& versions = series[s];
    ASSERT_GE(versions.size(), 2u);
    SenderAndReceiver kob;
    ASSERT_EQ(kob.Publish(1, versions[0].substr(0, versions[0].find('\x1a'))), "");
    WriteFile(kob.Received(), versions[0]);
    testing::SetFileTime(kob.Received(), Day(1));
    for (std::size_t v = 1; v < versions.size(); ++v) {
      SCOPED_TRACE("version " + std::to_string(v + 1));
      const std::string& padded = versions[v];
      ASSERT_THAT(padded, HasSubstr("\x1a")) << "not a padded list";
      kob.SetList(static_cast<int>(v) + 1, padded.substr(0, padded.find('\x1a')));
      ASSERT_EQ(kob.Make().exit_code, 0);
      const std::vector<std::string> sent = kob.Carry();
      ASSERT_EQ(sent.size(), 1u);
      std::string diff = ReadFile(kob.In(sent[0]));
      ASSERT_NE(diff.substr(23, 4), std::string(4, '\0')) << "a change diff";
      diff.replace(31, 4, reference::Le32(static_cast<std::int32_t>(padded.size())));  // NSize
      WriteFile(kob.In(sent[0]), diff);
      const RunResult run = kob.Update();
      EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_TRUE(ReadFile(kob.Received()) == padded)
          << "the list has " << ReadFile(kob.Received()).size() << " bytes, not " << padded.size() << "\n"
          << run.out << run.err;
      EXPECT_EQ(testing::FileTime(kob.Received()), Time(static_cast<int>(v) + 1));
    }
  }
}

TEST(OlderSenderTest, PaddedGeneratedListsStayTheSendersByteForByte) {
  ExpectPaddedListsStayTheSenders(
      {lists::CpmListVersions(41, 28 << 10, 3, 8), lists::CpmListVersions(42, 176 << 10, 3, 8)});
}

TEST(OlderSenderTest, PaddedRealListsStayTheSendersByteForByte) {
  const std::string shared = testing::SharedFileLists();
  if (shared.empty()) GTEST_SKIP() << "../shared/filelists is not there: its padded lists are not sent";
  std::vector<std::vector<std::string>> series;
  for (const char* name : {"walnut-cpm-zfiles-versions", "walnut-cpm-zfiles-issues"}) {
    series.emplace_back();
    for (const char* file : {"001.bbs", "002.bbs", "003.bbs"}) {
      const std::string path = shared + "/" + name + "/" + file;
      if (Exists(path)) series.back().push_back(ReadFile(path));
    }
  }
  ExpectPaddedListsStayTheSenders(series);
}

// Each symlink leads to a file outside that no run may write.
class SymlinkTest : public ::testing::Test {
 protected:
  SymlinkTest() { MakeDirectory(Outside("")); }
  std::string Outside(const std::string& name) const { return kob_.receiver().Path("outside/" + name); }

  // Plants a symlink at `link` to a new file outside; returns that file.
  std::string Plant(const std::string& link, const std::string& victim) {
    WriteFile(Outside(victim), "victim " + victim + "\n");
    testing::EraseIfExists(link);
    fs::create_symlink(Outside(victim), link);
    victims_[Outside(victim)] = ReadFile(Outside(victim));
    return Outside(victim);
  }
  void ExpectVictimsUntouched() const {
    for (const auto& [path, bytes] : victims_) {
      EXPECT_TRUE(ReadFile(path) == bytes)
          << path << " was written through a link: it holds " << ReadFile(path).size() << " bytes";
    }
  }

  SenderAndReceiver kob_;
  std::map<std::string, std::string> victims_;
};

// The receiver's temporary names for FILES.BBS: FILES.KOB, and
// FILES.BBS.KOB-TEMPORARY when that is taken. Safeguards: ReplacementFile's
// exclusive create (never through a link) and the variants of its reserved
// name.
TEST_F(SymlinkTest, TheReceiverNeverWritesThroughALinkAtATemporaryName) {
  const std::string old_list = testing::ListText(50, "alt");
  const std::string new_list = testing::EditedList(old_list, 5, "neu", 3);
  const struct {
    const char* what;
    std::vector<std::string> links;
    bool complete;
  } cases[] = {
      {"FILES.KOB, change diff", {"FILES.KOB"}, false},
      {"FILES.KOB, complete diff", {"FILES.KOB"}, true},
      {"both names, change diff", {"FILES.KOB", "FILES.BBS.KOB-TEMPORARY"}, false},
      {"both names, complete diff", {"FILES.KOB", "FILES.BBS.KOB-TEMPORARY"}, true},
      {"FILES.BBS.KOB-TEMPORARY, change diff", {"FILES.BBS.KOB-TEMPORARY"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(kob_.Received(), old_list);
    testing::SetFileTime(kob_.Received(), Day(1));
    for (const std::string& link : c.links)
      Plant(kob_.receiver().Path("lists/" + link), "v" + std::to_string(++n));
    WriteFile(kob_.In("QX123456.061"),
              c.complete ? Diff("FILES.BBS", 0, 2, new_list) : ReplacingDiff("FILES.BBS", 1, 2, new_list));
    const RunResult run = kob_.Update();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    ExpectVictimsUntouched();
    EXPECT_TRUE(ReadFile(kob_.Received()) == new_list) << run.out;
    EXPECT_EQ(testing::FileTime(kob_.Received()), Time(2));
    for (const std::string& link : c.links) testing::EraseIfExists(kob_.receiver().Path("lists/" + link));
  }
}

// The sender's: the names its temporary files had in the program directory,
// those they have in the job directory KOB.JOB (a leftover job directory of
// a stopped run may hold links), the diff's staging directory in DIFFPATH
// and the diff's own name there. Safeguards: CreateNew, the staging
// directory's variants, the job directory emptied (links erased, never
// followed) before use, the rename over the final name.
TEST_F(SymlinkTest, MakeNeverWritesThroughALinkAtATemporaryName) {
  const std::string old_list = testing::ListText(50, "alt");
  ASSERT_EQ(kob_.Publish(1, old_list), "");
  const std::string prog = kob_.sender().ProgramDir();
  MakeDirectory(prog + "/KOB.JOB");
  const std::vector<std::string> links = {prog + "/FILES.KOB.new",       prog + "/KOB.DAT.new",
                                          prog + "/KOB.JOB/FILES.KOB",   prog + "/KOB.JOB/KOB.DAT",
                                          prog + "/KOB.JOB/JOURNAL.new", kob_.Out("~KOB-QX123456"),
                                          kob_.Out("QX123456.061")};
  int n = 0;
  for (const std::string& link : links) Plant(link, "s" + std::to_string(++n));
  const std::string new_list = testing::EditedList(old_list, 5, "neu", 3);
  kob_.SetList(2, new_list);
  const RunResult run = kob_.Make();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  ExpectVictimsUntouched();
  EXPECT_EQ(fs::is_symlink(kob_.Kept()), false);
  EXPECT_TRUE(ReadFile(kob_.Kept()) == new_list);
  EXPECT_EQ(ReadFile(kob_.KobDatPath()), testing::KobDat(2));
  EXPECT_FALSE(fs::is_symlink(kob_.Out("QX123456.061"))) << "the diff is a file of its own";
  EXPECT_EQ(reference::ApplyModelDiff(old_list, ReadFile(kob_.Out("QX123456.061"))), new_list);
  EXPECT_FALSE(Exists(prog + "/KOB.JOB"));
}

// The staging directory's name held by a symlink to a directory outside:
// the diff is never written there, with PACKER either.
TEST_F(SymlinkTest, MakeNeverStagesItsDiffInADirectoryALinkLeadsTo) {
  for (const bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "ZIP" : "unpacked");
    SenderAndReceiver kob(zip ? "ZIP" : "");
    MakeDirectory(Outside("staging"));
    WriteFile(Outside("staging/QX123456.060"), "not the program's");
    testing::EraseIfExists(kob.Out("~KOB-QX123456"));
    fs::create_symlink(Outside("staging"), kob.Out("~KOB-QX123456"));
    kob.SetList(1, testing::ListText(50, "alt"));
    const RunResult run = kob.Make();
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(testing::ListDirectory(Outside("staging")), std::vector<std::string>{"QX123456.060"});
    EXPECT_EQ(ReadFile(Outside("staging/QX123456.060")), "not the program's");
    EXPECT_EQ(testing::DiffFiles(kob.sender().Path("out")),
              std::vector<std::string>{zip ? "QX123456.Z60" : "QX123456.060"});
    EXPECT_TRUE(fs::is_symlink(kob.Out("~KOB-QX123456"))) << "not the program's: left as it was";
  }
}

// A system that sends and receives keeps its own list in LISTPATH, as the
// shipped example does. A diff from elsewhere named like it would replace
// it, and the next MAKE would send the stranger's list to everybody.
TEST(OwnListNameTest, ADiffNamedLikeTheOwnListInListPathIsRefused) {
  SenderAndReceiver kob("", {"MYOWN=lists/FILES.BBS"});  // the later MYOWN wins
  const std::string own = kob.sender().Path("lists/FILES.BBS");
  WriteFile(own, "OWN.ZIP  meine Datei\r\n");
  testing::SetFileTime(own, Day(1));
  WriteFile(kob.sender().Path("in/QX700001.001"),
            Diff("FILES.BBS", 0, testing::Tomorrow(), "FREMD.ZIP  fremde Liste\r\n"));
  const RunResult run = kob.sender().Run();
  EXPECT_EQ(ReadFile(own), "OWN.ZIP  meine Datei\r\n") << run.out;
  EXPECT_EQ(testing::FileTime(own), Time(1));
  // The refusal is an error line: on standard error.
  EXPECT_THAT(run.err, HasSubstr("QX700001.001")) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("!")) << "no line refuses the diff\n" << run.out << run.err;
  EXPECT_TRUE(Exists(kob.sender().Path("in/QX700001.001"))) << "a refused diff stays";
}

// With PACKLISTS=ZIP the list FILES.BBS is kept as FILES.ZIP; a list named
// FILES.ZIP would be unpacked from and packed into that same archive.
TEST(OwnListNameTest, ADiffNamedLikeAnotherListsArchiveIsRefused) {
  testing::UseKobTimeZone();
  KobSetup kob;
  for (const char* dir : {"in", "lists", "log"}) MakeDirectory(kob.Path(dir));
  kob.WriteConfig(Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "PACKLISTS=ZIP",
                          "OS2PACKERZIP=zip -q -j %A %F"}));
  ScopedTempDir scratch;
  WriteFile(scratch.Path("FILES.BBS"), "A.ZIP  eine Datei\r\n");
  testing::SetFileTime(scratch.Path("FILES.BBS"), Day(1));
  ASSERT_EQ(RunTool({"zip", "-j", "-q", kob.Path("lists/FILES.ZIP"), scratch.Path("FILES.BBS")}), 0);
  const std::string packed = ReadFile(kob.Path("lists/FILES.ZIP"));
  WriteFile(kob.Path("in/QX700001.001"),
            Diff("FILES.ZIP", 0, testing::Tomorrow(), "FREMD.ZIP  fremde Liste\r\n"));
  const RunResult run = kob.Run();
  EXPECT_EQ(ReadFile(kob.Path("lists/FILES.ZIP")), packed) << "the packed list FILES.BBS was replaced\n"
                                                           << run.out;
  // The refusal is an error line: on standard error.
  EXPECT_THAT(run.err, HasSubstr("QX700001.001")) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("!")) << "no line refuses the diff\n" << run.out << run.err;
  EXPECT_TRUE(Exists(kob.Path("in/QX700001.001"))) << "a refused diff stays";
}

}  // namespace
}  // namespace kob
