// What the signature tests share: a scratch directory with key files, files
// as minisign 0.11 wrote them, and legacy signatures made here with
// libsodium directly, as a second reading of the format.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sign/key_files.h"
#include "sign/minisign_format.h"
#include "test_util.h"

namespace kob::sign {

// Made by `minisign -G -W -p k.pub -s k.key`, then `minisign -S -s k.key
// -m f -t "my trusted"` (prehashed) and `minisign -S -l -s k.key -m f -t
// legacy`, for a file f of "hello\n".
inline const std::string kMinisignPublicKey =
    "untrusted comment: minisign public key 22187FBB86F7B12B\n"
    "RWQrsfeGu38YIqCSCon88E7garX2Td3x2PHqtnEriVweQDpD3QxHNbI4\n";
inline const std::string kMinisignSecretKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWQAAEIyAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAK7H3hrt/"
    "GCJnIX3y5EZvaH7pwpwJI0WUXsDNsi4W"
    "DdgidC9cMp6NsqCSCon88E7garX2Td3x2PHqtnEriVweQDpD3QxHNbI4AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n";
inline const std::string kMinisignSignedFile = "hello\n";
inline const std::string kMinisignSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQrsfeGu38YIjHZ3Yp7E3kw7/Nlq0xHOXI7m2qLcMc5K24F4Y0NiW7kR4rV7Ufo8GVhcT3D51hwLLWmrRCMOknKDJwKKvW9MQg=\n"
    "trusted comment: my trusted\n"
    "R7AAF3Gg8C38gd4setTvvOpeld1mObC/fEh9AxHne8u0npA22/rMGmAMrobdBqd4lFujKh6bLQ3f2XX402fgBw==\n";
inline const std::string kMinisignLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWQrsfeGu38YIhNclYjxdrCPm7/KfBUrpuWInJuEpz5zXxfk8sih9c9I7BEDJ0sv7Yy/JtifJ454RdUXtno2p5SPTO6olzJHhQg=\n"
    "trusted comment: legacy\n"
    "WTJTTLzbt4/0Ilsm4BY/AeMtvQ4oF1uRVx7NoNjWpTM6gezhATWcEc0u0mFQGikJaSxLU3FDpVKy7M1E+3E7AQ==\n";

// `text` with every LF made CR LF.
inline std::string WithCrLf(const std::string& text) {
  std::string written;
  for (const char c : text) written += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return written;
}

inline std::vector<std::uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string Base64Of(const std::vector<std::uint8_t>& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

// A legacy "Ed" signature of `content` (the file's bytes, signed as they
// are), built here from libsodium alone.
inline std::string LegacySignature(const SecretKey& key, std::string_view content, std::string_view comment) {
  std::vector<std::uint8_t> signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), key.key.data());
  std::vector<std::uint8_t> blob = BytesOf("Ed");
  blob.insert(blob.end(), key.id.begin(), key.id.end());
  blob.insert(blob.end(), signature.begin(), signature.end());
  std::vector<std::uint8_t> global_message = signature;
  global_message.insert(global_message.end(), comment.begin(), comment.end());
  std::vector<std::uint8_t> global(crypto_sign_BYTES);
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), key.key.data());
  return "untrusted comment: legacy\n" + Base64Of(blob) + "\ntrusted comment: " + std::string(comment) +
         "\n" + Base64Of(global) + "\n";
}

class SignFixture : public ::testing::Test {
 protected:
  SignFixture() { EXPECT_TRUE(NewSecretKey(&key_)); }

  // Writes a file with `mode`; returns its path.
  std::string WriteWithMode(const std::string& name, const std::string& text, mode_t mode) const {
    const std::string path = dir_.Path(name);
    testing::WriteFile(path, text);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  std::string WritePublicKey(const std::string& name, const PublicKey& key) const {
    return WriteWithMode(name, PublicKeyFileText(key), 0644);
  }

  testing::ScopedTempDir dir_;
  SecretKey key_;
};

}  // namespace kob::sign
