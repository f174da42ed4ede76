// The crontabs that the manual page and examples/cron show, run as cron runs
// them: standard output discarded, standard error kept (cron mails it). A
// failure must reach standard error; an ordinary run must write nothing
// there, so that cron mails nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::HasSubstr, testing::KobSetup, testing::MakeDirectory, testing::Not, testing::ReadFile;

// The commands of the crontab lines in `text` (after the five time fields)
// that start kob, with the manual page's "\-" read as "-".
std::vector<std::string> CronCommands(const std::string& text) {
  static const std::regex line(R"(^\S+\s+\S+\s+\S+\s+\S+\s+\S+\s+(/usr/bin/kob .*)$)");
  std::vector<std::string> commands;
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    l = std::regex_replace(l, std::regex(R"(\\-)"), "-");
    std::smatch match;
    if (std::regex_match(l, match, line)) commands.push_back(match[1]);
  }
  return commands;
}

struct CronRun {
  int status;
  std::string err;
};

// Runs `command` through the shell as cron does, with kob and /srv/kob/ put
// where this test has them, and standard error caught.
CronRun RunAsCron(const KobSetup& kob, std::string command) {
  command = std::regex_replace(command, std::regex("/usr/bin/kob"), testing::KobBinary());
  command = std::regex_replace(command, std::regex("/srv/kob/"), kob.root().path() + "/");
  const std::string err = kob.Path("cron.err");
  const int status = std::system(("cd / && env -u COMSPEC /bin/sh -c '" + command + "' 2>" + err).c_str());
  return {WEXITSTATUS(status), ReadFile(err)};
}

TEST(CrontabE2eTest, TheShownCrontabsKeepEveryFailureAndNothingElse) {
  for (const char* source : {"doc/kob.1", "examples/cron/kob.crontab"}) {
    SCOPED_TRACE(source);
    const std::vector<std::string> commands = CronCommands(ReadFile(testing::SourcePath(source)));
    ASSERT_EQ(commands.size(), 2u) << "a MAKE and an update line";
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      EXPECT_THAT(command, Not(HasSubstr("2>"))) << "standard error must stay for cron";
      KobSetup kob;
      for (const char* instance : {"sender", "receiver"}) {
        for (const char* dir : {"in", "lists", "log", "out"}) {
          MakeDirectory(kob.Path(std::string(instance) + "/" + dir));
        }
        testing::WriteFile(kob.Path(std::string(instance) + "/lists/FILES.BBS"), "A\r\n");
        testing::WriteFile(kob.Path(std::string(instance) + "/KOB.CFG"),
                           testing::CrLfLines(testing::SenderConfigLines("FILES.BBS")));
      }
      const CronRun ordinary = RunAsCron(kob, command);
      EXPECT_EQ(ordinary.status, 0) << ordinary.err;
      EXPECT_EQ(ordinary.err, "") << "cron would mail an ordinary run";
      const CronRun again = RunAsCron(kob, command);  // MAKE: (13)
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(again.err, "");

      for (const char* instance : {"sender", "receiver"}) {
        testing::WriteFile(kob.Path(std::string(instance) + "/KOB.CFG"),
                           testing::CrLfLines(testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"),
                                                                   {"INPATH="}, {"INPATH=inbox"})));
      }
      const CronRun failed = RunAsCron(kob, command);
      EXPECT_EQ(failed.status, 1);
      EXPECT_EQ(failed.err, "Fehler: Verzeichnis \"inbox\" aus INPATH existiert nicht !\n")
          << "cron must mail the failure";
    }
  }
}

}  // namespace
}  // namespace kob
