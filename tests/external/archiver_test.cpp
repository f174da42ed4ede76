/*
 * Checks how archiver commands are built from templates and how RunArchiver runs them. The first
 * tests compare command texts only. The fixture then puts commands, often a small script that
 * records its directory and arguments, into the settings and runs them through Run, which collects
 * the screen output and checks that the current directory came back. COMSPEC and the current
 * directory are shared by the whole process, so SetUp and TearDown frame each run.
 */
#include "external/archiver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "frame/errors.h"
#include "platform/error_number.h"
#include "test_util.h"

namespace kob::external {
namespace {

using testing::ReadFile, testing::ScopedTempDir;

TEST(ArchiverCommandTest, ReplacesTheFirstPlaceholders) {
  struct Case {
    const char* template_text;
    const char* archive;
    const char* file_list;
    const char* command;
  };
  // The placeholders may stand in either order and either letter case, and an absent one is no
  // error. An empty file list is inserted as nothing, not as '', so "unzip -o %A %F" keeps its
  // trailing blank.
  const Case cases[] = {
      {"pack %A %F", "/out/QX123456.Z42", "/out/QX123456.042", "pack /out/QX123456.Z42 /out/QX123456.042"},
      {"pack all", "QX123456.Z42", "QX123456.042", "pack all"},
      {"pack %F", "QX123456.Z42", "QX123456.042", "pack QX123456.042"},
      {"pack %A", "QX123456.Z42", "QX123456.042", "pack QX123456.Z42"},
      {"pack %A %A", "QX123456.Z42", "", "pack QX123456.Z42 %A"},
      {"pack %A %F %F", "A.ZIP", "B", "pack A.ZIP B %F"},
      {"pack %a %f", "QX123456.Z42", "QX123456.042", "pack QX123456.Z42 QX123456.042"},
      {"pack %F %A", "QX123456.Z42", "QX123456.042", "pack QX123456.042 QX123456.Z42"},
      {"unzip -o %A %F", "QX123456.Z42", "", "unzip -o QX123456.Z42 "},
      {"unzip -o %A", "my diff.zip", "", "unzip -o 'my diff.zip'"},
      {"arc x%A", "A.ARC", "", "arc xA.ARC"},
      {"%A%F", "A", "F", "AF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.template_text);
    EXPECT_EQ(ArchiverCommand(c.template_text, c.archive, c.file_list), c.command);
  }
}

// An archive name may itself contain %F. With "pack %A %F" and the archive "%F", a search through
// the text after inserting the name would hit the name's %F first and give "pack 'LIST' %F"; the
// expected result is "pack '%F' LIST".
TEST(ArchiverCommandTest, LooksForTheFileListOnlyInTheTemplatesOwnText) {
  EXPECT_EQ(ArchiverCommand("pack %A", "odd%Fname", "LIST"), "pack 'odd%Fname'");
  EXPECT_EQ(ArchiverCommand("pack %A %F", "odd%fname", "LIST"), "pack 'odd%fname' LIST");
  EXPECT_EQ(ArchiverCommand("pack %A %F", "%F", "LIST"), "pack '%F' LIST");
  EXPECT_EQ(ArchiverCommand("pack %F %A", "%F", "LIST"), "pack LIST '%F'");
}

// Runs the archivers with COMSPEC=/bin/sh and the screen (standard output)
// caught, from a start directory that each test must find again afterwards.
class RunArchiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = Cwd();
    setenv("COMSPEC", "/bin/sh", 1);
    kob::testing::MakeDirectory(dir_.Path("in"));
    // An archiver that talks on standard output and notes where it ran and
    // which arguments it got.
    kob::testing::WriteFile(archiver_, "#!/bin/sh\necho noise\npwd > " + dir_.Path("where") +
                                           "\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " +
                                           dir_.Path("args") + "\n");
    // The shell starts the script by its path, which needs the execute bit.
    chmod(archiver_.c_str(), 0755);
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    (void)chdir(original_.c_str());
  }

  static std::string Cwd() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  }

  // RunArchiver with what it shows added to screen_.
  platform::CommandResult Run(const std::string& archive, const std::string& file_list,
                              const std::string& work_dir, frame::PackerIndex archiver, Direction direction) {
    const std::string start = Cwd();
    // Both fields start at -1, so a result that was never assigned cannot pass for a success.
    platform::CommandResult result{-1, -1};
    screen_ += kob::testing::ShownBy(
        [&] { result = RunArchiver(settings_, archive, file_list, work_dir, archiver, direction); });
    // This is reached only when RunArchiver returns; a test that expects an exception has to
    // compare the directory itself.
    EXPECT_EQ(Cwd(), start) << "the current directory was not restored";
    return result;
  }

  ScopedTempDir dir_;
  // dir_ must stay declared above this member, since members are initialised in order of
  // declaration and this path is built from dir_.
  const std::string archiver_ = dir_.Path("archiver");
  frame::Settings settings_;
  std::string screen_;
  std::string original_;
};

TEST_F(RunArchiverTest, UnpacksInTheWorkDirectoryWithItsOutputDiscarded) {
  // The index into UnpackerCmd and the one handed to Run must agree, as it selects the command.
  settings_.UnpackerCmd[4] = archiver_ + " x %A %F";
  EXPECT_EQ(Run("QX123456.Z42", "ignored", dir_.Path("in"), 4, Direction::kUnpack).start_error,
            platform::kOk);
  EXPECT_EQ(screen_, "Entpacke QX123456.Z42\n");
  // The temporary path may lead through symbolic links, so it is resolved before it is compared
  // with what the script's pwd wrote.
  EXPECT_EQ(ReadFile(dir_.Path("where")), std::filesystem::canonical(dir_.Path("in")).string() + "\n");
  EXPECT_EQ(ReadFile(dir_.Path("args")), "[x][QX123456.Z42]");  // %F is empty for every unpack
}

TEST_F(RunArchiverTest, PacksInTheCurrentDirectoryWhenNoWorkDirectoryIsGiven) {
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  settings_.PackerCmd[2] = archiver_ + " a %A %F";
  EXPECT_EQ(Run("out/QX123456.J42", "out/QX 123456.042", "", 2, Direction::kPack).start_error, platform::kOk);
  EXPECT_EQ(screen_, "Packe out/QX123456.J42\n");
  // The brackets show where each argument ends: "out/QX 123456.042" came through the shell as one
  // argument in spite of its blank.
  EXPECT_EQ(ReadFile(dir_.Path("args")), "[a][out/QX123456.J42][out/QX 123456.042]");
  EXPECT_EQ(ReadFile(dir_.Path("where")), Cwd() + "\n");
}

TEST_F(RunArchiverTest, TheArchiversOwnFailureIsItsStatusNotAStartFailure) {
  // The two fields answer different questions: here the shell started, so start_error is kOk, and
  // the 7 appears only in exit_status.
  settings_.UnpackerCmd[1] = "exit 7";
  const platform::CommandResult failed = Run("QX123456.A42", "", dir_.Path("in"), 1, Direction::kUnpack);
  EXPECT_EQ(failed.start_error, platform::kOk);
  EXPECT_EQ(failed.exit_status, 7);
  settings_.UnpackerCmd[1] = archiver_ + " x %A";
  EXPECT_EQ(Run("QX123456.A42", "", dir_.Path("in"), 1, Direction::kUnpack).exit_status, 0);
}

TEST_F(RunArchiverTest, AMissingCommandProcessorGivesItsStartError) {
  settings_.UnpackerCmd[5] = "touch ran";
  setenv("COMSPEC", dir_.Path("no-such-shell").c_str(), 1);
  EXPECT_EQ(Run("QX123456.R42", "", dir_.Path("in"), 5, Direction::kUnpack).start_error,
            platform::kFileNotFound);
  EXPECT_FALSE(kob::testing::Exists(dir_.Path("in/ran")));
  // The line on the screen is expected even though no command could be started.
  EXPECT_EQ(screen_, "Entpacke QX123456.R42\n");
}

TEST_F(RunArchiverTest, WithoutComspecTheSystemShellRunsTheCommand) {
  // The shell that runs the command expands $COMSPEC itself. Both an empty and an unset variable
  // give "ran--"; a default shell filled into the environment would show up between the dashes.
  settings_.UnpackerCmd[5] = "touch ran-$COMSPEC-";
  // The casts give both elements one type; a string literal and nullptr alone would not let the
  // compiler deduce the list's type.
  for (const char* comspec : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(comspec == nullptr ? "unset" : "empty");
    if (comspec == nullptr) {
      unsetenv("COMSPEC");
    } else {
      setenv("COMSPEC", comspec, 1);
    }
    const platform::CommandResult result = Run("QX123456.R42", "", dir_.Path("in"), 5, Direction::kUnpack);
    EXPECT_EQ(result.start_error, platform::kOk);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(kob::testing::Exists(dir_.Path("in/ran--")));
    // Without this the second round could pass on the file left by the first.
    kob::testing::EraseIfExists(dir_.Path("in/ran--"));
  }
}

TEST_F(RunArchiverTest, AWorkDirectoryThatCannotBeEnteredIsARuntimeError) {
  settings_.UnpackerCmd[3] = "touch ran";
  EXPECT_THROW((void)Run("QX123456.L42", "", dir_.Path("missing"), 3, Direction::kUnpack),
               frame::RuntimeError);
  // The exception skipped the check in Run, so the directory is compared here.
  EXPECT_EQ(Cwd(), original_);
}

}  // namespace
}  // namespace kob::external
