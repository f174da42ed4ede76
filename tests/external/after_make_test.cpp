/*
 * Pins down how the configured command is expanded and how it is run. The table test compares the
 * text that AfterMakeCommand builds from template, name and signature; the fixture tests let
 * RunAfterMake start real shell commands and judge them by their output, the files they leave and
 * the text of AfterMakeFailure. COMSPEC and the current directory belong to the whole process, so
 * the fixture sets both before a test and takes them back after it.
 */
#include "external/after_make.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "test_util.h"

namespace kob::external {
namespace {

using testing::ReadFile, testing::ScopedTempDir;

TEST(AfterMakeCommandTest, PutsTheNamesInPlaceOfTheFirstPlaceholders) {
  struct Case {
    const char* after_make;
    const char* name;
    const char* signature;
    const char* command;
  };
  // Only the first %NAME is replaced: "cp %NAME /outbound/%NAME" keeps its second one as plain
  // text. A name with a blank arrives in quotes, so that the shell sees one word.
  const Case cases[] = {
      {"announce %NAME", "QX123456.Z42", "", "announce QX123456.Z42"},
      {"announce %NAME", "QX123456.042", "", "announce QX123456.042"},
      {"announce %name --now", "QX123456.Z42", "", "announce QX123456.Z42 --now"},
      {"announce", "QX123456.Z42", "QS123456.Z42", "announce"},
      {"cp %NAME /outbound/%NAME", "QX123456.Z42", "", "cp QX123456.Z42 /outbound/%NAME"},
      {"announce %NAME", "QX 1.Z42", "", "announce 'QX 1.Z42'"},
      {"", "QX123456.Z42", "", ""},
      // The signature's name, or nothing without SIGNKEY.
      {"hatch %sig %NAME", "QX123456.Z42", "QS123456.Z42", "hatch QS123456.Z42 QX123456.Z42"},
      {"hatch out/%NAME out/%SIG", "QX123456.042", "", "hatch out/QX123456.042 out/"},
      {"cp %SIG %SIG", "QX123456.Z42", "QS123456.Z42", "cp QS123456.Z42 %SIG"},
      {"hatch %SIG", "QX 1.Z42", "QS 1.Z42", "hatch 'QS 1.Z42'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after_make);
    EXPECT_EQ(AfterMakeCommand(c.after_make, c.name, c.signature), c.command);
  }
}

class RunAfterMakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("COMSPEC", "/bin/sh", 1);
  }
  void TearDown() override {
    // TearDown runs before dir_ is destroyed, so the process has left the temporary directory by
    // then.
    ASSERT_EQ(chdir(saved_), 0);
    unsetenv("COMSPEC");
  }

  ScopedTempDir dir_;
  char saved_[4096] = {};
};

TEST_F(RunAfterMakeTest, RunsInTheCurrentDirectoryWithItsOutputOnTheScreen) {
  // Text still buffered in stdout would otherwise be written after the switch and land in
  // "screen".
  std::fflush(stdout);
  const int saved_out = dup(STDOUT_FILENO);
  const int screen = open(dir_.Path("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The switch is made on the descriptor because a child process inherits that, not the stdio
  // stream.
  dup2(screen, STDOUT_FILENO);
  close(screen);
  RunAfterMake("echo made %NAME; pwd > where", "QX123456.Z42");
  // The real output must be back before the expectations, or their messages would go into the
  // file.
  dup2(saved_out, STDOUT_FILENO);
  close(saved_out);
  EXPECT_EQ(ReadFile(dir_.Path("screen")), "made QX123456.Z42\n");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(ReadFile(dir_.Path("where")), std::string(here) + "\n");
}

// How it ended is given back, for the MAKE run to report: a status, or a
// command processor that could not be started.
TEST_F(RunAfterMakeTest, AFailedStartOrCommandIsTold) {
  const platform::CommandResult ok = RunAfterMake("true %NAME", "QX123456.Z42");
  EXPECT_EQ(AfterMakeFailure(ok, "true QX123456.Z42"), "");
  const platform::CommandResult failed = RunAfterMake("exit 9", "QX123456.Z42");
  EXPECT_EQ(AfterMakeFailure(failed, "exit 9"), "AFTERMAKE endete mit Status 9: exit 9");
  setenv("COMSPEC", "/nonexistent/sh", 1);
  const platform::CommandResult not_started = RunAfterMake("touch ran", "QX123456.Z42");
  EXPECT_FALSE(kob::testing::Exists(dir_.Path("ran")));
  EXPECT_EQ(AfterMakeFailure(not_started, "touch ran"), "AFTERMAKE lieferte Fehlercode #2: touch ran");
}

TEST_F(RunAfterMakeTest, WithoutComspecTheSystemShellRunsIt) {
  unsetenv("COMSPEC");
  RunAfterMake("touch unset-%NAME", "QX123456.Z42");
  // An empty COMSPEC must act like a missing one; the different file names show which of the two
  // runs worked.
  setenv("COMSPEC", "", 1);
  RunAfterMake("touch empty-%NAME", "QX123456.Z42");
  EXPECT_TRUE(kob::testing::Exists(dir_.Path("unset-QX123456.Z42")));
  EXPECT_TRUE(kob::testing::Exists(dir_.Path("empty-QX123456.Z42")));
}

}  // namespace
}  // namespace kob::external
