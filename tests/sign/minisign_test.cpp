// kob and the minisign command read each other's keys and signatures: what
// a sysop checks by hand with minisign is what a receiver checks. Skipped
// where minisign is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sign/key_files.h"
#include "sign/key_pair.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"
#include "sign_fixture.h"
#include "test_util.h"

namespace kob::sign {
namespace {

using testing::HasSubstr, testing::ReadFile, testing::WriteFile;

// Single quotes keep the shell from touching blanks and other special characters. The text itself
// must not contain a single quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The two programs meet in file_ and signature_: one side writes the signature there and the other
// checks it. A later signature replaces the earlier one, so the order of calls within a test
// matters.
class MinisignTest : public SignFixture {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp at once, and gtest then does not run the test body.
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    // This makes 262161 bytes, the size given in comment_. The odd 17 keeps it from being a
    // multiple of a usual block size, and the pattern holds zero bytes and line ends, so the file
    // must be handled as binary.
    std::string binary(256 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 % 251);
    WriteFile(file_, binary);
  }

  // Runs minisign with `args`; its exit status, with what it wrote in *out.
  int Minisign(const std::string& args, std::string* out = nullptr) const {
    const std::string shown = dir_.Path("minisign.out");
    // With stdin at /dev/null a question such as one for a password meets the end of input instead
    // of stalling the test. The value of system() is a wait status, where an exit with 1 usually
    // shows as 256, so callers only compare it with 0.
    const int status = std::system(("minisign " + args + " >" + Quoted(shown) + " 2>&1 </dev/null").c_str());
    if (out != nullptr) *out = ReadFile(shown);
    return status;
  }

  // Signs file_ with kob and the secret key file at `secret_key_path`.
  std::string KobSignature(const std::string& secret_key_path) const {
    SecretKey key;
    EXPECT_EQ(ReadSecretKeyFile(secret_key_path, &key), "");
    std::string text;
    EXPECT_EQ(SignFile(key, file_, comment_, &text), platform::kOk);
    WriteFile(signature_, text);
    return text;
  }

  // Reads file_ and signature_ anew at each call, so it judges whatever was last written there.
  Verification KobVerdict(const std::string& public_key_path) const {
    PublicKey key;
    EXPECT_EQ(ReadPublicKeyFile(public_key_path, &key), "");
    return VerifyFile(key, file_, ReadFile(signature_));
  }

  // dir_ belongs to the base class and is built before these members, so they may use it in their
  // initializers.
  const std::string file_ = dir_.Path("QX123456.Z42");
  const std::string signature_ = dir_.Path("QS123456.Z42");
  const std::string comment_ =
      TrustedComment({"QX123456", "QX123456.Z42", 262161, platform::PackDateTime({2026, 12, 31, 10, 22, 4})});
};

TEST_F(MinisignTest, MinisignChecksWhatKobSignsWithTheKeysOfKeygen) {
  KeyPairFiles files;
  ASSERT_EQ(WriteKeyPair(dir_.path(), &files), "");
  KobSignature(files.secret_key);
  std::string out;
  const std::string check =
      "-V -m " + Quoted(file_) + " -x " + Quoted(signature_) + " -p " + Quoted(files.public_key);
  EXPECT_EQ(Minisign(check, &out), 0) << out;
  EXPECT_THAT(out, HasSubstr("Trusted comment: " + comment_ + "\n"));
  // substr(2) cuts off the leading "-V", so the command becomes "-V -H -m ...". With -H minisign
  // accepts only prehashed signatures.
  EXPECT_EQ(Minisign("-V -H" + check.substr(2)), 0) << "kob's signatures are prehashed";

  std::string changed = ReadFile(file_);
  // One flipped bit keeps the length, so only the contents can give the change away. signature_
  // still holds the signature of the old contents.
  changed[1000] ^= 0x20;
  WriteFile(file_, changed);
  EXPECT_NE(Minisign(check), 0) << "minisign refuses a changed file, as kob does";
  EXPECT_EQ(KobVerdict(files.public_key).verdict, Verdict::kBadSignature);
}

TEST_F(MinisignTest, KobChecksWhatMinisignSigns) {
  const std::string public_key = dir_.Path("m.pub");
  const std::string secret_key = dir_.Path("m.key");
  // -W makes a secret key without a password; minisign needs no input for it, and kob reads no
  // encrypted ones.
  ASSERT_EQ(Minisign("-G -W -p " + Quoted(public_key) + " -s " + Quoted(secret_key)), 0);
  // The first round makes minisign's default prehashed signature, the second the legacy form over
  // the file's own bytes. kob must accept both.
  for (const char* legacy : {"", " -l"}) {
    SCOPED_TRACE(legacy);
    std::string out;
    ASSERT_EQ(Minisign(std::string("-S") + legacy + " -s " + Quoted(secret_key) + " -m " + Quoted(file_) +
                           " -x " + Quoted(signature_) + " -t " + Quoted(comment_),
                       &out),
              0)
        << out;
    const Verification verification = KobVerdict(public_key);
    EXPECT_EQ(verification.verdict, Verdict::kGood) << verification.reason;
    EXPECT_EQ(verification.trusted_comment, comment_);
  }
}

TEST_F(MinisignTest, EachSignsWithTheOthersSecretKey) {
  // kob signs with a key of minisign -G -W.
  const std::string public_key = dir_.Path("m.pub");
  const std::string secret_key = dir_.Path("m.key");
  ASSERT_EQ(Minisign("-G -W -p " + Quoted(public_key) + " -s " + Quoted(secret_key)), 0);
  KobSignature(secret_key);
  std::string out;
  EXPECT_EQ(
      Minisign("-V -m " + Quoted(file_) + " -x " + Quoted(signature_) + " -p " + Quoted(public_key), &out), 0)
      << out;

  // minisign signs with a key of kob --keygen.
  testing::MakeDirectory(dir_.Path("kob"));
  KeyPairFiles files;
  ASSERT_EQ(WriteKeyPair(dir_.Path("kob"), &files), "");
  ASSERT_EQ(Minisign("-S -s " + Quoted(files.secret_key) + " -m " + Quoted(file_) + " -x " +
                         Quoted(signature_) + " -t " + Quoted(comment_),
                     &out),
            0)
      << out;
  const Verification verification = KobVerdict(files.public_key);
  EXPECT_EQ(verification.verdict, Verdict::kGood) << verification.reason;
  EXPECT_EQ(verification.trusted_comment, comment_);
  // signature_ now comes from kob's key, so minisign's public key must be told apart as another
  // key, not reported as a bad signature.
  EXPECT_EQ(KobVerdict(public_key).verdict, Verdict::kOtherKey);
}

}  // namespace
}  // namespace kob::sign
