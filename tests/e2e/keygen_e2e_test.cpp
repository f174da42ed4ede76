// kob --keygen seen from outside: a key pair where the caller says, the
// TRUST line with the instance's ADRESSE, and never a key written over.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::DirectoryTree, testing::HasSubstr, testing::kBanner, testing::KobSetup, testing::ListDirectory,
    testing::MakeDirectory, testing::RunResult;

// Keeps the instance (inst) and the directory the command is called from (caller) side by side
// under one root, so that a file landing in the wrong one shows up.
class KeygenE2eTest : public ::testing::Test {
 protected:
  // KOB.CFG goes into inst and not into the program directory; the second test depends on that, as
  // it runs without -C.
  KeygenE2eTest() {
    for (const char* dir : {"inst/in", "inst/lists", "inst/log", "inst/out", "caller/keys"}) {
      MakeDirectory(kob_.Path(dir));
    }
    testing::WriteFile(kob_.Path("inst/KOB.CFG"),
                       testing::CrLfLines(testing::Config(testing::SenderConfigLines("OWN.LST"))));
  }

  KobSetup kob_;
};

TEST_F(KeygenE2eTest, WritesAKeyPairFromTheCallersDirectoryAndShowsTheTrustLine) {
  // Taken before the run and compared at the end, to show that the run leaves the instance as it
  // was.
  const std::map<std::string, std::string> instance = DirectoryTree(kob_.Path("inst"));
  // Both paths are relative to caller: -C leads to inst, yet "keys" must still mean caller/keys
  // and not inst/keys.
  const RunResult run = kob_.Run({"-C", "../inst", "--keygen", "keys"}, {}, kob_.Path("caller"));
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  // A relative argument is printed as an absolute path with symbolic links resolved, so the
  // expected text needs the canonical form.
  const std::string keys = std::filesystem::canonical(kob_.Path("caller/keys")).string();
  EXPECT_EQ(run.out, kBanner + "Geheimer Schlüssel:     " + keys +
                         "/kob.key (SIGNKEY= in der KOB.CFG des Senders)\n"
                         "Öffentlicher Schlüssel: " +
                         keys +
                         "/kob.pub (für die Empfänger)\n"
                         "Zeile für die KOB.CFG der Empfänger:\n"
                         "TRUST=123456 " +
                         keys + "/kob.pub\n\n");
  EXPECT_EQ(ListDirectory(kob_.Path("caller/keys")), (std::vector<std::string>{"kob.key", "kob.pub"}));
  // The secret key is for its owner alone; the public one may be read by everybody.
  EXPECT_EQ(testing::PermissionBits(kob_.Path("caller/keys/kob.key")), 0600u);
  EXPECT_EQ(testing::PermissionBits(kob_.Path("caller/keys/kob.pub")), 0644u);
  EXPECT_EQ(DirectoryTree(kob_.Path("inst")), instance) << "no log, no KOB.MSG, nothing else in the instance";
}

// The same command twice: the first run must succeed, the second must refuse and leave the
// directory as the first left it.
TEST_F(KeygenE2eTest, NeverWritesOverAKeyAndNeedsNoKobCfg) {
  // The program directory holds no KOB.CFG: the TRUST line has a placeholder.
  const RunResult first = kob_.Run({"--keygen", kob_.Path("caller/keys")});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_THAT(first.out, HasSubstr("\nTRUST=<ADRESSE> " + kob_.Path("caller/keys/kob.pub") + "\n"));
  const std::map<std::string, std::string> keys = DirectoryTree(kob_.Path("caller"));
  const RunResult again = kob_.Run({"--keygen", kob_.Path("caller/keys")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "Fehler: " + kob_.Path("caller/keys/kob.key") +
                           " existiert schon; kob --keygen schreibt nie über eine vorhandene Datei !\n");
  EXPECT_EQ(DirectoryTree(kob_.Path("caller")), keys);
}

}  // namespace
}  // namespace kob
