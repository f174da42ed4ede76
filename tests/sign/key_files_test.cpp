/*
 * Checks that key files read back as the keys they were written from, and that unfit files are
 * refused with the message the user gets to see. The fixture makes a new key_ for each test; a
 * test turns it into text, may damage the decoded key line through WithBlob, and puts the result
 * on disk with chosen permission bits. The readers answer with "" for success or a German reason,
 * and fill the key passed to them only as a result. Some tests therefore also look at that key
 * after a refusal, to see that the refused one was not handed out.
 */
#include "sign/key_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sign/minisign_format.h"
#include "sign_fixture.h"
#include "test_util.h"

namespace kob::sign {
namespace {

using testing::HasSubstr;

using Blob = std::vector<std::uint8_t>;

// A key file's text with its second line decoded, changed by `change` and
// encoded again.
std::string WithBlob(const std::string& text, const std::function<void(Blob*)>& change) {
  const std::size_t start = text.find('\n') + 1;
  const std::size_t end = text.find('\n', start);
  const std::string line = text.substr(start, end - start);
  // Base64 takes four characters for three bytes, so a buffer as long as the text has room to
  // spare; `size` then gives the real length to cut it to.
  Blob blob(line.size());
  std::size_t size = 0;
  // With no end pointer, libsodium fails unless the whole line was decoded, and with no ignore
  // list it skips no character. A stray CR or blank in the line would fail here.
  EXPECT_EQ(sodium_base642bin(blob.data(), blob.size(), line.data(), line.size(), nullptr, &size, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  blob.resize(size);
  change(&blob);
  return text.substr(0, start) + Base64Of(blob) + text.substr(end);
}

// Overwrites in place and never grows the blob, so `at` plus the length of `bytes` must lie within
// it. The length stays right, and a reader gets as far as the changed field.
void Set(Blob* blob, std::size_t at, std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), blob->begin() + at);
}

class KeyFilesTest : public SignFixture {};

TEST_F(KeyFilesTest, KeysReadBackAsTheyWereWritten) {
  for (const bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    auto text_of = [crlf](const std::string& text) { return crlf ? WithCrLf(text) : text; };
    const std::string public_path =
        WriteWithMode("kob.pub", text_of(PublicKeyFileText(PublicKeyOf(key_))), 0644);
    const std::string secret_path = WriteWithMode("kob.key", text_of(SecretKeyFileText(key_)), 0600);
    PublicKey public_key;
    SecretKey secret_key;
    EXPECT_EQ(ReadPublicKeyFile(public_path, &public_key), "");
    EXPECT_EQ(public_key, PublicKeyOf(key_));
    EXPECT_EQ(ReadSecretKeyFile(secret_path, &secret_key), "");
    EXPECT_EQ(secret_key.id, key_.id);
    EXPECT_EQ(secret_key.key, key_.key);
  }
  // The 34 characters are the 19 of "untrusted comment: " and the 15 of "kob public key ". What
  // follows them is left open here.
  EXPECT_EQ(PublicKeyFileText(PublicKeyOf(key_)).substr(0, 34), "untrusted comment: kob public key ");
}

TEST_F(KeyFilesTest, MinisignsUnencryptedKeyPairIsRead) {
  const std::string public_path = WriteWithMode("minisign.pub", kMinisignPublicKey, 0644);
  const std::string secret_path = WriteWithMode("minisign.key", kMinisignSecretKey, 0600);
  PublicKey public_key;
  SecretKey secret_key;
  EXPECT_EQ(ReadPublicKeyFile(public_path, &public_key), "");
  EXPECT_EQ(KeyIdText(public_key.id), "22187FBB86F7B12B");
  // Its checksum is zero, as minisign 0.11 writes it for -W.
  EXPECT_EQ(ReadSecretKeyFile(secret_path, &secret_key), "");
  // The public key worked out from the secret file equals the one read from the public file, so
  // the two files are shown to be one pair.
  EXPECT_EQ(PublicKeyOf(secret_key), public_key);
}

TEST_F(KeyFilesTest, ASecretKeyThatOthersMayReachIsRefusedWithItsMode) {
  const std::string text = SecretKeyFileText(key_);
  // None of these modes has a bit for group or others. What the owner may do is not judged: read
  // only and even execute are accepted.
  for (const mode_t mode : {0600, 0400, 0700}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    SecretKey read;
    EXPECT_EQ(ReadSecretKeyFile(WriteWithMode("kob.key", text, mode), &read), "");
  }
  // Each of these has at least one bit of 077, and a single one is enough: 0610 only lets the
  // group execute, 0602 only lets others write.
  for (const mode_t mode : {0644, 0640, 0604, 0602, 0610, 0601, 0660}) {
    char mode_text[8];
    // Four octal digits with a leading zero, as the message shows them: mode 0640 gives "0640".
    std::snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(mode));
    SCOPED_TRACE(mode_text);
    const std::string path = WriteWithMode("kob.key", text, mode);
    SecretKey read;
    EXPECT_EQ(ReadSecretKeyFile(path, &read),
              "Geheimer Schlüssel " + path +
                  " darf nur für seinen Besitzer zugänglich sein, hat aber Modus " + mode_text +
                  " (chmod 600 " + path + ") !");
    EXPECT_NE(read.key, key_.key);
  }
}

TEST_F(KeyFilesTest, AnEncryptedSecretKeySaysHowToGetAnUnencryptedOne) {
  // Nothing is really encrypted here. Only the two bytes that name the kdf are changed, so the
  // marker alone must lead to this message.
  const std::string path = WriteWithMode(
      "enc.key", WithBlob(SecretKeyFileText(key_), [](Blob* b) { Set(b, kKdfAt, "Sc"); }), 0600);
  SecretKey read;
  EXPECT_EQ(
      ReadSecretKeyFile(path, &read),
      "Geheimer Schlüssel " + path +
          " ist mit einem Passwort verschlüsselt; KOB braucht einen unverschlüsselten: kob --keygen oder "
          "minisign -G -W machen einen (minisign -C -W entfernt das Passwort) !");
}

TEST_F(KeyFilesTest, DamagedOrForeignSecretKeysAreRefusedWithTheReason) {
  const std::string good = SecretKeyFileText(key_);
  // The checksum is the last field, so filling up to the end clears just that. A key with a zero
  // checksum is still read, as the "no checksum" case shows, and damage to it has to be noticed in
  // another way.
  auto zero_checksum = [](Blob* b) { std::fill(b->begin() + kChecksumAt, b->end(), 0); };
  struct Case {
    const char* what;
    std::string text;
    std::string reason;  // "" for a key that is read
  };
  // The first cases change one field each and expect the reason that belongs to it. "cut" drops
  // the LF and four base64 characters, which leaves too few bytes for a secret key. "too large"
  // adds as many LFs as the limit allows in all, so the file is over it however long the key text
  // is.
  const Case cases[] = {
      {"unknown kdf", WithBlob(good, [](Blob* b) { Set(b, kKdfAt, "Xy"); }),
       "unbekannte Verschlüsselung \"Xy\""},
      {"unknown checksum", WithBlob(good, [](Blob* b) { Set(b, kChecksumAlgorithmAt, "B3"); }),
       "unbekannte Prüfsumme \"B3\""},
      {"unknown algorithm", WithBlob(good, [](Blob* b) { Set(b, 0, "EX"); }),
       "Verfahren \"EX\" statt \"Ed\""},
      {"checksum changed", WithBlob(good, [](Blob* b) { (*b)[kChecksumAt + 5] ^= 1; }),
       "Prüfsumme stimmt nicht"},
      {"key changed", WithBlob(good, [](Blob* b) { (*b)[kSecretKeyAt + 3] ^= 1; }), "Prüfsumme stimmt nicht"},
      {"no checksum", WithBlob(good, zero_checksum), ""},
      {"no checksum, public half changed",
       WithBlob(good,
                [&](Blob* b) {
                  // Without a checksum only the comparison of the two halves is left. An Ed25519
                  // secret key is 32 bytes of seed followed by 32 bytes of public key, so offset
                  // 40 is byte 8 of the public half.
                  zero_checksum(b);
                  (*b)[kSecretKeyAt + 40] ^= 1;
                }),
       "öffentlicher Teil paßt nicht"},
      {"no checksum, seed changed",
       WithBlob(good,
                [&](Blob* b) {
                  // Offset 0 lies in the seed. A changed seed yields another public key, which no
                  // longer matches the stored half.
                  zero_checksum(b);
                  (*b)[kSecretKeyAt] ^= 1;
                }),
       "öffentlicher Teil paßt nicht"},
      {"one line", good.substr(0, good.find('\n') + 1), "die Zeile mit dem Schlüssel fehlt"},
      {"cut", good.substr(0, good.size() - 5) + "\n", "kein Schlüssel dieser Art"},
      {"a public key", PublicKeyFileText(PublicKeyOf(key_)), "kein Schlüssel dieser Art"},
      {"too large", good + std::string(kMaxKeyFileSize, '\n'), "zu groß"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteWithMode("kob.key", c.text, 0600);
    SecretKey read;
    const std::string problem = ReadSecretKeyFile(path, &read);
    if (c.reason.empty()) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(read.key, key_.key);
    } else {
      EXPECT_THAT(problem, HasSubstr(path));
      EXPECT_THAT(problem, HasSubstr(c.reason));
      // In the "checksum changed" case the key bytes in the file are intact, so a reader that
      // filled the key before checking would fail here.
      EXPECT_NE(read.key, key_.key);
    }
  }
}

TEST_F(KeyFilesTest, WhatIsNoPublicKeyIsRefusedWithTheReason) {
  const std::string good = PublicKeyFileText(PublicKeyOf(key_));
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  // A secret key and a signature are refused as another kind of blob, not for their algorithm,
  // although the signature starts with "ED". The length is thus judged first, and the algorithm is
  // named only for a blob of the right size, as in the last case.
  const Case cases[] = {
      {"empty", "", "die Zeile mit dem Schlüssel fehlt"},
      {"the key alone", good.substr(good.find('\n') + 1), "die Zeile mit dem Schlüssel fehlt"},
      {"a secret key", SecretKeyFileText(key_), "die zweite Zeile ist kein Schlüssel dieser Art"},
      {"a signature", kMinisignSignature, "die zweite Zeile ist kein Schlüssel dieser Art"},
      {"unknown algorithm", WithBlob(good, [](Blob* b) { Set(b, 0, "XY"); }),
       "Verfahren \"XY\" statt \"Ed\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WriteWithMode("kob.pub", c.text, 0644);
    PublicKey read;
    EXPECT_EQ(ReadPublicKeyFile(path, &read),
              path + " ist kein öffentlicher Schlüssel im minisign-Format: " + c.reason + " !");
  }
}

TEST_F(KeyFilesTest, AKeyFileThatCannotBeReadIsNamed) {
  testing::MakeDirectory(dir_.Path("dir"));
  PublicKey public_key;
  SecretKey secret_key;
  EXPECT_EQ(ReadPublicKeyFile(dir_.Path("none.pub"), &public_key),
            "Schlüsseldatei " + dir_.Path("none.pub") + " fehlt !");
  // A missing directory on the way gives the same message as a missing file.
  EXPECT_EQ(ReadSecretKeyFile(dir_.Path("none/kob.key"), &secret_key),
            "Schlüsseldatei " + dir_.Path("none/kob.key") + " fehlt !");
  // A directory is there but cannot be read as a file, so it is reported as a failed read with the
  // system's reason, not as missing.
  EXPECT_EQ(ReadSecretKeyFile(dir_.Path("dir"), &secret_key),
            "Kann Schlüsseldatei " + dir_.Path("dir") + " nicht lesen: Zugriff auf Datei verweigert !");
}

}  // namespace
}  // namespace kob::sign
