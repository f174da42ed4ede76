// kob --keygen: a new key pair for signing a sender's diffs, written into a
// directory in minisign's formats, and the TRUST line that its receivers
// put into their KOB.CFG.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kob::sign {

inline constexpr char kSecretKeyFileName[] = "kob.key";
inline constexpr char kPublicKeyFileName[] = "kob.pub";

// Stands in the TRUST line for the ADRESSE of an instance that has none.
inline constexpr char kAdressePlaceholder[] = "<ADRESSE>";

struct KeyPairFiles {
  std::string secret_key;  // dir/kob.key
  std::string public_key;  // dir/kob.pub
};

// Writes a new key pair into the existing directory `dir`: the secret key,
// unencrypted and readable by its owner alone (mode 0600), and the public
// key (mode 0644). Neither is ever written over an existing entry. Each is
// written beside its name, complete and on the disk, and then given its
// name, so that a run stopped at any moment leaves each key whole or
// missing; when the public key cannot be put in place, the new secret key
// is taken away again. Returns an empty text with *files set, or the German
// message of what failed.
std::string WriteKeyPair(const std::string& dir, KeyPairFiles* files);

// "TRUST=" + adresse + " " + public_key_path, with kAdressePlaceholder for
// an empty adresse.
std::string TrustLine(std::string_view adresse, std::string_view public_key_path);

// What --keygen shows when it wrote `files` for the series of `adresse`
// (empty when the instance has none): the two files and the TRUST line.
std::vector<std::string> KeyPairLines(const KeyPairFiles& files, std::string_view adresse);

}  // namespace kob::sign
