// The in-place displays on a real terminal: the built kob runs in a tmux pane
// (a pseudo-terminal with a screen that interprets the cursor movements), and
// the same run with standard output into a file. On the terminal the block
// counter and the progress bar are redrawn many times, yet each ends as one
// screen line; into a file each line is written once, in the state the
// terminal finally shows, with no control characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diff/diff_file.h"
#include "e2e_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::CrLfLines, testing::EraseIfExists, testing::HasSubstr, testing::KobSetup,
    testing::MakeDirectory, testing::ReadFile, testing::RunResult, testing::SetFileTime, testing::StartsWith,
    testing::WriteFile;

constexpr platform::DateTime kOldDate{2024, 3, 4, 9, 0, 0};
constexpr platform::DateTime kNewDate{2024, 3, 5, 18, 30, 0};  // day 65 of 2024

std::string FullBlocks(int n) {
  std::string bar;
  for (int i = 0; i < n; ++i) bar += "\u2588";
  return bar;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Single quotes for /bin/sh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);  // tmux drops trailing blanks
  return lines;
}

bool HasControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\n') return true;
  }
  return false;
}

struct TerminalRun {
  int exit_code = -1;
  std::vector<std::string> screen;  // the pane's lines at the end, history included
  std::string raw;                  // every byte kob wrote to the terminal
};

// The pane's shell command: wait for the start signal (so that the pipe
// records kob's output from the first byte), run prog/kob in the scratch
// directory with the environment KobSetup::Run gives, show its exit code and
// signal the end.
std::string PaneCommand(const KobSetup& kob, const std::string& tmux, const std::vector<std::string>& args) {
  std::string environment;
  for (const auto& [key, value] : testing::KobEnvironment()) environment += " " + Quoted(key + "=" + value);
  std::string arguments;
  for (const std::string& arg : args) arguments += " " + Quoted(arg);
  return tmux + "wait-for go; cd " + Quoted(kob.root().path()) + " && env -i" + environment + " " +
         Quoted(kob.ProgramDir() + "/kob") + arguments + "; echo \"[exit $?]\"; " + tmux +
         "wait-for -S done; sleep 600";
}

TerminalRun ReadTerminalRun(const std::string& raw_path, const std::string& screen_path) {
  TerminalRun run;
  // The pipe's cat may still be writing when the server goes.
  for (int i = 0; i < 50 && ReadFile(raw_path).find("[exit") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.raw = ReadFile(raw_path);
  run.screen = SplitLines(ReadFile(screen_path));
  while (!run.screen.empty() && run.screen.back().empty()) run.screen.pop_back();
  if (!run.screen.empty() && run.screen.back().rfind("[exit ", 0) == 0) {
    run.exit_code = std::atoi(run.screen.back().c_str() + 6);
    run.screen.pop_back();
  }
  return run;
}

// Runs prog/kob of `kob` with `args` in a detached tmux session of 100
// columns and returns what the pane shows at the end and what kob wrote.
TerminalRun RunOnTerminal(const KobSetup& kob, const std::vector<std::string>& args) {
  // A test run inside tmux must not talk to that tmux.
  const std::string tmux = "env -u TMUX tmux -u -S " + Quoted(kob.Path("tmux.sock")) + " ";
  const std::string raw_path = kob.Path("terminal.raw");
  const std::string screen_path = kob.Path("terminal.screen");
  const std::string session = "-f /dev/null new-session -d -s kob -x 100 -y 40 ";
  const bool ran =
      std::system((tmux + session + Quoted(PaneCommand(kob, tmux, args))).c_str()) == 0 &&
      std::system((tmux + "pipe-pane -O -t kob " + Quoted("cat > " + Quoted(raw_path))).c_str()) == 0 &&
      std::system((tmux + "wait-for -S go").c_str()) == 0 &&
      std::system(("timeout 120 " + tmux + "wait-for done").c_str()) == 0 &&
      std::system((tmux + "capture-pane -p -J -S - -E - -t kob > " + Quoted(screen_path)).c_str()) == 0;
  [[maybe_unused]] const int killed = std::system((tmux + "kill-server 2>/dev/null").c_str());
  return ran ? ReadTerminalRun(raw_path, screen_path) : TerminalRun{};
}

// The lines that contain `part`.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    testing::UseKobTimeZone();  // the file times set here are read in kob's zone
    for (const char* dir : {"in", "lists", "out", "log"}) MakeDirectory(kob_.Path(dir));
    kob_.WriteConfig(testing::SenderConfigLines("FILES.BBS"));
  }

  // The same run on the terminal and into a file, each from the state that
  // `prepare` sets up; the file run must show what the terminal ended with.
  template <typename Prepare>
  TerminalRun RunBothWays(const std::vector<std::string>& args, Prepare prepare) {
    prepare();
    const RunResult piped = kob_.Run(args);
    EXPECT_EQ(piped.exit_code, 0) << piped.out;
    EXPECT_FALSE(HasControlCharacters(piped.out)) << piped.out;
    prepare();
    TerminalRun terminal = RunOnTerminal(kob_, args);
    EXPECT_EQ(terminal.exit_code, 0) << terminal.raw;
    EXPECT_EQ(terminal.screen, SplitLines(piped.out)) << terminal.raw;
    return terminal;
  }

  KobSetup kob_;
};

// "FILE00042.ZIP      1554  description" lines, CR LF ended by CrLfLines.
std::string ListLine(int number, const std::string& description) {
  char line[64];
  std::snprintf(line, sizeof line, "FILE%05d.ZIP  %8d  ", number, number * 37);
  return line + description;
}

TEST_F(TerminalTest, BlockCounterOfMakeRedrawsInPlace) {
  constexpr int kLines = 4000;
  constexpr int kEvery = 8;  // every 8th line changed: 500 stretches
  std::vector<std::string> kept;
  std::vector<std::string> current;
  for (int i = 0; i < kLines; ++i) {
    kept.push_back(ListLine(i, "Sample file number " + std::to_string(i)));
    current.push_back(i % kEvery == 3 ? ListLine(i, "Changed description " + std::to_string(i))
                                      : kept.back());
  }
  const auto prepare = [&] {
    WriteFile(kob_.ProgramDir() + "/FILES.KOB", CrLfLines(kept));
    SetFileTime(kob_.ProgramDir() + "/FILES.KOB", kOldDate);
    WriteFile(kob_.Path("lists/FILES.BBS"), CrLfLines(current));
    SetFileTime(kob_.Path("lists/FILES.BBS"), kNewDate);
    EraseIfExists(kob_.ProgramDir() + "/KOB.DAT");
    EraseIfExists(kob_.Path("out/QX123456.065"));
  };
  const TerminalRun run = RunBothWays({"MAKE"}, prepare);

  const std::string start = "Erstelle Diff-File QX123456.065 ...";
  ASSERT_EQ(start.size(), 35u);  // the count's 4 columns begin at column 37
  EXPECT_EQ(LinesWith(run.screen, "Blöcke"),
            std::vector<std::string>{start + " " + RightAligned(std::to_string(kLines / kEvery), 4) +
                                     " Blöcke synchronisiert"});
  EXPECT_GE(testing::Count(run.raw, "\x1b[37G"), std::size_t{kLines / kEvery})
      << "the counter was not redrawn in place";
}

struct ProgressCase {
  const char* name;
  bool complete;  // a complete diff, else a change diff
  std::string screen_start;
};

TEST_F(TerminalTest, ProgressBarOfTheUpdateRedrawsInPlace) {
  // A receiver: no MYOWN, and an old list of 2000 lines that a change diff
  // grows by 90 lines after every second one, to about 3.4 MB.
  kob_.WriteConfig(testing::ReceiverConfigLines());
  std::string old_list;
  std::string new_list;
  std::string body;
  for (int i = 0; i < 2000; i += 2) {
    const std::string copied = CrLfLines({ListLine(i, "old"), ListLine(i + 1, "old")});
    std::string inserted;
    for (int k = 0; k < 90; ++k) inserted += CrLfLines({ListLine(i * 100 + k, "new upload")});
    old_list += copied;
    new_list += copied + inserted;
    const diff::BlockBytes block = diff::EncodeBlock(
        {static_cast<std::int32_t>(copied.size()), 0, static_cast<std::int32_t>(inserted.size())});
    body += std::string(block.begin(), block.end()) + inserted;
  }
  const diff::BlockBytes end = diff::EncodeBlock(diff::kEndRecord);
  body += std::string(end.begin(), end.end());
  ASSERT_GT(new_list.size(), 3'000'000u);

  const ProgressCase cases[] = {
      {"complete diff", true, "Bearbeite: QX123456.065 "},
      {"change diff", false, "Bearbeite: QX123456.065 ..."},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    diff::DiffHeader header = diff::NewDiffHeader("FILES.BBS", static_cast<std::int32_t>(new_list.size()));
    header.OTime = c.complete ? 0 : platform::PackDateTime(kOldDate);
    header.NTime = platform::PackDateTime(kNewDate);
    const diff::HeaderBytes header_bytes = diff::EncodeHeader(header);
    const std::string diff =
        std::string(header_bytes.begin(), header_bytes.end()) + (c.complete ? new_list : body);
    const auto prepare = [&] {
      WriteFile(kob_.Path("in/QX123456.065"), diff);
      EraseIfExists(kob_.Path("lists/FILES.BBS"));
      if (!c.complete) {
        WriteFile(kob_.Path("lists/FILES.BBS"), old_list);
        SetFileTime(kob_.Path("lists/FILES.BBS"), kOldDate);
      }
    };
    const TerminalRun run = RunBothWays({}, prepare);

    EXPECT_EQ(ReadFile(kob_.Path("lists/FILES.BBS")), new_list);
    const std::string start = c.screen_start + std::string(29 - c.screen_start.size(), ' ');
    EXPECT_EQ(LinesWith(run.screen, "Bearbeite: "),
              std::vector<std::string>{start + "100% " + FullBlocks(40)});
    // Redrawn as the copy goes on, whenever the shown share changes.
    EXPECT_GE(testing::Count(run.raw, "\x1b[30G"), 10u) << "the bar was not redrawn in place";
  }
}

// A change diff that turns out damaged after the bar has moved: the error
// line, on standard error, must not be drawn into the bar's line. On the
// terminal it stands on the next line; into files the bar's line is written
// once, in the state it had, and the error line goes to standard error.
TEST_F(TerminalTest, AnErrorLineEndsTheOpenBarFirst) {
  kob_.WriteConfig(testing::ReceiverConfigLines());
  std::string old_list;
  std::string body;
  for (int i = 0; i < 2000; i += 2) {
    const std::string copied = CrLfLines({ListLine(i, "old"), ListLine(i + 1, "old")});
    std::string inserted;
    for (int k = 0; k < 90; ++k) inserted += CrLfLines({ListLine(i * 100 + k, "new upload")});
    old_list += copied;
    const diff::BlockBytes block = diff::EncodeBlock(
        {static_cast<std::int32_t>(copied.size()), 0, static_cast<std::int32_t>(inserted.size())});
    body += std::string(block.begin(), block.end()) + inserted;
  }
  // Then more of the old list than there is.
  for (const diff::DiffBlock& record : {diff::DiffBlock{100000, 0, 0}, diff::kEndRecord}) {
    const diff::BlockBytes bytes = diff::EncodeBlock(record);
    body += std::string(bytes.begin(), bytes.end());
  }
  diff::DiffHeader header = diff::NewDiffHeader("FILES.BBS", static_cast<std::int32_t>(body.size() * 2));
  header.OTime = platform::PackDateTime(kOldDate);
  header.NTime = platform::PackDateTime(kNewDate);
  const diff::HeaderBytes header_bytes = diff::EncodeHeader(header);
  const auto prepare = [&] {
    WriteFile(kob_.Path("in/QX123456.065"), std::string(header_bytes.begin(), header_bytes.end()) + body);
    WriteFile(kob_.Path("lists/FILES.BBS"), old_list);
    SetFileTime(kob_.Path("lists/FILES.BBS"), kOldDate);
    EraseIfExists(kob_.ProgramDir() + "/KOB.MSG");
    EraseIfExists(kob_.ProgramDir() + "/KOB.ATT");  // said afresh on standard error
  };
  const std::string error = "QX123456.065: Fehler im Diff ! Bezugsliste kürzer als die Datensätze angeben";

  prepare();
  const RunResult piped = kob_.Run();
  EXPECT_EQ(piped.exit_code, 10);
  EXPECT_EQ(piped.err, error + "\n");
  EXPECT_FALSE(HasControlCharacters(piped.out)) << piped.out;
  const std::vector<std::string> bar = LinesWith(SplitLines(piped.out), "Bearbeite: ");
  ASSERT_EQ(bar.size(), 1u) << piped.out;
  EXPECT_THAT(bar[0], StartsWith("Bearbeite: QX123456.065 ...  "));
  EXPECT_THAT(bar[0], HasSubstr("%"));

  prepare();
  const TerminalRun terminal = RunOnTerminal(kob_, {});
  EXPECT_EQ(terminal.exit_code, 10) << terminal.raw;
  std::vector<std::string> expected = SplitLines(piped.out);
  const auto bar_line = std::find(expected.begin(), expected.end(), bar[0]);
  ASSERT_NE(bar_line, expected.end());
  expected.insert(bar_line + 1, error);
  EXPECT_EQ(terminal.screen, expected) << terminal.raw;
  EXPECT_EQ(ReadFile(kob_.Path("lists/FILES.BBS")), old_list);
}

}  // namespace
}  // namespace kob
