/*
 * Runs LookAtIncoming over a prepared INPATH and compares the diffs and archives it reports. Each
 * test writes loose diffs and zips, takes the look inside ShownOnBoth, then checks the result and
 * that the directory behind TMPDIR is empty again. The first test passes no keys, so unsigned
 * files count; the second passes the fixture's keys and signs some of the files.
 */
#include "update/waiting_diffs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "signed_receiver_fixture.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::ScopedTempDir, testing::StartsWith, testing::WriteFile;

// A diff's header, 41 bytes, for the list `list` and the times given.
std::string Header(const std::string& list, platform::PackedTime o_time, platform::PackedTime n_time) {
  // NSize stays 0 in each header built here, so a signature comment has to say 0 to agree with it.
  diff::DiffHeader header = diff::NewDiffHeader(list, 0);
  header.OTime = o_time;
  header.NTime = n_time;
  const diff::HeaderBytes bytes = diff::EncodeHeader(header);
  return {bytes.begin(), bytes.end()};
}

// Adds to the signed fixture what unpacking needs: a shell, a temporary directory of its own and
// harmless unpacker commands. The environment must be set before LookAtIncoming is called.
class WaitingDiffsTest : public SignedReceiverFixture {
 protected:
  void SetUp() override {
    SignedReceiverFixture::SetUp();
    setenv("COMSPEC", "/bin/sh", 1);
    setenv("TMPDIR", tmp_.path().c_str(), 1);
    // These commands succeed without producing a file, so an archive sent to the wrong slot shows
    // up as one that left no diff.
    for (std::string& command : settings_.UnpackerCmd) command = "true %A";
    // The .Z archives of these tests use slot 4, as the expected problem texts show; they quote
    // the command with %A unexpanded.
    settings_.UnpackerCmd[4] = "unzip -o -qq %A";
  }
  // gtest calls this before tmp_ is destroyed, so TMPDIR no longer names the directory by then.
  void TearDown() override {
    unsetenv("COMSPEC");
    unsetenv("TMPDIR");
    SignedReceiverFixture::TearDown();
  }

  ScopedTempDir tmp_;
};

// The diffs inside archives are read as those in INPATH; a diff that lies
// unpacked in INPATH too counts once, from INPATH, as the update run takes
// it. INPATH stays as it was, and the private directories below TMPDIR go.
TEST_F(WaitingDiffsTest, ArchivesAreLookedIntoWithoutTouchingInpath) {
  const platform::PackedTime t = platform::PackDateTime({2025, 3, 1, 10, 20, 30});
  WriteFile(dir_.Path("in/QX123456.061"), Header("FILES.BBS", t, t + 2));
  // The copy of .061 repeats the loose one, .161 continues from its NTime, and README must not be
  // counted as a diff.
  Zip("QX123456.Z61", {{"QX123456.061", Header("FILES.BBS", t, t + 2)},
                       {"QX123456.161", Header("FILES.BBS", t + 2, t + 4)},
                       {"README", "not a diff"}});
  // The name fits the archive but the content has no diff header: the archive still lists the
  // diff, which then ends up in refused.
  Zip("QX222222.Z01", {{"QX222222.001", "no diff"}});
  // Unpacks without error yet holds no name that fits, which is a different problem from the
  // failing command that the next file provokes.
  Zip("QX333333.Z01", {{"OTHER.TXT", "no diff of the archive"}});
  WriteFile(dir_.Path("in/QX444444.Z01"), "no zip");
  // Taken after the last file is written, so a difference later can only come from the look
  // itself.
  const std::vector<std::string> in_before = testing::ListDirectory(settings_.InPath);

  IncomingDiffs incoming;
  (void)testing::ShownOnBoth([&] { incoming = LookAtIncoming(settings_, TrustedKeys{}); });
  // An empty archive name means the diff lies in INPATH itself, which is how .061 shows that the
  // loose copy won over the one in Z61.
  std::map<std::string, std::string> accepted;  // name -> its archive
  for (const WaitingDiff& diff : incoming.accepted) accepted[diff.name] = diff.archive;
  EXPECT_EQ(accepted,
            (std::map<std::string, std::string>{{"QX123456.061", ""}, {"QX123456.161", "QX123456.Z61"}}));
  ASSERT_EQ(incoming.refused.size(), 1u);
  EXPECT_EQ(incoming.refused[0].name, "QX222222.001");
  EXPECT_EQ(incoming.refused[0].archive, "QX222222.Z01");
  // Archives that failed are reported too, and the indexes below rely on the order of their names.
  ASSERT_EQ(incoming.archives.size(), 4u);
  EXPECT_EQ(incoming.archives[0].diffs, (std::vector<std::string>{"QX123456.061", "QX123456.161"}));
  EXPECT_EQ(incoming.archives[0].problem, "");
  EXPECT_EQ(incoming.archives[1].diffs, std::vector<std::string>{"QX222222.001"});
  // The unpacker's exit status was fine here; the next check compares only the start of the text,
  // leaving the status number open.
  EXPECT_EQ(incoming.archives[2].problem, "kann nicht entpackt werden: unzip -o -qq %A hinterließ kein Diff");
  EXPECT_THAT(incoming.archives[3].problem,
              StartsWith("kann nicht entpackt werden: unzip -o -qq %A endete mit Status "));

  EXPECT_EQ(testing::ListDirectory(settings_.InPath), in_before);
  EXPECT_TRUE(testing::ListDirectory(tmp_.path()).empty());
}

// With TRUST, --status checks the signatures as the update run does: an
// archive without a good one is not unpacked, a diff in INPATH has its own,
// whose list version must be the header's.
TEST_F(WaitingDiffsTest, SignaturesAreCheckedAsTheRunChecksThem) {
  // One step of the packed time is two seconds: t + 8 is 10:20:30 plus 16 seconds, the 10:20:46
  // expected below.
  const platform::PackedTime t = platform::PackDateTime({2025, 3, 1, 10, 20, 30});
  Zip("QX123456.Z61", {{"QX123456.061", Header("FILES.BBS", t, t + 2)}});
  Sign("QX123456.Z61", Comment("QX123456.Z61", 0, t + 2));
  // Left unsigned on purpose, so it has to wait and its diff must appear nowhere.
  Zip("QX123456.Z62", {{"QX123456.062", Header("FILES.BBS", t + 2, t + 4)}});
  WriteFile(In("QX123456.063"), Header("FILES.BBS", t + 4, t + 6));
  Sign("QX123456.063", Comment("QX123456.063", 0, t + 6));
  WriteFile(In("QX123456.064"), Header("FILES.BBS", t + 6, t + 8));
  // NTime agrees with the header but NSize is 1 instead of 0; this one difference is enough to
  // reject the signature.
  Sign("QX123456.064", Comment("QX123456.064", 1, t + 8));

  IncomingDiffs incoming;
  (void)testing::ShownOnBoth([&] { incoming = LookAtIncoming(settings_, trusted_); });
  ASSERT_EQ(incoming.archives.size(), 2u);
  EXPECT_EQ(incoming.archives[0].diffs, std::vector<std::string>{"QX123456.061"});
  // ASSERT rather than EXPECT, because the next line dereferences the signature.
  ASSERT_TRUE(incoming.archives[0].signature);
  EXPECT_EQ(SignatureStateText(*incoming.archives[0].signature), "Signatur QS123456.Z61 gut");
  EXPECT_EQ(incoming.archives[1].diffs, std::vector<std::string>{});
  EXPECT_EQ(incoming.archives[1].problem,
            "wartet auf seine Signatur QS123456.Z62, wird bis dahin nicht entpackt");
  std::map<std::string, std::string> states;
  // A diff from an archive carries no signature of its own and gets "-". The rejected .064 is
  // still listed in accepted, so its state must be read from the signature.
  for (const WaitingDiff& diff : incoming.accepted)
    states[diff.name] = diff.signature ? SignatureStateText(*diff.signature) : "-";
  EXPECT_EQ(states,
            (std::map<std::string, std::string>{
                {"QX123456.061", "-"},
                {"QX123456.063", "Signatur QS123456.063 gut"},
                {"QX123456.064",
                 "abgelehnt: Signatur QS123456.064 ist ungültig: sie gilt für NSize 1, NTime 01.03.2025 "
                 "10:20:46, der Diff hat NSize 0, NTime 01.03.2025 10:20:46"},
            }));
  EXPECT_TRUE(testing::ListDirectory(tmp_.path()).empty());
}

}  // namespace
}  // namespace kob::update
