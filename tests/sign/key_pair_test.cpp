/*
 * Checks what WriteKeyPair leaves in a directory, when it refuses to write, and the lines that
 * tell the user what to do with the new keys. Each test works in its own scratch directory and
 * compares listings, permission bits and messages. The written files are also read back with the
 * key file readers and used to sign and verify, so a pair counts as good only when its halves work
 * together.
 */
#include "sign/key_pair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sign/key_files.h"
#include "sign/signature.h"
#include "test_util.h"

namespace kob::sign {
namespace {

using testing::ListDirectory, testing::MakeDirectory, testing::ReadFile, testing::WriteFile;

class KeyPairTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
};

TEST_F(KeyPairTest, WritesASecretKeyForItsOwnerAloneAndAPublicKeyForAll) {
  const std::vector<std::string> both = {"kob.key", "kob.pub"};
  // The modes must not depend on the umask. Under 077 a plainly created public key would be closed
  // to others, and under 0 a plainly created secret key would be open to them.
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask);
    // to_string writes the mask in decimal, so the directories are keys18 for 022, keys63 for 077
    // and keys0 for 0. The comparison after the loop uses the first two names.
    const std::string dir = dir_.Path("keys" + std::to_string(mask));
    MakeDirectory(dir);
    const mode_t saved = umask(mask);
    KeyPairFiles files;
    const std::string problem = WriteKeyPair(dir, &files);
    // The umask belongs to the whole process, so it is put back before an ASSERT can leave the
    // test and pass it on to later ones.
    umask(saved);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(files.secret_key, dir + "/kob.key");
    EXPECT_EQ(files.public_key, dir + "/kob.pub");
    EXPECT_EQ(ListDirectory(dir), both) << "no temporary file is left";
    EXPECT_EQ(testing::PermissionBits(files.secret_key), 0600u);
    EXPECT_EQ(testing::PermissionBits(files.public_key), 0644u);

    SecretKey secret_key;
    PublicKey public_key;
    ASSERT_EQ(ReadSecretKeyFile(files.secret_key, &secret_key), "");
    ASSERT_EQ(ReadPublicKeyFile(files.public_key, &public_key), "");
    EXPECT_EQ(PublicKeyOf(secret_key), public_key);
    std::string signature;
    // The public key file serves as the file to sign merely because it is at hand.
    ASSERT_EQ(SignFile(secret_key, files.public_key, "c", &signature), platform::kOk);
    EXPECT_EQ(VerifyFile(public_key, files.public_key, signature).verdict, Verdict::kGood);
  }
  EXPECT_NE(ReadFile(dir_.Path("keys18/kob.pub")), ReadFile(dir_.Path("keys63/kob.pub")))
      << "a new key each time";
}

TEST_F(KeyPairTest, NothingIsEverWrittenOverAnExistingEntry) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // The symlink points nowhere, so a check that follows links would find the name free. The
  // directory shows that an entry need not be a file to be in the way.
  const Case cases[] = {
      {"kob.key", [](const std::string& path) { WriteFile(path, "an old key"); }},
      {"kob.pub", [](const std::string& path) { WriteFile(path, "an old key"); }},
      {"kob.key", [](const std::string& path) { ASSERT_EQ(symlink("nowhere", path.c_str()), 0); }},
      {"kob.pub", [](const std::string& path) { MakeDirectory(path); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = dir_.Path("keys" + std::to_string(n++));
    MakeDirectory(dir);
    const std::string taken = dir + "/" + c.name;
    SCOPED_TRACE(taken);
    c.make(taken);
    const std::vector<std::string> before = ListDirectory(dir);
    KeyPairFiles files;
    EXPECT_EQ(WriteKeyPair(dir, &files),
              taken + " existiert schon; kob --keygen schreibt nie über eine vorhandene Datei !");
    // The listing must be the same as before: when only kob.pub is taken, no kob.key may appear
    // either, nor a temporary file.
    EXPECT_EQ(ListDirectory(dir), before);
    EXPECT_EQ(files.secret_key, "");
    // Only the two cases that wrote a plain file have contents to compare; the link and the
    // directory are covered by the listing.
    if (platform::EntryKindOf(taken) == platform::EntryKind::kFile) {
      EXPECT_EQ(ReadFile(taken), "an old key");
    }
  }
}

TEST_F(KeyPairTest, TheLeftoversOfAStoppedRunAreReplaced) {
  // These are the temporary names of a run that stopped halfway. Unlike the final names they do
  // not block a new run, and they are gone once it is done.
  WriteFile(dir_.Path("kob.key.new"), "half a key");
  WriteFile(dir_.Path("kob.pub.new"), "");
  KeyPairFiles files;
  ASSERT_EQ(WriteKeyPair(dir_.path(), &files), "");
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"kob.key", "kob.pub"}));
  SecretKey key;
  EXPECT_EQ(ReadSecretKeyFile(files.secret_key, &key), "");
}

TEST_F(KeyPairTest, TheDirectoryIsNamedAsItIsWhetherItIsThereOrNot) {
  KeyPairFiles files;
  EXPECT_EQ(WriteKeyPair(dir_.Path("none"), &files),
            "Verzeichnis " + dir_.Path("none") + " für die Schlüssel existiert nicht !");
  // The closing slash is dropped from the path in the message.
  EXPECT_EQ(WriteKeyPair(dir_.Path("none/"), &files),
            "Verzeichnis " + dir_.Path("none") + " für die Schlüssel existiert nicht !");
  // A plain file in the directory's place counts as a directory that does not exist.
  WriteFile(dir_.Path("file"), "");
  EXPECT_EQ(WriteKeyPair(dir_.Path("file"), &files),
            "Verzeichnis " + dir_.Path("file") + " für die Schlüssel existiert nicht !");
  MakeDirectory(dir_.Path("keys"));
  // "keys/./" is shortened to "keys" before the file names are added, so the paths shown to the
  // user are tidy.
  ASSERT_EQ(WriteKeyPair(dir_.Path("keys/./"), &files), "");
  EXPECT_EQ(files.public_key, dir_.Path("keys/kob.pub"));
}

TEST_F(KeyPairTest, TheTrustLineNamesTheSeriesAndThePublicKey) {
  EXPECT_EQ(TrustLine("123456", "/etc/kob/kob.pub"), "TRUST=123456 /etc/kob/kob.pub");
  EXPECT_EQ(TrustLine("", "/etc/kob/kob.pub"), "TRUST=<ADRESSE> /etc/kob/kob.pub");
  const KeyPairFiles files{"/etc/kob/kob.key", "/etc/kob/kob.pub"};
  const std::vector<std::string> shown = {
      "Geheimer Schlüssel:     /etc/kob/kob.key (SIGNKEY= in der KOB.CFG des Senders)",
      "Öffentlicher Schlüssel: /etc/kob/kob.pub (für die Empfänger)",
      "Zeile für die KOB.CFG der Empfänger:",
      "TRUST=123456 /etc/kob/kob.pub",
  };
  EXPECT_EQ(KeyPairLines(files, "123456"), shown);
  // Without an address the TRUST line, at index 3, carries the placeholder, and one more line at
  // the end explains it.
  std::vector<std::string> placeholder = shown;
  placeholder[3] = "TRUST=<ADRESSE> /etc/kob/kob.pub";
  placeholder.push_back("<ADRESSE> ist die ADRESSE des Senders, 6 Zeichen.");
  EXPECT_EQ(KeyPairLines(files, ""), placeholder);
}

}  // namespace
}  // namespace kob::sign
