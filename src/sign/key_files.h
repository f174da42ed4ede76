// Signature keys and their files in minisign's formats (minisign_format.h):
// the public key a receiver trusts, and the secret key a sender signs with,
// unencrypted, so that MAKE can sign from cron without a password.
//
// The readers return an empty text when the key was read, otherwise one
// German line that names the file and says what is wrong with it, ready to
// be shown; they never end the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sign/minisign_format.h"

namespace kob::sign {

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, kPublicKeySize> key{};
  bool operator==(const PublicKey&) const = default;
};

// libsodium's Ed25519 secret key (the seed, then the public key) and its
// key id. Its bytes are wiped when it is destroyed.
struct SecretKey {
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();

  KeyId id{};
  std::array<std::uint8_t, kSecretKeySize> key{};
};

// The largest key file that is read; minisign's own are under 400 bytes.
inline constexpr std::size_t kMaxKeyFileSize = std::size_t{16} * 1024;

// A new key pair with a random key id. False when libsodium cannot start
// (no random source); *key is then unchanged.
[[nodiscard]] bool NewSecretKey(SecretKey* key);

PublicKey PublicKeyOf(const SecretKey& key);

// The texts of the two files. The secret key is written unencrypted, with
// its checksum.
std::string PublicKeyFileText(const PublicKey& key);
std::string SecretKeyFileText(const SecretKey& key);

// Reads the public key file at `path`.
std::string ReadPublicKeyFile(const std::string& path, PublicKey* key);

// Reads the secret key file at `path`. It is refused unless only its owner
// has any permission on it (the message shows its mode), when it is
// encrypted (the message says how to get an unencrypted one), and when its
// checksum, where one is written, or its public half does not fit its
// seed.
std::string ReadSecretKeyFile(const std::string& path, SecretKey* key);

}  // namespace kob::sign
