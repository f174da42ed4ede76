// Signing a file and checking its signature, in minisign's signature format
// (minisign_format.h), so that `minisign -V` checks what kob signs and kob
// checks what `minisign -S` signs.
//
// kob signs in the prehashed form "ED" (BLAKE2b-512 of the file, read in
// blocks, never whole into memory) and checks both "ED" and the legacy "Ed"
// form, as minisign does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error_number.h"
#include "sign/key_files.h"

namespace kob::platform {
class File;
}

namespace kob::sign {

// Signs the file at `path` with `key` and the one-line `trusted_comment`:
// *signature_text is the text of its signature file. Returns kOk, or the
// error number of the open or read that failed (then *signature_text is
// empty); a trusted comment with a CR, LF or NUL in it, which would not
// stay one line, gives kRangeError, and libsodium that cannot be set up
// kHeapOverflow.
[[nodiscard]] int SignFile(const SecretKey& key, const std::string& path, std::string_view trusted_comment,
                           std::string* signature_text);

enum class Verdict {
  kGood,
  kMalformed,           // not a signature in minisign's format
  kOtherKey,            // made with another key: its key id is not this key's
  kBadGlobalSignature,  // its trusted comment is not the one that was signed
  kBadSignature,        // the file is not the one that was signed
  kUnreadable,          // the file could not be read
};

struct Verification {
  Verdict verdict = Verdict::kMalformed;
  std::string trusted_comment;  // kGood: the trusted comment, checked
  std::string reason;           // all but kGood: why not, one German phrase naming no file
  int error = platform::kOk;    // kUnreadable: the error number of the failed open or read
};

// A longer signature text is malformed.
inline constexpr std::size_t kMaxSignatureFileSize = std::size_t{16} * 1024;

// A legacy "Ed" signature signs the file's bytes themselves, so the file is
// read whole to check it; a larger one is refused, as minisign refuses it.
inline constexpr std::int64_t kMaxLegacySignedSize = std::int64_t{1} << 30;

// Checks that `signature_text` signs the file at `path` with `key`. The
// checks run from the cheapest: the format, the key id, the trusted comment
// (the global signature), and only then the file's bytes, so that a
// signature of another key or a changed comment costs no read of the file.
Verification VerifyFile(const PublicKey& key, const std::string& path, std::string_view signature_text);

// The same for the open `file`, read from its start, so that the bytes
// checked are those the caller goes on to read: it is left positioned at
// its start again, and stays open.
Verification VerifyFile(const PublicKey& key, platform::File* file, std::string_view signature_text);

// Reads the signature file at `path` into *text: at most
// kMaxSignatureFileSize + 1 bytes, so that VerifyFile calls a longer one
// malformed. Returns kOk or the error number of the open or read that
// failed.
[[nodiscard]] int ReadSignatureFile(const std::string& path, std::string* text);

}  // namespace kob::sign
