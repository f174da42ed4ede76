// Sender and receiver together: lists made into diffs by `kob MAKE`, packed
// with ZIP, carried to the receiver's INPATH and applied by `kob`, until the
// receiver's list is the sender's, byte for byte and file time.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kob_setup.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::KobSetup;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::RunResult;

class RoundTrip {
 public:
  RoundTrip() {
    for (const KobSetup* k : {&sender_, &receiver_}) {
      for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(k->Path(dir));
    }
    sender_.WriteConfig(testing::Config(
        {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "MYOWN=lists/FILES.BBS", "ADRESSE=123456",
         "DIFFPATH=out", "PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F", "FILESBBS"},
        testing::kRealUnpackers));
    receiver_.WriteConfig(testing::Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "WRITEMSG"},
                                          testing::kRealUnpackers));
  }

  // Publishes `bytes` as the sender's next list version, a day after the
  // previous one, and carries the diff to the receiver.
  void Publish(const std::string& bytes) {
    const std::string list = sender_.Path("lists/FILES.BBS");
    testing::WriteFile(list, bytes);
    testing::SetFileTime(list, platform::DateTime{2025, 3, 1 + day_++, 10, 20, 30});
    const RunResult make = sender_.Run({"MAKE"});
    ASSERT_EQ(make.exit_code, 0) << make.out;
    for (const std::string& name : testing::ListDirectory(sender_.Path("out"))) {
      if (name.rfind("QX", 0) != 0) continue;
      std::filesystem::rename(sender_.Path("out/" + name), receiver_.Path("in/" + name));
    }
    const RunResult update = receiver_.Run();
    ASSERT_EQ(update.exit_code, 0) << update.out;
    const std::string received = receiver_.Path("lists/FILES.BBS");
    EXPECT_EQ(ReadFile(received), bytes) << "version " << day_;
    EXPECT_EQ(testing::FileTime(received), testing::FileTime(list)) << "version " << day_;
    EXPECT_TRUE(testing::ListDirectory(receiver_.Path("in")).empty()) << update.out;
    EXPECT_FALSE(testing::Exists(receiver_.ProgramDir() + "/KOB.MSG"))
        << ReadFile(receiver_.ProgramDir() + "/KOB.MSG");
  }

  std::string SenderLog() const { return ReadFile(sender_.Path("log/kob.log")); }

 private:
  KobSetup sender_;
  KobSetup receiver_;
  int day_ = 0;
};

std::vector<std::string> RandomEdit(std::vector<std::string> lines, std::mt19937* random) {
  std::uniform_int_distribution<int> what(0, 4);
  const int edits = std::uniform_int_distribution<int>(1, 6)(*random);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = lines.empty() ? 0 : (*random)() % (lines.size() + 1);
    switch (what(*random)) {
      case 0:
        lines.insert(lines.begin() + at, "NEW" + std::to_string((*random)() % 1000) + ".ZIP  uploaded");
        break;
      case 1:
        if (at < lines.size()) lines.erase(lines.begin() + at);
        break;
      case 2:
        if (at < lines.size()) lines[at] += " (updated)";
        break;
      case 3:
        if (at + 1 < lines.size()) std::swap(lines[at], lines[at + 1]);
        break;
      default:
        lines.insert(lines.begin() + at, lines.empty() ? "" : lines[(*random)() % lines.size()]);
        break;
    }
  }
  return lines;
}

TEST(RoundTripTest, SeriesOfRandomEditsKeepsTheReceiverInStep) {
  RoundTrip trip;
  std::mt19937 random(20261222);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i)
    lines.push_back("FILE" + std::to_string(i % 40) + ".ZIP  description " + std::to_string(i % 7));
  for (int version = 0; version < 6; ++version) {
    ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines(lines)));
    lines = RandomEdit(lines, &random);
  }
}

TEST(RoundTripTest, CtrlZPaddingTravelsExactly) {
  RoundTrip trip;
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines({"A", "B", "C"}) + std::string(5, '\x1a')));
  ASSERT_NO_FATAL_FAILURE(
      trip.Publish(testing::CrLfLines({"A", "X", "C"}) + std::string(5, '\x1a')));  // the end record keeps it
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines({"A", "X", "C", "D"}) + std::string(2, '\x1a')));
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines({"A", "Y", "C", "D"})));
}

TEST(RoundTripTest, IrregularListVersionsArePostedWhole) {
  RoundTrip trip;
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines({"A", "B", "C"})));
  ASSERT_NO_FATAL_FAILURE(trip.Publish("A\nB\nC\nD\n"));                            // saved with LF line ends
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines({"A", "B", "C", "D"})));  // back to CR LF
  ASSERT_NO_FATAL_FAILURE(trip.Publish("A\r\nB\r\nC\r\nD\r\nE"));                   // last line without CR LF
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines({"A", std::string(400, 'x'), "E"})));
  EXPECT_NE(trip.SenderLog().find("Poste komplette Liste"), std::string::npos);
}

TEST(RoundTripTest, RealFileListsTravelAsChangeDiffs) {
  const std::string shared = testing::SharedFileLists();
  if (shared.empty()) GTEST_SKIP() << "../shared/filelists is not beside the project";
  const std::vector<std::vector<std::string>> series = {
      {"walnut-cpm-zfiles-issues/001.bbs", "walnut-cpm-zfiles-issues/002.bbs",
       "walnut-cpm-zfiles-issues/003.bbs"},
      {"walnut-cpm-zfiles-versions/001.bbs", "walnut-cpm-zfiles-versions/002.bbs"},
      {"walnut-cpm/_BBS/PCB/DIR226", "walnut-cpm/JSAGE/ZNODE3/UPLOADS/00-INDEX.TXT"},
  };
  for (const auto& files : series) {
    SCOPED_TRACE(files.front());
    RoundTrip trip;
    for (const std::string& file : files)
      ASSERT_NO_FATAL_FAILURE(trip.Publish(ReadFile(shared + "/" + file)));
  }
}

// Large real lists (CP437 box art, 1.5 MB) with a few edits per version.
TEST(RoundTripTest, EditedRealFileListsStayInStep) {
  const std::string shared = testing::SharedFileLists();
  if (shared.empty()) GTEST_SKIP() << "../shared/filelists is not beside the project";
  std::mt19937 random(42);
  for (const char* file :
       {"bfds/FILES.BBS", "walnut-cpm/00-INDEX.TXT", "walnut-cpm/ENTERPRS/C128/TEXT/COPMCTRY.LST"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFile(shared + "/" + file);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(bytes.substr(at, end - at));
    }
    ASSERT_EQ(testing::CrLfLines(lines), bytes);
    RoundTrip trip;
    for (int version = 0; version < 3; ++version) {
      ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines(lines)));
      lines = RandomEdit(lines, &random);
    }
  }
}

}  // namespace
}  // namespace kob
