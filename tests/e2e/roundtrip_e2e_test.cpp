// Sender and receiver together: lists made into diffs by `kob MAKE`, packed
// with ZIP, carried to the receiver's INPATH and applied by `kob`, until the
// receiver's list is the sender's, byte for byte and file time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "kob_setup.h"
#include "line_source.h"
#include "list_reference.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::HasSubstr, testing::KobSetup, testing::MakeDirectory, testing::ReadFile, testing::RunResult;

class RoundTrip {
 public:
  // `sender_extra`: more lines of the sender's KOB.CFG.
  explicit RoundTrip(const std::vector<std::string>& sender_extra = {}) {
    for (const KobSetup* k : {&sender_, &receiver_}) {
      for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(k->Path(dir));
    }
    std::vector<std::string> sender = {"LOGNAME=log/kob.log",
                                       "INPATH=in",
                                       "LISTPATH=lists",
                                       "MYOWN=lists/FILES.BBS",
                                       "ADRESSE=123456",
                                       "DIFFPATH=out",
                                       "PACKER=ZIP",
                                       "OS2PACKERZIP=zip -j -q %A %F",
                                       "FILESBBS"};
    sender.insert(sender.end(), sender_extra.begin(), sender_extra.end());
    sender_.WriteConfig(testing::Config(sender, testing::kRealUnpackers));
    receiver_.WriteConfig(testing::Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", "WRITEMSG"},
                                          testing::kRealUnpackers));
  }

  // Publishes `bytes` as the sender's next list version, a day after the
  // previous one, and carries the diff to the receiver. A change diff's
  // body, applied byte by byte to the previous version, must give `bytes`
  // as well.
  void Publish(const std::string& bytes) {
    const std::string list = sender_.Path("lists/FILES.BBS");
    testing::WriteFile(list, bytes);
    testing::SetFileTime(list, platform::DateTime{2025, 3, 1 + day_++, 10, 20, 30});
    const RunResult make = sender_.Run({"MAKE"});
    ASSERT_EQ(make.exit_code, 0) << make.out;
    last_was_change_ = false;
    for (const std::string& name : testing::ListDirectory(sender_.Path("out"))) {
      if (name.rfind("QX", 0) != 0) continue;
      const std::string diff = Unpacked(sender_.Path("out/" + name));
      ASSERT_GE(diff.size(), diff::kHeaderSize);
      last_was_change_ = diff.substr(23, 4) != std::string(4, '\0');  // OTime
      if (last_was_change_) {
        EXPECT_EQ(reference::ApplyChangeBody(previous_, diff.substr(diff::kHeaderSize)), bytes)
            << "version " << day_;
      }
      std::filesystem::rename(sender_.Path("out/" + name), receiver_.Path("in/" + name));
    }
    previous_ = bytes;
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

  // Whether the version published last travelled as a change diff.
  bool last_was_change() const { return last_was_change_; }

 private:
  // The diff inside a ZIP archive.
  std::string Unpacked(const std::string& archive) const {
    const std::string out = sender_.Path("unpacked");
    EXPECT_EQ(std::system(("unzip -p " + archive + " > " + out).c_str()), 0);
    return ReadFile(out);
  }

  KobSetup sender_;
  KobSetup receiver_;
  int day_ = 0;
  std::string previous_;
  bool last_was_change_ = false;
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
  EXPECT_THAT(trip.SenderLog(), HasSubstr("Poste komplette Liste"));
}

// Lines of every kind, each list edited several times: every version after
// the first travels as a change diff, by default and with DIFFSTYLE=SMALLEST.
std::string Joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
  std::string bytes;
  for (std::size_t k = 0; k < lines.size(); ++k) bytes += lines[k] + ends[k % ends.size()];
  return bytes;
}

TEST(RoundTripTest, ListsOfEveryKindOfLineTravelAsChangeDiffs) {
  struct Kind {
    const char* name;
    std::vector<std::string> ends;
    std::size_t long_line;  // every 10th line this long, else short
    std::string last;       // appended behind the last line end
    bool nul = false;       // NUL bytes inside every 5th line
  };
  const Kind kinds[] = {
      {"LF ends", {"\n"}, 0, ""},
      {"mixed ends", {"\r\n", "\n", "\r\n", "\r"}, 0, ""},
      {"long lines", {"\r\n"}, 2000, ""},
      {"lines of 300 characters", {"\r\n"}, 300, ""},
      {"lone CRs", {"\r"}, 0, ""},
      {"no final line end", {"\r\n"}, 0, "LAST.ZIP  without a line end"},
      {"NUL bytes", {"\r\n"}, 0, std::string("\0\0", 2), true},
  };
  for (const char* style : {"", "DIFFSTYLE=SMALLEST"}) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " " + style);
      std::mt19937 random(99);
      std::vector<std::string> lines;
      for (int i = 0; i < 200; ++i) {
        std::string line = "FILE" + std::to_string(i) + ".ZIP  description " + std::to_string(i % 7);
        if (kind.long_line > 0 && i % 10 == 0) line.resize(kind.long_line, 'x');
        if (kind.nul && i % 5 == 0) line += std::string("\0nul", 4);
        lines.push_back(line);
      }
      RoundTrip trip({style});
      for (int version = 0; version < 5; ++version) {
        ASSERT_NO_FATAL_FAILURE(trip.Publish(Joined(lines, kind.ends) + kind.last));
        EXPECT_EQ(trip.last_was_change(), version > 0) << "version " << version;
        lines = RandomEdit(lines, &random);
      }
    }
  }
}

// A list sorted anew is posted whole, and the chain goes on with change diffs.
TEST(RoundTripTest, AListSortedAnewIsPostedWholeAndTheNextEditIsAChangeDiff) {
  RoundTrip trip;
  std::vector<std::string> lines;
  // Reversed, its first line matches after half of it: beyond the window.
  for (int i = 0; i < 70000; ++i) lines.push_back("FILE" + std::to_string(i) + ".ZIP  description");
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines(lines)));
  std::reverse(lines.begin(), lines.end());
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines(lines)));
  EXPECT_FALSE(trip.last_was_change());
  EXPECT_THAT(trip.SenderLog(), HasSubstr("Keine Re-Synchronisation innerhalb von 32768 Zeilen"));
  lines[10] += " (updated)";
  ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines(lines)));
  EXPECT_TRUE(trip.last_was_change());
}

// Each series is published version after version, with DIFFSTYLE as it
// comes and SMALLEST: the first version goes whole, every later one as a
// change diff.
void ExpectTravelAsChangeDiffs(const std::vector<std::vector<std::string>>& series) {
  for (const char* style : {"", "DIFFSTYLE=SMALLEST"}) {
    for (std::size_t s = 0; s < series.size(); ++s) {
      SCOPED_TRACE("series " + std::to_string(s) + " " + style);
      RoundTrip trip({style});
      for (std::size_t k = 0; k < series[s].size(); ++k) {
        ASSERT_NO_FATAL_FAILURE(trip.Publish(series[s][k]));
        EXPECT_EQ(trip.last_was_change(), k > 0) << "version " << k;
      }
    }
  }
}

// Generated lists of the real ones' shape: CP/M lists padded with Ctrl-Z,
// of 28 and 176 KB, a few edits from version to version.
TEST(RoundTripTest, GeneratedFileListsTravelAsChangeDiffs) {
  ExpectTravelAsChangeDiffs(
      {lists::CpmListVersions(21, 28 << 10, 3, 8), lists::CpmListVersions(22, 176 << 10, 3, 8)});
}

TEST(RoundTripTest, RealFileListsTravelAsChangeDiffs) {
  const std::string shared = testing::SharedFileLists();
  if (shared.empty())
    GTEST_SKIP() << "../shared/filelists is not beside the project: its series are not sent";
  const std::vector<std::vector<std::string>> names = {
      {"walnut-cpm-zfiles-issues/001.bbs", "walnut-cpm-zfiles-issues/002.bbs",
       "walnut-cpm-zfiles-issues/003.bbs"},
      {"walnut-cpm-zfiles-versions/001.bbs", "walnut-cpm-zfiles-versions/002.bbs"},
      {"walnut-cpm/_BBS/PCB/DIR226", "walnut-cpm/JSAGE/ZNODE3/UPLOADS/00-INDEX.TXT"},
  };
  std::vector<std::vector<std::string>> series;
  for (const std::vector<std::string>& files : names) {
    series.emplace_back();
    for (const std::string& file : files) series.back().push_back(ReadFile(shared + "/" + file));
  }
  ExpectTravelAsChangeDiffs(series);
}

// Each list, its lines ending with CR LF, goes through three versions with a
// few random edits each.
void ExpectEditedListsStayInStep(const std::vector<std::vector<std::string>>& lists) {
  std::mt19937 random(42);
  for (std::size_t l = 0; l < lists.size(); ++l) {
    SCOPED_TRACE("list " + std::to_string(l));
    std::vector<std::string> lines = lists[l];
    RoundTrip trip;
    for (int version = 0; version < 3; ++version) {
      ASSERT_NO_FATAL_FAILURE(trip.Publish(testing::CrLfLines(lines)));
      lines = RandomEdit(lines, &random);
    }
  }
}

// Generated lists of the large real ones' shape: 1.5 MB under a frame of
// CP437 box art, and a small one.
TEST(RoundTripTest, EditedGeneratedFileListsStayInStep) {
  lists::LineSource source(31);
  std::vector<std::string> large = {
      "\xC9" + std::string(60, '\xCD') + "\xBB",
      "\xBA" + std::string(20, ' ') + "Die Dateien dieser Box" + std::string(18, ' ') + "\xBA",
      "\xC8" + std::string(60, '\xCD') + "\xBC"};
  for (std::string& line : lists::MakeList(&source, 1536 << 10)) large.push_back(std::move(line));
  ExpectEditedListsStayInStep({large, lists::MakeList(&source, 72 << 10)});
}

// Large real lists (CP437 box art, 1.5 MB) with a few edits per version.
TEST(RoundTripTest, EditedRealFileListsStayInStep) {
  const std::string shared = testing::SharedFileLists();
  if (shared.empty())
    GTEST_SKIP() << "../shared/filelists is not beside the project: its lists are not edited";
  std::vector<std::vector<std::string>> lists;
  for (const char* file :
       {"bfds/FILES.BBS", "walnut-cpm/00-INDEX.TXT", "walnut-cpm/ENTERPRS/C128/TEXT/COPMCTRY.LST"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFile(shared + "/" + file);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(bytes.substr(at, end - at));
    }
    ASSERT_EQ(testing::CrLfLines(lines), bytes);
    lists.push_back(std::move(lines));
  }
  ExpectEditedListsStayInStep(lists);
}

}  // namespace
}  // namespace kob
