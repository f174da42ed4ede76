/*
 * Signs files with libsodium's Ed25519 and checks such signatures, with a second, global signature
 * that binds the trusted comment. Checking has two stages that share one SignatureParts:
 * CheckSignatureText parses the text and verifies the comment, then CheckFile relies on those
 * parts to verify the file. Signing hashes the file, signs the hash, then signs that signature
 * together with the comment. Both directions must agree on the blob layout and on GlobalMessage,
 * so a change on one side needs the same change on the other.
 */
#include "sign/signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame/errors.h"
#include "platform/file.h"
#include "sign/minisign_format.h"

namespace kob::sign {
namespace {

using Signature = std::array<std::uint8_t, kSignatureSize>;
using Prehash = std::array<std::uint8_t, kPrehashSize>;

constexpr std::size_t kReadBlockSize = std::size_t{64} * 1024;

// The parts of a signature text.
struct SignatureParts {
  bool prehashed = true;
  KeyId key_id{};
  Signature signature{};
  std::string trusted_comment;
  Signature global_signature{};
};

// BLAKE2b-512 of the open `file` from its current position on, read block
// by block.
int HashFile(platform::File* file, Prehash* hash) {
  crypto_generichash_state state;
  // No key is given, so this is plain BLAKE2b. The output length is a parameter of the hash and
  // must be the same in the final call.
  crypto_generichash_init(&state, nullptr, 0, hash->size());
  std::vector<std::uint8_t> block(kReadBlockSize);
  std::size_t got = 0;
  // A block that is not full ends the loop. A file of 131072 bytes takes three reads, the last of
  // 0 bytes, which adds nothing to the hash; an empty file takes one.
  do {
    if (const int rc = file->Read(block.data(), block.size(), &got); frame::IoFailed(rc)) return rc;
    crypto_generichash_update(&state, block.data(), got);
  } while (got == block.size());
  crypto_generichash_final(&state, hash->data(), hash->size());
  return platform::kOk;
}

int HashFile(const std::string& path, Prehash* hash) {
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file);
      frame::IoFailed(rc)) {
    return rc;
  }
  if (const int rc = HashFile(&file, hash); frame::IoFailed(rc)) return rc;
  return file.Close();
}

// The bytes of the open `file` from its start, for a legacy signature.
int ReadWholeFile(platform::File* file, std::vector<std::uint8_t>* bytes, bool* too_large) {
  *too_large = false;
  std::int64_t size = 0;
  if (const int rc = file->Size(&size); frame::IoFailed(rc)) return rc;
  // Checked before the buffer grows, so a refused file costs no memory; exactly 1 GiB still
  // passes.
  if (size > kMaxLegacySignedSize) {
    *too_large = true;
    return platform::kOk;
  }
  bytes->resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (const int rc = file->Read(bytes->data(), bytes->size(), &got); frame::IoFailed(rc)) return rc;
  // A file that shrank after Size gives fewer bytes; without this the zeros from the first resize
  // would count as content.
  bytes->resize(got);
  return platform::kOk;
}

// The message that the global signature signs: the signature, then the
// trusted comment.
std::vector<std::uint8_t> GlobalMessage(const Signature& signature, std::string_view trusted_comment) {
  std::vector<std::uint8_t> message(signature.begin(), signature.end());
  // With the 64 bytes of the signature in front, a comment copied from another signature does not
  // verify here. A comment of 74 characters makes a message of 138 bytes.
  message.insert(message.end(), trusted_comment.begin(), trusted_comment.end());
  return message;
}

bool Verifies(const Signature& signature, const std::uint8_t* message, std::size_t size,
              const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

// Splits a signature text; "" with *parts, or what is wrong with it.
std::string ParseSignature(std::string_view text, SignatureParts* parts) {
  if (text.size() > kMaxSignatureFileSize) return "zu lang";
  const std::vector<std::string_view> lines = TextLines(text);
  if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) {
    return "die erste Zeile ist kein \"untrusted comment\"";
  }
  // The decoded line holds the algorithm, the key id and the signature in that order, with no
  // separators; SignFile writes the same layout.
  std::array<std::uint8_t, kSignatureBlobSize> blob{};
  if (lines.size() < 2 || !DecodeBase64(lines[1], blob)) return "die zweite Zeile ist keine Signatur";
  const std::string_view algorithm(reinterpret_cast<const char*>(blob.data()), kAlgorithmSize);
  if (algorithm != kAlgorithmPrehashed && algorithm != kAlgorithmEd) return "unbekanntes Signaturverfahren";
  parts->prehashed = algorithm == kAlgorithmPrehashed;
  std::copy_n(blob.begin() + kAlgorithmSize, kKeyIdSize, parts->key_id.begin());
  std::copy_n(blob.begin() + kAlgorithmSize + kKeyIdSize, kSignatureSize, parts->signature.begin());
  if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix)) {
    return "die dritte Zeile ist kein \"trusted comment\"";
  }
  // The prefix is left out because the global signature covers only the text behind it. The copy
  // lets the parts outlive `text`.
  parts->trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (lines.size() < 4 || !DecodeBase64(lines[3], parts->global_signature)) {
    return "die vierte Zeile ist keine globale Signatur";
  }
  return "";
}

Verification Refused(Verdict verdict, std::string reason, int error = platform::kOk) {
  // The trusted comment stays empty in a refusal, so a caller cannot show one that came with a
  // failed check.
  return Verification{verdict, "", std::move(reason), error};
}

// The refusal of a signed file that could not be read: `rc` says why.
Verification Unreadable(int rc) { return Refused(Verdict::kUnreadable, "die Datei ist nicht lesbar", rc); }

// Whether the open `file`, read from its start, is the one `parts` signs.
Verification CheckFile(const PublicKey& key, platform::File* file, const SignatureParts& parts) {
  const char* const not_signed = "die Datei ist nicht die signierte";
  // Both HashFile and ReadWholeFile start at the current position, which is wherever the caller
  // left an open file.
  if (const int rc = file->Seek(0); frame::IoFailed(rc)) {
    return Unreadable(rc);
  }
  if (parts.prehashed) {
    Prehash hash{};
    if (const int rc = HashFile(file, &hash); frame::IoFailed(rc)) {
      return Unreadable(rc);
    }
    if (!Verifies(parts.signature, hash.data(), hash.size(), key)) {
      return Refused(Verdict::kBadSignature, not_signed);
    }
  } else {
    std::vector<std::uint8_t> bytes;
    bool too_large = false;
    if (const int rc = ReadWholeFile(file, &bytes, &too_large); frame::IoFailed(rc)) {
      return Unreadable(rc);
    }
    if (too_large) {
      return Refused(Verdict::kMalformed, "eine Signatur im alten Format (\"Ed\") für eine Datei über 1 GiB");
    }
    if (!Verifies(parts.signature, bytes.data(), bytes.size(), key)) {
      return Refused(Verdict::kBadSignature, not_signed);
    }
  }
  // The trusted comment may be handed out here only because CheckSignatureText has verified it
  // beforehand; CheckFile does not check it itself.
  return Verification{Verdict::kGood, parts.trusted_comment, "", platform::kOk};
}

// The checks of VerifyFile before the file's bytes: `parts` when they pass,
// or the refusal.
std::optional<Verification> CheckSignatureText(const PublicKey& key, std::string_view signature_text,
                                               SignatureParts* parts) {
  // libsodium must be set up before the first Verifies call; a failure counts as kUnreadable
  // though no file was touched.
  if (!StartSodium()) return Refused(Verdict::kUnreadable, kSodiumFailed, platform::kHeapOverflow);
  if (std::string problem = ParseSignature(signature_text, parts); !problem.empty()) {
    return Refused(Verdict::kMalformed, "keine Signatur im minisign-Format: " + problem);
  }
  // Another key's signature would fail the next check too, but as a bad comment; comparing the ids
  // first gives the true cause.
  if (parts->key_id != key.id) {
    return Refused(Verdict::kOtherKey, "mit einem anderen Schlüssel signiert: " + KeyIdText(parts->key_id) +
                                           " statt " + KeyIdText(key.id));
  }
  const std::vector<std::uint8_t> global_message = GlobalMessage(parts->signature, parts->trusted_comment);
  if (!Verifies(parts->global_signature, global_message.data(), global_message.size(), key)) {
    return Refused(Verdict::kBadGlobalSignature, "der trusted comment ist nicht der signierte");
  }
  return std::nullopt;
}

}  // namespace

int SignFile(const SecretKey& key, const std::string& path, std::string_view trusted_comment,
             std::string* signature_text) {
  signature_text->clear();
  // The length 3 is given because the view would otherwise end before the NUL and let that
  // character through.
  if (trusted_comment.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return platform::kRangeError;
  }
  if (!StartSodium()) return platform::kHeapOverflow;
  Prehash hash{};
  if (const int rc = HashFile(path, &hash); frame::IoFailed(rc)) return rc;
  std::array<std::uint8_t, kSignatureBlobSize> blob{};
  std::copy(kAlgorithmPrehashed.begin(), kAlgorithmPrehashed.end(), blob.begin());
  std::copy(key.id.begin(), key.id.end(), blob.begin() + kAlgorithmSize);
  Signature signature{};
  // The hash is signed as an ordinary message, just as Verifies checks it. The null pointer drops
  // the length, which is always 64.
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), key.key.data());
  std::copy(signature.begin(), signature.end(), blob.begin() + kAlgorithmSize + kKeyIdSize);
  const std::vector<std::uint8_t> global_message = GlobalMessage(signature, trusted_comment);
  Signature global_signature{};
  crypto_sign_detached(global_signature.data(), nullptr, global_message.data(), global_message.size(),
                       key.key.data());
  *signature_text = std::string(kUntrustedPrefix) + "signature from kob secret key " + KeyIdText(key.id) +
                    "\n" + Base64(blob) + "\n" + std::string(kTrustedPrefix) + std::string(trusted_comment) +
                    "\n" + Base64(global_signature) + "\n";
  return platform::kOk;
}

Verification VerifyFile(const PublicKey& key, const std::string& path, std::string_view signature_text) {
  SignatureParts parts;
  if (std::optional<Verification> refused = CheckSignatureText(key, signature_text, &parts)) return *refused;
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file);
      frame::IoFailed(rc)) {
    return Unreadable(rc);
  }
  Verification verification = CheckFile(key, &file, parts);
  // Close runs whatever the verdict, but its failure replaces only a good one: a refusal keeps its
  // more telling reason.
  if (const int rc = file.Close(); frame::IoFailed(rc) && verification.verdict == Verdict::kGood) {
    return Unreadable(rc);
  }
  return verification;
}

Verification VerifyFile(const PublicKey& key, platform::File* file, std::string_view signature_text) {
  SignatureParts parts;
  std::optional<Verification> refused = CheckSignatureText(key, signature_text, &parts);
  Verification verification = refused ? std::move(*refused) : CheckFile(key, file, parts);
  // The seek runs after an early refusal as well, because the caller may have passed the file at
  // any position. Its failure spoils a good verdict, since the caller could not go on to read the
  // checked bytes from the start.
  if (const int rc = file->Seek(0); frame::IoFailed(rc) && verification.verdict == Verdict::kGood) {
    return Unreadable(rc);
  }
  return verification;
}

int ReadSignatureFile(const std::string& path, std::string* text) {
  text->clear();
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file);
      frame::IoFailed(rc)) {
    return rc;
  }
  // The one extra byte makes an excess visible: 16384 bytes fit the limit, while a file of 20000
  // is read as 16385 and ParseSignature refuses it as too long.
  text->resize(kMaxSignatureFileSize + 1);
  std::size_t got = 0;
  const int rc = file.Read(text->data(), text->size(), &got);
  text->resize(frame::IoFailed(rc) ? 0 : got);
  return frame::IoFailed(rc) ? rc : file.Close();
}

}  // namespace kob::sign
