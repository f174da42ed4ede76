#include "update/trusted_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/config.h"
#include "sign/key_files.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::WriteFile;

// Each TRUST= line's key file is read once; the later line for a series
// counts, and a file that is missing or holds no public key is that
// series' problem, never a series without TRUST.
TEST(TrustedKeysTest, EachSeriesHasTheKeyOfItsLastLine) {
  testing::ScopedTempDir dir;
  sign::SecretKey secret;
  ASSERT_TRUE(sign::NewSecretKey(&secret));
  const sign::PublicKey key = sign::PublicKeyOf(secret);
  WriteFile(dir.Path("kob.pub"), sign::PublicKeyFileText(key));
  WriteFile(dir.Path("kob.key"), sign::SecretKeyFileText(secret));
  frame::Settings settings;
  settings.Trusts = {{"111111", dir.Path("missing.pub")},
                     {"111111", dir.Path("kob.pub")},
                     {"222222", dir.Path("kob.pub")},
                     {"333333", dir.Path("kob.key")},
                     {"444444", dir.Path("missing.pub")}};
  const TrustedKeys trusted = TrustedKeys::Load(settings);

  for (const char* name : {"QX111111.042", "QX222222.Z42", "qx222222.z42"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(trusted.Of(name), nullptr);
    ASSERT_TRUE(trusted.Of(name)->key);
    EXPECT_EQ(*trusted.Of(name)->key, key);
  }
  EXPECT_EQ(trusted.Of("QX555555.042"), nullptr);
  ASSERT_NE(trusted.Of("QX444444.042"), nullptr);
  EXPECT_FALSE(trusted.Of("QX444444.042")->key);
  EXPECT_EQ(
      trusted.Problems(),
      (std::vector<std::string>{
          "TRUST=333333: " + dir.Path("kob.key") +
              " ist kein öffentlicher Schlüssel im minisign-Format: die zweite Zeile ist kein Schlüssel "
              "dieser Art ! Dateien der Serie QX333333 bleiben liegen.",
          "TRUST=444444: Schlüsseldatei " + dir.Path("missing.pub") +
              " fehlt ! Dateien der Serie QX444444 bleiben liegen.",
      }));
  EXPECT_EQ(TrustedKeys::Load(frame::Settings{}).Of("QX111111.042"), nullptr);
}

}  // namespace
}  // namespace kob::update
