// MAKE with SIGNKEY, end to end: beside each published file its signature
// QS123456.<ext>, which minisign itself and kob's own check accept for that
// file and list version, with its FILES.BBS line and its name in AFTERMAKE;
// a receiver without TRUST passes it by; a key that cannot be used stops
// MAKE before anything is made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "sign/key_files.h"
#include "sign/key_pair.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"
#include "test_util.h"

namespace kob {
namespace {

using testing::Day, testing::Exists, testing::HasSubstr, testing::KobSetup, testing::ListDirectory,
    testing::MakeDirectory, testing::Not, testing::ReadFile, testing::RunResult, testing::Time,
    testing::WriteFile;

bool MinisignInstalled() { return std::system("command -v minisign >/dev/null 2>&1") == 0; }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class SignedMakeTest : public ::testing::Test {
 protected:
  SignedMakeTest() {
    testing::UseKobTimeZone();
    for (const char* dir : {"in", "lists", "out", "log", "keys"}) MakeDirectory(kob_.Path(dir));
    EXPECT_EQ(sign::WriteKeyPair(kob_.Path("keys"), &keys_), "");
  }

  void WriteConfig(bool zip, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> lines = {"FILESBBS", "AFTERMAKE=echo %NAME %SIG >> aftermake.log"};
    if (zip) lines.insert(lines.end(), {"PACKER=ZIP", "OS2PACKERZIP=zip -j -q %A %F"});
    // A SIGNKEY= of `extra` replaces the default's: a key set twice is
    // warned about.
    const bool own_key = std::any_of(extra.begin(), extra.end(),
                                     [](const std::string& line) { return line.starts_with("SIGNKEY="); });
    if (!own_key) lines.emplace_back("SIGNKEY=keys/kob.key");
    lines.insert(lines.end(), extra.begin(), extra.end());
    kob_.WriteConfig(testing::WithoutKeys(testing::SenderConfigLines("FILES.BBS"), {}, lines));
  }

  void SetList(int day, const std::string& bytes) const {
    WriteFile(kob_.Path("lists/FILES.BBS"), bytes);
    testing::SetFileTime(kob_.Path("lists/FILES.BBS"), Day(day));
  }

  // kob's verdict on out/<signature> for out/<published>.
  sign::Verification Verdict(const std::string& published, const std::string& signature) const {
    sign::PublicKey key;
    EXPECT_EQ(sign::ReadPublicKeyFile(keys_.public_key, &key), "");
    return sign::VerifyFile(key, kob_.Path("out/" + published), ReadFile(kob_.Path("out/" + signature)));
  }

  // minisign -V on out/<signature> for out/<published>: its exit status,
  // with what it wrote in *shown.
  int Minisign(const std::string& published, const std::string& signature, std::string* shown) const {
    const std::string out = kob_.Path("minisign.out");
    const int status = std::system(("minisign -V -m " + Quoted(kob_.Path("out/" + published)) + " -x " +
                                    Quoted(kob_.Path("out/" + signature)) + " -p " +
                                    Quoted(keys_.public_key) + " >" + Quoted(out) + " 2>&1 </dev/null")
                                       .c_str());
    *shown = ReadFile(out);
    return status;
  }

  KobSetup kob_;
  sign::KeyPairFiles keys_;
};

// Day 1 (a complete list) and day 2 (a change diff), unpacked and with ZIP.
TEST_F(SignedMakeTest, EachPublishedFileHasASignatureForItsNameAndListVersion) {
  for (const bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "ZIP" : "unpacked");
    WriteConfig(zip);
    std::string bbs;
    std::string after_make;
    std::vector<std::string> published;
    for (int day = 1; day <= 2; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      std::string list;
      for (int i = 0; i < 40 + day; ++i)
        list += "FILE" + std::to_string(i) + ".ZIP  day " + std::to_string(day * i) + "\r\n";
      SetList(day, list);
      const RunResult make = kob_.Run({"MAKE"});
      ASSERT_EQ(make.exit_code, 0) << make.out << make.err;
      const std::string ext = "0" + std::to_string(59 + day);
      const std::string produced = "QX123456." + (zip ? "Z" + ext.substr(1) : ext);
      const std::string signature = "QS123456." + (zip ? "Z" + ext.substr(1) : ext);
      EXPECT_THAT(make.out, HasSubstr("Signiere out/" + produced + "\n"));
      published.insert(published.end(), {signature, produced});
      std::vector<std::string> expected = {"FILES.BBS"};
      expected.insert(expected.end(), published.begin(), published.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(ListDirectory(kob_.Path("out")), expected);

      const sign::Verification verdict = Verdict(produced, signature);
      EXPECT_EQ(verdict.verdict, sign::Verdict::kGood) << verdict.reason;
      const std::string comment =
          sign::TrustedComment({"QX123456", produced, static_cast<std::int32_t>(list.size()), Time(day)});
      EXPECT_EQ(verdict.trusted_comment, comment);
      if (MinisignInstalled()) {
        std::string shown;
        EXPECT_EQ(Minisign(produced, signature, &shown), 0) << shown;
        EXPECT_THAT(shown, HasSubstr("Trusted comment: " + comment + "\n"));
      }

      // The diff's line as it always was, then the signature's.
      const std::string how = zip ? "ZIP" : "ungepackt";
      bbs += produced + " Pendrak f\x81r    FILES.BBS   Tag: " + ext + " (" + how + ")\r\n" + signature +
             " Pendrak f\x81r    FILES.BBS   Tag: " + ext + " (Signatur)\r\n";
      EXPECT_EQ(ReadFile(kob_.Path("out/FILES.BBS")), bbs);
      after_make += produced + " " + signature + "\n";
      EXPECT_EQ(ReadFile(kob_.Path("aftermake.log")), after_make);
    }
    // A signature moved to the other day's file is refused.
    const std::string first = zip ? "QX123456.Z60" : "QX123456.060";
    const std::string second_signature = zip ? "QS123456.Z61" : "QS123456.061";
    const sign::Verification moved = Verdict(first, second_signature);
    EXPECT_NE(moved.verdict, sign::Verdict::kGood);
    for (const std::string& name : ListDirectory(kob_.Path("out")))
      testing::EraseIfExists(kob_.Path("out/" + name));
    for (const char* name : {"prog/FILES.KOB", "prog/KOB.DAT", "aftermake.log"})
      testing::EraseIfExists(kob_.Path(name));
  }
}

// The receivers look for "QX*" names only: a signature in INPATH is no diff
// and no archive to them, the diff beside it applies, and the clean-up
// leaves the signature alone.
TEST_F(SignedMakeTest, AReceiverWithoutTrustPassesTheSignatureBy) {
  WriteConfig(true);
  const std::string list = testing::CrLfLines({"FILE1.ZIP  one", "FILE2.ZIP  two"});
  SetList(1, list);
  ASSERT_EQ(kob_.Run({"MAKE"}).exit_code, 0);
  KobSetup receiver;
  for (const char* dir : {"in", "lists", "log"}) MakeDirectory(receiver.Path(dir));
  receiver.WriteConfig(testing::ReceiverConfigLines());
  for (const char* name : {"QX123456.Z60", "QS123456.Z60"}) {
    std::rename(kob_.Path(std::string("out/") + name).c_str(),
                receiver.Path(std::string("in/") + name).c_str());
  }
  const RunResult update = receiver.Run();
  EXPECT_EQ(update.exit_code, 0) << update.out << update.err;
  EXPECT_EQ(update.err, "");
  EXPECT_THAT(update.out, Not(HasSubstr("QS123456")));
  EXPECT_EQ(ReadFile(receiver.Path("lists/FILES.BBS")), list);
  EXPECT_EQ(testing::FileTime(receiver.Path("lists/FILES.BBS")), Time(1));
  EXPECT_TRUE(Exists(receiver.Path("in/QS123456.Z60")));
}

// A secret key its group or others may read, or none at SIGNKEY's path:
// MAKE stops with what is wrong before anything is made, and --check names
// it.
TEST_F(SignedMakeTest, AKeyThatCannotBeUsedStopsMakeBeforeAnythingIsMade) {
  const struct {
    const char* what;
    mode_t mode;
    std::string key;
    std::string message;
  } cases[] = {
      {"readable by others", 0644, "keys/kob.key",
       "Geheimer Schlüssel keys/kob.key darf nur für seinen Besitzer zugänglich sein, hat aber Modus 0644 "
       "(chmod 600 keys/kob.key) !"},
      {"missing", 0600, "keys/other.key", "Schlüsseldatei keys/other.key fehlt !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(chmod(keys_.secret_key.c_str(), c.mode), 0);
    WriteConfig(true, {"SIGNKEY=" + c.key});
    SetList(1, testing::CrLfLines({"FILE1.ZIP  one"}));
    const RunResult make = kob_.Run({"MAKE"});
    EXPECT_EQ(make.exit_code, 1);
    EXPECT_EQ(make.err, "Fehler: " + c.message + "\nMAKE erstellt ohne den Schlüssel aus SIGNKEY nichts.\n");
    EXPECT_EQ(ListDirectory(kob_.Path("out")), std::vector<std::string>{});
    EXPECT_EQ(ListDirectory(kob_.ProgramDir()), (std::vector<std::string>{"KOB.CFG", "KOB.LCK", "kob"}));
    const RunResult check = kob_.Run({"--check"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_THAT(check.out, HasSubstr("SIGNKEY: " + c.message + "\n"));
  }
}

}  // namespace
}  // namespace kob
