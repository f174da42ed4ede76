#include "make/signing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "make/make_job.h"
#include "make_job_fixture.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"
#include "test_util.h"

namespace kob::make {
namespace {

using testing::Exists, testing::HasSubstr, testing::ListDirectory, testing::ReadFile, testing::WriteFile;

const std::string kSignatureLine = "QS123456.061 Pendrak f\x81r    FILES.BBS   Tag: 061 (Signatur)";

class SigningTest : public MakeJobFixture {
 protected:
  SigningTest() {
    EXPECT_TRUE(sign::NewSecretKey(&secret_));
    key_ = &secret_;
  }

  // StageJob with the staged diff signed, as MAKE leaves a signed job right
  // after its journal.
  MakeJob StageSignedJob() {
    MakeJob job = StageJob("OLD\r\n");
    (void)testing::ShownBy([&] { SignJob(settings_, secret_, &job); });
    WriteJournal(settings_, job);
    return job;
  }

  // "" when out/QS123456.061 is a good signature of out/QX123456.061 with
  // `diff` in it, for its name and the job's list version; else why not.
  std::string PublishedSignatureFault(const std::string& diff = "the diff") const {
    if (ReadFile(Out("QX123456.061")) != diff) return "out/QX123456.061 is not " + diff;
    const sign::Verification verdict =
        sign::VerifyFile(sign::PublicKeyOf(secret_), Out("QX123456.061"), ReadFile(Out("QS123456.061")));
    if (verdict.verdict != sign::Verdict::kGood) return verdict.reason;
    // NSize: the size of the new kept copy, "new list".
    const std::string comment = sign::TrustedComment({"QX123456", "QX123456.061", 8, kTime});
    return verdict.trusted_comment == comment ? "" : "trusted comment " + verdict.trusted_comment;
  }

  // What a finished signed job leaves: both files in DIFFPATH, both lines
  // in FILES.BBS, the job gone.
  void ExpectFinished(const std::string& diff = "the diff") const {
    EXPECT_EQ(ListDirectory(dir_.Path("out")),
              (std::vector<std::string>{"FILES.BBS", "QS123456.061", "QX123456.061"}));
    EXPECT_EQ(PublishedSignatureFault(diff), "");
    EXPECT_EQ(Bbs(), "OLD\r\n" + kLine + "\r\n" + kSignatureLine + "\r\n");
    EXPECT_EQ(ReadFile(dir_.Path("prog/FILES.KOB")), "new list");
    EXPECT_FALSE(Exists(JobDir(settings_)));
  }

  // Starts the next case afresh.
  void Clear() const {
    for (const char* dir : {"out", "prog"}) {
      std::filesystem::remove_all(dir_.Path(dir));
      testing::MakeDirectory(dir_.Path(dir));
    }
  }

  sign::SecretKey secret_;
};

TEST_F(SigningTest, TheSignatureIsMadeInTheStagingDirectoryForTheNameAndListVersion) {
  MakeJob job = StageJob("");
  const std::string shown = testing::ShownBy([&] { SignJob(settings_, secret_, &job); });
  EXPECT_EQ(shown, "Signiere " + Out("QX123456.061") + "\n");
  EXPECT_EQ(job.signature_name, "QS123456.061");
  EXPECT_EQ(job.signature_inode, InodeOf(Out("~KOB-QX123456/QS123456.061")));
  EXPECT_EQ(ListDirectory(dir_.Path("out")), (std::vector<std::string>{"FILES.BBS", "~KOB-QX123456"}));
  ASSERT_EQ(std::rename(Out("~KOB-QX123456/QX123456.061").c_str(), Out("QX123456.061").c_str()), 0);
  ASSERT_EQ(std::rename(Out("~KOB-QX123456/QS123456.061").c_str(), Out("QS123456.061").c_str()), 0);
  EXPECT_EQ(PublishedSignatureFault(), "");

  // Without the list the diff was made from, its NSize is not known.
  testing::EraseIfExists(JobDir(settings_) + "/FILES.KOB");
  bool stopped = false;
  const testing::Shown stop = testing::ShownOnBoth([&] {
    try {
      SignJob(settings_, secret_, &job);
    } catch (const frame::OrderlyStop&) {
      stopped = true;
    }
  });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(stop.err, "Fehler: QS123456.061 kann nicht erstellt werden: " + JobDir(settings_) +
                          "/FILES.KOB fehlt oder ist verändert !\n");
}

// A run killed anywhere in the publication: the signature goes first, and
// the rerun publishes what is still staged.
TEST_F(SigningTest, ASignedJobIsFinishedWhereverTheRunStopped) {
  const struct {
    const char* what;
    std::vector<const char*> published;  // moved from the staging directory to DIFFPATH
  } cases[] = {
      {"both staged", {}},
      {"the signature published", {"QS123456.061"}},
      {"both published", {"QS123456.061", "QX123456.061"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StageSignedJob();
    for (const char* name : c.published) {
      ASSERT_EQ(std::rename(Out(std::string("~KOB-QX123456/") + name).c_str(), Out(name).c_str()), 0);
    }
    EXPECT_TRUE(Resume());
    ExpectFinished();
    Clear();
  }
}

// A signature that is not where the journal says (a cleaner took it, an
// older one of its name lies in DIFFPATH), a job begun without SIGNKEY, or
// a diff made again: signed before anything is published.
TEST_F(SigningTest, ASignatureThatIsMissingIsMadeAgainBeforeThePublication) {
  const struct {
    const char* what;
    std::function<void(MakeJob*)> lose;
    bool remade;
  } cases[] = {
      {"the staged signature removed",
       [&](MakeJob*) { testing::EraseIfExists(Out("~KOB-QX123456/QS123456.061")); }, false},
      {"the published signature removed",
       [&](MakeJob*) {
         for (const char* name : {"QS123456.061", "QX123456.061"}) {
           ASSERT_EQ(std::rename(Out(std::string("~KOB-QX123456/") + name).c_str(), Out(name).c_str()), 0);
         }
         std::filesystem::remove(Out("~KOB-QX123456"));
         testing::EraseIfExists(Out("QS123456.061"));
       },
       false},
      // There while the staged signature was: a file of its own, never its
      // inode.
      {"an older signature of its name in DIFFPATH",
       [&](MakeJob*) {
         WriteFile(Out("QS123456.061"), "the signature of a hundred days ago");
         testing::EraseIfExists(Out("~KOB-QX123456/QS123456.061"));
       },
       false},
      {"a job begun without SIGNKEY",
       [&](MakeJob* job) {
         testing::EraseIfExists(Out("~KOB-QX123456/QS123456.061"));
         job->signature_name.clear();
         job->signature_inode = 0;
         WriteJournal(settings_, *job);
       },
       false},
      {"the staging directory removed", [&](MakeJob*) { std::filesystem::remove_all(Out("~KOB-QX123456")); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeJob job = StageSignedJob();
    c.lose(&job);
    remakes_ = 0;
    testing::Shown shown;
    EXPECT_TRUE(Resume(&shown));
    EXPECT_EQ(remakes_, c.remade ? 1 : 0);
    if (!c.remade) {
      EXPECT_THAT(shown.out,
                  HasSubstr("QS123456.061 fehlt in " + Out("~KOB-QX123456") + ": signiere QX123456.061 neu"));
    }
    EXPECT_THAT(shown.out, HasSubstr("Signiere " + Out("QX123456.061")));
    ExpectFinished(c.remade ? "the diff again" : "the diff");
    Clear();
  }
}

// SIGNKEY taken out of KOB.CFG before the rerun: a staged signature is
// published as it is, but one that must be made again cannot be, and
// nothing is published without it.
TEST_F(SigningTest, WithoutSignKeyNothingIsPublishedWithoutItsSignature) {
  StageSignedJob();
  key_ = nullptr;
  EXPECT_TRUE(Resume());
  ExpectFinished();
  Clear();

  for (const bool remake : {false, true}) {
    SCOPED_TRACE(remake ? "the staging directory removed" : "the staged signature removed");
    StageSignedJob();
    if (remake) {
      std::filesystem::remove_all(Out("~KOB-QX123456"));
    } else {
      testing::EraseIfExists(Out("~KOB-QX123456/QS123456.061"));
    }
    const std::string journal = ReadFile(Journal());
    const std::string missing = remake ? "QX123456.061" : "QS123456.061";
    EXPECT_EQ(StopMessage(), "Fehler: " + missing + " fehlt in " + Out("~KOB-QX123456") + " und in " +
                                 dir_.Path("out") +
                                 " !\nOhne SIGNKEY kann QX123456.061 nicht neu signiert werden\n");
    EXPECT_EQ(remakes_, 0);
    EXPECT_EQ(ReadFile(Journal()), journal) << "the job stays";
    EXPECT_FALSE(Exists(Out("QX123456.061")));
    EXPECT_EQ(Bbs(), "OLD\r\n");
    Clear();
  }
}

// The produced file cannot be renamed once its signature was: the
// signature goes back beside it, so that a failed run leaves DIFFPATH as
// it was.
TEST_F(SigningTest, APublicationThatFailsTakesItsSignatureBack) {
  const MakeJob job = StageSignedJob();
  testing::MakeDirectory(Out("QX123456.061"));
  WriteFile(Out("QX123456.061/in the way"), "");
  EXPECT_NE(PublishProduced(job), platform::kOk);
  EXPECT_FALSE(Exists(Out("QS123456.061")));
  EXPECT_EQ(ListDirectory(Out("~KOB-QX123456")), (std::vector<std::string>{"QS123456.061", "QX123456.061"}));
}

}  // namespace
}  // namespace kob::make
