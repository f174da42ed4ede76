// A receiving system (receiver_fixture.h) that trusts a key for the series
// QX123456, and signs files in INPATH as the sender does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "diff/diff_file.h"
#include "platform/error_number.h"
#include "receiver_fixture.h"
#include "sign/key_files.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"
#include "test_util.h"
#include "update/trusted_keys.h"

namespace kob::update {

class SignedReceiverFixture : public ReceiverFixture {
 protected:
  void SetUp() override {
    ReceiverFixture::SetUp();
    ASSERT_TRUE(sign::NewSecretKey(&key_));
    testing::WriteFile(dir_.Path("kob.pub"), sign::PublicKeyFileText(sign::PublicKeyOf(key_)));
    settings_.Trusts = {{"123456", dir_.Path("kob.pub")}};
    trusted_ = TrustedKeys::Load(settings_);
  }

  std::string In(const std::string& name) const { return dir_.Path("in/" + name); }

  // The trusted comment a sender writes for its published file `name`.
  static std::string Comment(const std::string& name, std::int32_t nsize, platform::PackedTime ntime) {
    return sign::TrustedComment({diff::SeriesPrefix(name), name, nsize, ntime});
  }

  // Signs in/<name> with `key` and `comment` into in/<signature> (its
  // signature's name when empty).
  void Sign(const std::string& name, const std::string& comment, const std::string& signature = "",
            const sign::SecretKey* key = nullptr) const {
    std::string text;
    ASSERT_EQ(sign::SignFile(key == nullptr ? key_ : *key, In(name), comment, &text), platform::kOk);
    testing::WriteFile(In(signature.empty() ? sign::SignatureFileName(name) : signature), text);
  }

  // Zips the members (name, bytes) into INPATH's `archive`.
  void Zip(const std::string& archive,
           const std::vector<std::pair<std::string, std::string>>& members) const {
    testing::ScopedTempDir scratch;
    std::string command = "zip -j -q " + dir_.Path("in/" + archive);
    for (const auto& [name, bytes] : members) {
      testing::WriteFile(scratch.Path(name), bytes);
      command += " " + scratch.Path(name);
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Makes the entry's time lie `days` days back.
  static void DaysBack(const std::string& path, int days) {
    namespace fs = std::filesystem;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
  }

  sign::SecretKey key_;
  TrustedKeys trusted_;
};

}  // namespace kob::update
