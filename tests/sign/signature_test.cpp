/*
 * Checks signing and verifying of files, and how each kind of failure is reported. SignFile turns
 * a file, a key and a trusted comment into a signature text; the tests damage that text or the
 * file and compare the verdict, reason and trusted comment VerifyFile gives. The layout is also
 * taken apart with libsodium alone, so an error shared by SignFile and VerifyFile would still
 * show. Signatures made by minisign and legacy ones serve as outside samples.
 */
#include "sign/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/error_number.h"
#include "platform/file.h"
#include "sign/key_files.h"
#include "sign/minisign_format.h"
#include "sign/trusted_comment.h"
#include "sign_fixture.h"
#include "test_util.h"

namespace kob::sign {
namespace {

using testing::WriteFile;

// The n-th line (from 0) of a signature text.
std::string Line(const std::string& text, int n) {
  // Each step goes just past the next LF, so the line asked for must exist: a failed find gives
  // npos, and adding 1 wraps round to the start of the text.
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  // If the last line has no LF, the length becomes huge and substr stops at the end of the text.
  return text.substr(start, text.find('\n', start) - start);
}

// The n-th line (from 0) of a signature text, decoded.
std::vector<std::uint8_t> DecodedLine(const std::string& text, int n) {
  const std::string line = Line(text, n);
  std::vector<std::uint8_t> bytes(line.size());
  std::size_t size = 0;
  // Without an end pointer the call fails unless the whole line is base64, so the count in `size`
  // covers all of it.
  EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &size, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(size);
  return bytes;
}

// `text` with its n-th line (from 0) replaced.
std::string WithLine(const std::string& text, int n, const std::string& line) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  // The rest starts at the old line's own LF, so `line` is passed without one. The replaced line
  // must end in an LF, or substr throws.
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

class SignatureTest : public SignFixture {
 protected:
  // The size of 1234 in this comment fits none of the files signed with it here. Signing and
  // verifying treat the comment as plain text and do not compare it with the file.
  const std::string comment_ =
      TrustedComment({"QX123456", "QX123456.Z42", 1234, platform::PackDateTime({2026, 12, 31, 10, 22, 4})});
};

TEST_F(SignatureTest, ASignatureIsThePrehashedFormOverTheWholeFile) {
  // More than one read block, and not a multiple of it.
  std::string content;
  // The running number makes the lines differ, so blocks that were skipped, repeated or read out
  // of order would change the hash.
  for (int i = 0; content.size() < 200 * 1000; ++i) content += "line " + std::to_string(i) + "\r\n";
  const std::string path = dir_.Path("QX123456.Z42");
  WriteFile(path, content);
  std::string text;
  ASSERT_EQ(SignFile(key_, path, comment_, &text), platform::kOk);

  // Read here with libsodium alone: "ED", the key id, the signature of
  // BLAKE2b-512 of the file; the global signature over it and the comment.
  EXPECT_EQ(Line(text, 0), "untrusted comment: signature from kob secret key " + KeyIdText(key_.id));
  EXPECT_EQ(Line(text, 2), "trusted comment: " + comment_);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_TRUE(text.ends_with("\n"));
  const std::vector<std::uint8_t> blob = DecodedLine(text, 1);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  ASSERT_EQ(blob.size(), 74u);
  // The capital D marks the prehashed form; a legacy signature has "Ed".
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 2), "ED");
  EXPECT_TRUE(std::equal(key_.id.begin(), key_.id.end(), blob.begin() + 2));
  std::vector<std::uint8_t> hash(64);
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(content.data()),
                     content.size(), nullptr, 0);
  const PublicKey public_key = PublicKeyOf(key_);
  // The signature starts at offset 10, after the algorithm and the id. The message it signs is the
  // 64-byte hash, not the file's contents.
  EXPECT_EQ(crypto_sign_verify_detached(blob.data() + 10, hash.data(), hash.size(), public_key.key.data()),
            0);
  // The global signature covers the 64 signature bytes and then the comment's text alone, without
  // "trusted comment: " and without a line end. That is what ties the comment to this file.
  std::vector<std::uint8_t> global_message(blob.begin() + 10, blob.end());
  global_message.insert(global_message.end(), comment_.begin(), comment_.end());
  const std::vector<std::uint8_t> global = DecodedLine(text, 3);
  ASSERT_EQ(global.size(), 64u);
  EXPECT_EQ(crypto_sign_verify_detached(global.data(), global_message.data(), global_message.size(),
                                        public_key.key.data()),
            0);

  const Verification verification = VerifyFile(public_key, path, text);
  EXPECT_EQ(verification.verdict, Verdict::kGood) << verification.reason;
  EXPECT_EQ(verification.trusted_comment, comment_);
}

TEST_F(SignatureTest, OnlyTheSignedFileWithItsCommentAndKeyIsGood) {
  const std::string content = "QX123456 body\r\n";
  const std::string path = dir_.Path("QX123456.Z42");
  WriteFile(path, content);
  std::string signed_text;
  ASSERT_EQ(SignFile(key_, path, comment_, &signed_text), platform::kOk);
  SecretKey other;
  ASSERT_TRUE(NewSecretKey(&other));
  SecretKey other_with_this_id = other;  // a forger who copies the key id
  // With the id copied, the comparison of ids no longer gives the other key away, and only the
  // signatures can.
  other_with_this_id.id = key_.id;
  std::string by_other;
  ASSERT_EQ(SignFile(other_with_this_id, path, comment_, &by_other), platform::kOk);

  std::string changed_content = content;
  // This turns the '2' at index 3 into a '3', so the length stays the same.
  changed_content[3] ^= 0x01;
  struct Case {
    const char* what;
    std::string content;
    std::string signature;
    PublicKey key;
    Verdict verdict;
  };
  const PublicKey key = PublicKeyOf(key_);
  // The verdicts show the order of the checks. A foreign id is reported as another key before a
  // signature counts. The forged text fails both signatures and is reported for the global one, so
  // that is checked before the file's; a changed file leaves the global one valid and gives
  // kBadSignature. The untrusted comment is covered by neither, so changing it does no harm.
  const Case cases[] = {
      {"as signed", content, signed_text, key, Verdict::kGood},
      {"lines ended by CR LF", content, WithCrLf(signed_text), key, Verdict::kGood},
      {"a changed byte", changed_content, signed_text, key, Verdict::kBadSignature},
      {"a byte more", content + "x", signed_text, key, Verdict::kBadSignature},
      {"checked with another key", content, signed_text, PublicKeyOf(other), Verdict::kOtherKey},
      {"another key with this key's id", content, by_other, key, Verdict::kBadGlobalSignature},
      {"another trusted comment", content, WithLine(signed_text, 2, "trusted comment: " + comment_ + "0"),
       key, Verdict::kBadGlobalSignature},
      {"another untrusted comment", content, WithLine(signed_text, 0, "untrusted comment: anything"), key,
       Verdict::kGood},
      {"a legacy signature", content, LegacySignature(key_, content, comment_), key, Verdict::kGood},
      {"a legacy signature, a changed byte", changed_content, LegacySignature(key_, content, comment_), key,
       Verdict::kBadSignature},
      {"a legacy signature of another comment", content,
       WithLine(LegacySignature(key_, content, comment_), 2, "trusted comment: x"), key,
       Verdict::kBadGlobalSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, c.content);
    const Verification verification = VerifyFile(c.key, path, c.signature);
    EXPECT_EQ(verification.verdict, c.verdict) << verification.reason;
    // The trusted comment is handed out only with a good verdict, so a caller cannot show one that
    // was not verified.
    EXPECT_EQ(verification.trusted_comment, c.verdict == Verdict::kGood ? comment_ : "");
    EXPECT_EQ(verification.reason.empty(), c.verdict == Verdict::kGood) << verification.reason;

    // The same on the open file, whatever its position: read from its start
    // and left there.
    platform::File file;
    ASSERT_EQ(platform::File::OpenExisting(path, platform::OpenMode::kRead, &file), platform::kOk);
    // The file is left at offset 5 on purpose. A check that started from there would miss the
    // first bytes and refuse even the good cases.
    ASSERT_EQ(file.Seek(5), platform::kOk);
    const Verification open_verification = VerifyFile(c.key, &file, c.signature);
    EXPECT_EQ(open_verification.verdict, c.verdict) << open_verification.reason;
    EXPECT_EQ(open_verification.reason, verification.reason);
    std::string start(4, '\0');
    std::size_t got = 0;
    // Reading on without a seek shows where VerifyFile left the position: the next four bytes must
    // be the first four of the file.
    ASSERT_EQ(file.Read(start.data(), start.size(), &got), platform::kOk);
    EXPECT_EQ(start, c.content.substr(0, 4));
  }
}

TEST_F(SignatureTest, ACutOrBrokenSignatureIsMalformed) {
  const std::string path = dir_.Path("QX123456.042");
  WriteFile(path, "body");
  std::string text;
  ASSERT_EQ(SignFile(key_, path, comment_, &text), platform::kOk);
  const PublicKey key = PublicKeyOf(key_);
  // Only the last LF may go.
  for (std::size_t size = 0; size + 1 < text.size(); ++size) {
    SCOPED_TRACE(size);
    // A cut text must count as malformed at any length, even when only part of the last base64
    // line is gone, and not as a bad signature.
    EXPECT_EQ(VerifyFile(key, path, text.substr(0, size)).verdict, Verdict::kMalformed);
  }
  EXPECT_EQ(VerifyFile(key, path, text.substr(0, text.size() - 1)).verdict, Verdict::kGood);

  std::vector<std::uint8_t> blob = DecodedLine(text, 1);
  // The algorithm becomes "EX" while the length stays right, so the refusal is for the algorithm
  // and not for the size.
  blob[1] = 'X';
  struct Case {
    std::string text;
    std::string reason;
  };
  // Each case damages one line and expects the reason that names it. "AAAA" is valid base64 but
  // only three bytes long, so the global signature fails on its length. The last case adds enough
  // blanks to pass the size limit whatever the length of the signature itself.
  const Case cases[] = {
      {WithLine(text, 0, "comment: x"), "die erste Zeile ist kein \"untrusted comment\""},
      {WithLine(text, 1, Base64Of(blob)), "unbekanntes Signaturverfahren"},
      {WithLine(text, 1, Base64Of(blob) + " "), "die zweite Zeile ist keine Signatur"},
      {WithLine(text, 2, "trusted: x"), "die dritte Zeile ist kein \"trusted comment\""},
      {WithLine(text, 3, "AAAA"), "die vierte Zeile ist keine globale Signatur"},
      {text + std::string(kMaxSignatureFileSize, ' '), "zu lang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Verification verification = VerifyFile(key, path, c.text);
    EXPECT_EQ(verification.verdict, Verdict::kMalformed);
    EXPECT_EQ(verification.reason, "keine Signatur im minisign-Format: " + c.reason);
  }
}

TEST_F(SignatureTest, MinisignsOwnSignaturesAreChecked) {
  WriteFile(dir_.Path("f"), kMinisignSignedFile);
  WriteFile(dir_.Path("minisign.pub"), kMinisignPublicKey);
  PublicKey key;
  ASSERT_EQ(ReadPublicKeyFile(dir_.Path("minisign.pub"), &key), "");
  // The first text is prehashed and the second legacy; both were made with the same key, so one
  // public key serves for both.
  for (const auto& [text, comment] :
       {std::pair{kMinisignSignature, "my trusted"}, std::pair{kMinisignLegacySignature, "legacy"}}) {
    SCOPED_TRACE(comment);
    const Verification verification = VerifyFile(key, dir_.Path("f"), text);
    EXPECT_EQ(verification.verdict, Verdict::kGood) << verification.reason;
    EXPECT_EQ(verification.trusted_comment, comment);
  }
  // The reason names the id in the signature first and then that of the key it was checked with.
  EXPECT_EQ(VerifyFile(PublicKeyOf(key_), dir_.Path("f"), kMinisignSignature).reason,
            "mit einem anderen Schlüssel signiert: 22187FBB86F7B12B statt " + KeyIdText(key_.id));
}

TEST_F(SignatureTest, AFileThatCannotBeReadIsNoSignedFile) {
  std::string text = "left as it was";
  EXPECT_EQ(SignFile(key_, dir_.Path("missing"), comment_, &text), platform::kFileNotFound);
  // A failed signing empties the text, so an old signature cannot be taken for the result.
  EXPECT_EQ(text, "");
  WriteFile(dir_.Path("f"), "x");
  ASSERT_EQ(SignFile(key_, dir_.Path("f"), comment_, &text), platform::kOk);
  const Verification verification = VerifyFile(PublicKeyOf(key_), dir_.Path("missing"), text);
  EXPECT_EQ(verification.verdict, Verdict::kUnreadable);
  EXPECT_EQ(verification.error, platform::kFileNotFound);
  // A directory is reported as access denied, which keeps it apart from a missing file.
  EXPECT_EQ(VerifyFile(PublicKeyOf(key_), dir_.path(), text).error, platform::kAccessDenied);
  // The comment has to fit on one line of the signature text, so an LF, a CR or a NUL in it is
  // refused. The explicit length of 6 is needed because a string built from the literal alone
  // would stop before its NUL.
  for (const std::string& comment :
       {std::string("two\nlines"), std::string("a CR\r"), std::string("a NUL\0", 6)}) {
    SCOPED_TRACE(comment);
    EXPECT_EQ(SignFile(key_, dir_.Path("f"), comment, &text), platform::kRangeError);
  }
}

TEST_F(SignatureTest, ASignatureFileIsReadUpToOneByteMoreThanASignatureMayHave) {
  std::string text;
  EXPECT_EQ(ReadSignatureFile(dir_.Path("QS123456.Z42"), &text), platform::kFileNotFound);
  WriteFile(dir_.Path("QS123456.Z42"), kMinisignSignature);
  ASSERT_EQ(ReadSignatureFile(dir_.Path("QS123456.Z42"), &text), platform::kOk);
  EXPECT_EQ(text, kMinisignSignature);
  WriteFile(dir_.Path("QS123456.Z42"), std::string(3 * kMaxSignatureFileSize, 'x'));
  ASSERT_EQ(ReadSignatureFile(dir_.Path("QS123456.Z42"), &text), platform::kOk);
  // The one byte beyond the limit lets VerifyFile see that the text is too long, without the whole
  // of an oversized file being read into memory. Reading such a file is therefore no error in
  // itself.
  EXPECT_EQ(text.size(), kMaxSignatureFileSize + 1);
}

}  // namespace
}  // namespace kob::sign
