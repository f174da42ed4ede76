// The key and signature files, in minisign's formats, so that a sysop can
// make keys and check a published file with minisign itself. This header is
// the one definition of their bytes; the readers and writers of key_files.h
// and signature.h share it.
//
// Each file is lines of text, ended by LF (a CR before it is passed over);
// text after the lines below is ignored. A base64 line is standard base64
// with padding and nothing else, and decodes to exactly the bytes shown.
// Integers are little-endian.
//
// Public key:
//   "untrusted comment: " text
//   base64("Ed" | key id (8) | Ed25519 public key (32))
//
// Secret key:
//   "untrusted comment: " text
//   base64("Ed" | kdf (2) | "B2" | kdf salt (32) | kdf opslimit (8) |
//          kdf memlimit (8) | key id (8) | Ed25519 secret key (64) |
//          checksum (32))
//   kdf "\0\0": unencrypted, salt and limits zero (minisign -G -W);
//   kdf "Sc": the last 104 bytes are encrypted with a key derived from a
//   password by scrypt. The secret key is libsodium's: the 32-byte seed,
//   then the public key. The checksum is BLAKE2b-256 of "Ed" | key id |
//   secret key; minisign 0.11 writes 32 zero bytes there for an
//   unencrypted key.
//
// Signature:
//   "untrusted comment: " text
//   base64(algorithm (2) | key id (8) | Ed25519 signature (64))
//   "trusted comment: " trusted comment
//   base64(global signature (64))
//   algorithm "ED" signs BLAKE2b-512 of the file (minisign's default since
//   0.8), legacy "Ed" the file's bytes themselves. The global signature
//   signs the 64 signature bytes followed by the trusted comment, so that
//   the comment cannot be changed without the secret key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kob::sign {

inline constexpr std::size_t kAlgorithmSize = 2;
inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSecretKeySize = 64;
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kChecksumSize = 32;
inline constexpr std::size_t kPrehashSize = 64;  // BLAKE2b-512

inline constexpr std::string_view kAlgorithmEd = "Ed";         // keys; legacy signatures
inline constexpr std::string_view kAlgorithmPrehashed = "ED";  // signatures over BLAKE2b-512
inline constexpr std::string_view kKdfNone{"\0\0", 2};
inline constexpr std::string_view kKdfScrypt = "Sc";
inline constexpr std::string_view kChecksumBlake2b = "B2";

inline constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The decoded second line of a public key file.
inline constexpr std::size_t kPublicKeyBlobSize = kAlgorithmSize + kKeyIdSize + kPublicKeySize;  // 42

// The decoded second line of a secret key file, and where its parts are.
inline constexpr std::size_t kKdfAt = 2;
inline constexpr std::size_t kChecksumAlgorithmAt = 4;
inline constexpr std::size_t kSecretKeyIdAt = 54;  // after salt (32) and limits (2 x 8)
inline constexpr std::size_t kSecretKeyAt = kSecretKeyIdAt + kKeyIdSize;
inline constexpr std::size_t kChecksumAt = kSecretKeyAt + kSecretKeySize;
inline constexpr std::size_t kSecretKeyBlobSize = kChecksumAt + kChecksumSize;  // 158

// The decoded second line of a signature file.
inline constexpr std::size_t kSignatureBlobSize = kAlgorithmSize + kKeyIdSize + kSignatureSize;  // 74

using KeyId = std::array<std::uint8_t, kKeyIdSize>;

// The key id as minisign shows it: the 8 bytes read as a little-endian
// number, in 16 capital hexadecimal digits.
std::string KeyIdText(const KeyId& id);

// Standard base64 with padding.
std::string Base64(std::span<const std::uint8_t> bytes);

// Decodes `text`, which must be standard base64 of exactly out.size()
// bytes and nothing else; false otherwise (then *out is unspecified).
[[nodiscard]] bool DecodeBase64(std::string_view text, std::span<std::uint8_t> out);

// The lines of `text`, split at LF, each without the CRs at its end. A
// last line without LF counts; an LF at the very end starts no further line.
std::vector<std::string_view> TextLines(std::string_view text);

// Sets up libsodium for this process (once; later calls are cheap). False
// when it cannot be set up, which leaves nothing to sign or check with.
[[nodiscard]] bool StartSodium();

// The text of a refusal by libsodium's setup.
inline constexpr char kSodiumFailed[] = "libsodium läßt sich nicht starten";

}  // namespace kob::sign
