/*
 * Turns signature keys into the text of minisign key files and reads such files back. A reader
 * opens the file, decodes its second line into a blob of fixed size and copies the parts out by
 * offset; each step returns an empty text to go on or a German message that ends the reading. A
 * secret key must also pass checks of file mode, encryption, checksum and public half before the
 * caller's key is changed. The guard WipedOnExit and the destructor of SecretKey clear secret
 * bytes on early returns too.
 */
#include "sign/key_files.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "frame/error_text.h"
#include "frame/errors.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/file_access.h"

namespace kob::sign {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Wipes a buffer that held secret bytes when it goes.
template <typename Buffer>
class WipedOnExit {
 public:
  // Keeps only a pointer, so the guard is declared after its buffer: locals are destroyed in
  // reverse order, and the wipe must run while the buffer still exists. The buffer must not
  // reallocate in between, because just the bytes it holds at the end are cleared.
  explicit WipedOnExit(Buffer* buffer) : buffer_(buffer) {}
  ~WipedOnExit() { sodium_memzero(buffer_->data(), buffer_->size()); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  Buffer* buffer_;
};

// The sizes are compared first, because std::equal reads as many bytes as the tag has.
bool Is(Bytes bytes, std::string_view tag) {
  return bytes.size() == tag.size() && std::equal(tag.begin(), tag.end(), bytes.begin());
}

// Writes without a bounds check or a terminating NUL; the caller provides room for tag.size()
// bytes at `out`.
void Put(std::uint8_t* out, std::string_view tag) { std::copy(tag.begin(), tag.end(), out); }

// An algorithm's two bytes as the message shows them.
std::string TagText(Bytes tag) {
  std::string text;
  for (const std::uint8_t byte : tag) {
    // Spaces, control bytes and bytes above 0x7e become a question mark: 0x45 0x00 shows as "E?".
    text += (byte >= 0x21 && byte <= 0x7e) ? std::string(1, static_cast<char>(byte)) : "?";
  }
  return "\"" + text + "\"";
}

std::string ModeText(platform::Permissions permissions) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(permissions));
  return text;
}

std::string ReadFailed(const std::string& path, int rc) {
  return "Kann Schlüsseldatei " + path + " nicht lesen: " + frame::ErrorText(static_cast<std::uint8_t>(rc)) +
         " !";
}

// Opens a key file; "" or the message of the failed open.
std::string OpenKeyFile(const std::string& path, platform::File* file) {
  const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, file);
  if (!frame::IoFailed(rc)) return "";
  if (platform::IsNotFound(rc)) return "Schlüsseldatei " + path + " fehlt !";
  return ReadFailed(path, rc);
}

// The second line of the key file, decoded into `blob`, and the file closed;
// "" or the message.
std::string ReadKeyBlob(const std::string& path, platform::File* file, std::string_view kind,
                        std::span<std::uint8_t> blob) {
  // One byte more than allowed is asked for, so that an oversized file gives itself away: 16384
  // bytes read are accepted, 16385 mean too large.
  std::string text(kMaxKeyFileSize + 1, '\0');
  WipedOnExit wipe(&text);
  std::size_t got = 0;
  if (const int rc = file->Read(text.data(), text.size(), &got); frame::IoFailed(rc)) {
    return ReadFailed(path, rc);
  }
  // A failed close is a failed read too: nothing read is trusted after it.
  if (const int rc = file->Close(); frame::IoFailed(rc)) return ReadFailed(path, rc);
  const std::string not_a_key = path + " ist kein " + std::string(kind) + " im minisign-Format: ";
  if (got > kMaxKeyFileSize) return not_a_key + "zu groß !";
  // Only the bytes read count, as the rest of `text` is still NUL fill. The lines are views into
  // `text` and must not outlive it.
  const std::vector<std::string_view> lines = TextLines(std::string_view(text).substr(0, got));
  if (lines.size() < 2) return not_a_key + "die Zeile mit dem Schlüssel fehlt !";
  // The decoded length must equal blob.size(), which also tells the kinds apart: a public key
  // gives 42 bytes and a secret key 158, so one given for the other is refused here.
  if (!DecodeBase64(lines[1], blob)) return not_a_key + "die zweite Zeile ist kein Schlüssel dieser Art !";
  if (!Is(blob.first(kAlgorithmSize), kAlgorithmEd)) {
    return not_a_key + "Verfahren " + TagText(blob.first(kAlgorithmSize)) + " statt \"Ed\" !";
  }
  return "";
}

// BLAKE2b-256 of "Ed" | key id | secret key, as minisign checks it.
std::array<std::uint8_t, kChecksumSize> Checksum(const SecretKey& key) {
  // An unkeyed hash, fed in three pieces that count as one run of 2 + 8 + 64 bytes. The state has
  // taken in the secret key, hence its wipe before the return.
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kChecksumSize);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kAlgorithmEd.data()),
                            kAlgorithmSize);
  crypto_generichash_update(&state, key.id.data(), key.id.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  std::array<std::uint8_t, kChecksumSize> checksum{};
  crypto_generichash_final(&state, checksum.data(), checksum.size());
  sodium_memzero(&state, sizeof state);
  return checksum;
}

// Whether the public half of `key` is the one its seed gives.
bool SeedFits(const SecretKey& key) {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  SecretKey derived;
  // The first 32 bytes of key.key are the seed. The derived key repeats that seed and appends the
  // public key computed from it, so a difference in the 64 bytes can only lie in the public half.
  crypto_sign_seed_keypair(public_key.data(), derived.key.data(), key.key.data());
  return sodium_memcmp(derived.key.data(), key.key.data(), key.key.size()) == 0;
}

// The key id and secret key of a decoded, unencrypted secret key blob;
// "" or what is wrong, after `path`.
std::string TakeSecretKey(const std::string& path, Bytes blob, SecretKey* key) {
  const std::string not_a_key = path + " ist kein geheimer Schlüssel im minisign-Format: ";
  const Bytes kdf = blob.subspan(kKdfAt, kAlgorithmSize);
  // Encryption is ruled out first: in an encrypted blob the key id, key and checksum are
  // ciphertext, and the later checks would call an intact file damaged.
  if (Is(kdf, kKdfScrypt)) {
    return "Geheimer Schlüssel " + path +
           " ist mit einem Passwort verschlüsselt; KOB braucht einen unverschlüsselten: kob --keygen oder "
           "minisign -G -W machen einen (minisign -C -W entfernt das Passwort) !";
  }
  if (!Is(kdf, kKdfNone)) return not_a_key + "unbekannte Verschlüsselung " + TagText(kdf) + " !";
  if (!Is(blob.subspan(kChecksumAlgorithmAt, kAlgorithmSize), kChecksumBlake2b)) {
    return not_a_key + "unbekannte Prüfsumme " + TagText(blob.subspan(kChecksumAlgorithmAt, kAlgorithmSize)) +
           " !";
  }
  // Filled apart from *key, so that a refused file leaves the caller's key as it was.
  SecretKey read;
  std::copy_n(blob.begin() + kSecretKeyIdAt, kKeyIdSize, read.id.begin());
  std::copy_n(blob.begin() + kSecretKeyAt, kSecretKeySize, read.key.begin());
  const Bytes checksum = blob.subspan(kChecksumAt, kChecksumSize);
  // minisign -G -W leaves the checksum of an unencrypted key zero; the
  // public half that must fit the seed is checked all the same.
  const bool has_checksum =
      std::any_of(checksum.begin(), checksum.end(), [](std::uint8_t b) { return b != 0; });
  if (has_checksum && sodium_memcmp(Checksum(read).data(), checksum.data(), kChecksumSize) != 0) {
    return "Geheimer Schlüssel " + path + " ist beschädigt: seine Prüfsumme stimmt nicht !";
  }
  if (!SeedFits(read)) {
    return "Geheimer Schlüssel " + path + " ist beschädigt: sein öffentlicher Teil paßt nicht zum geheimen !";
  }
  *key = read;
  return "";
}

}  // namespace

// The key id is left alone, as it is no secret: the public key file carries it too.
SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

bool NewSecretKey(SecretKey* key) {
  if (!StartSodium()) return false;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  randombytes_buf(key->id.data(), key->id.size());
  // libsodium wants a place for the public key as well; that copy is dropped, because the same 32
  // bytes end key->key, where PublicKeyOf finds them.
  crypto_sign_keypair(public_key.data(), key->key.data());
  return true;
}

PublicKey PublicKeyOf(const SecretKey& key) {
  PublicKey public_key;
  public_key.id = key.id;
  // Skips the seed: 64 - 32 = 32, so bytes 32 to 63 are copied.
  std::copy_n(key.key.begin() + (kSecretKeySize - kPublicKeySize), kPublicKeySize, public_key.key.begin());
  return public_key;
}

std::string PublicKeyFileText(const PublicKey& key) {
  std::array<std::uint8_t, kPublicKeyBlobSize> blob{};
  Put(blob.data(), kAlgorithmEd);
  std::copy(key.id.begin(), key.id.end(), blob.begin() + kAlgorithmSize);
  // The key starts at 2 + 8 = 10 and fills the blob to 42 bytes, which become 56 base64
  // characters.
  std::copy(key.key.begin(), key.key.end(), blob.begin() + kAlgorithmSize + kKeyIdSize);
  return std::string(kUntrustedPrefix) + "kob public key " + KeyIdText(key.id) + "\n" + Base64(blob) + "\n";
}

std::string SecretKeyFileText(const SecretKey& key) {
  // Starts zeroed, so the salt and limits in bytes 6 to 53 need no writing. The guard covers the
  // blob alone: the returned text holds the secret key too, and wiping it is up to the caller.
  std::array<std::uint8_t, kSecretKeyBlobSize> blob{};
  WipedOnExit wipe(&blob);
  Put(blob.data(), kAlgorithmEd);
  Put(blob.data() + kKdfAt, kKdfNone);
  Put(blob.data() + kChecksumAlgorithmAt, kChecksumBlake2b);
  std::copy(key.id.begin(), key.id.end(), blob.begin() + kSecretKeyIdAt);
  std::copy(key.key.begin(), key.key.end(), blob.begin() + kSecretKeyAt);
  const std::array<std::uint8_t, kChecksumSize> checksum = Checksum(key);
  std::copy(checksum.begin(), checksum.end(), blob.begin() + kChecksumAt);
  return std::string(kUntrustedPrefix) + "kob secret key " + KeyIdText(key.id) + ", not encrypted\n" +
         Base64(blob) + "\n";
}

std::string ReadPublicKeyFile(const std::string& path, PublicKey* key) {
  platform::File file;
  if (std::string problem = OpenKeyFile(path, &file); !problem.empty()) return problem;
  std::array<std::uint8_t, kPublicKeyBlobSize> blob{};
  if (std::string problem = ReadKeyBlob(path, &file, "öffentlicher Schlüssel", blob); !problem.empty()) {
    return problem;
  }
  // *key is first touched here, after length and algorithm have passed, so a failed read leaves it
  // unchanged.
  std::copy_n(blob.begin() + kAlgorithmSize, kKeyIdSize, key->id.begin());
  std::copy_n(blob.begin() + kAlgorithmSize + kKeyIdSize, kPublicKeySize, key->key.begin());
  return "";
}

std::string ReadSecretKeyFile(const std::string& path, SecretKey* key) {
  if (!StartSodium()) return std::string(kSodiumFailed) + " !";
  platform::File file;
  if (std::string problem = OpenKeyFile(path, &file); !problem.empty()) return problem;
  // Looked at on the open file, so that what is read is what was checked;
  // the secret bytes are refused before they are read.
  platform::Permissions permissions = 0;
  if (const int rc = platform::PermissionsOf(file, &permissions); frame::IoFailed(rc)) {
    return ReadFailed(path, rc);
  }
  // One permission for group or others is enough to refuse: mode 0640 is turned away, 0600 passes.
  if ((permissions & platform::kGroupAndOthers) != 0) {
    return "Geheimer Schlüssel " + path + " darf nur für seinen Besitzer zugänglich sein, hat aber Modus " +
           ModeText(permissions) + " (chmod 600 " + path + ") !";
  }
  std::array<std::uint8_t, kSecretKeyBlobSize> blob{};
  // Set up before the read, so that a refusal after the key was decoded wipes the blob too.
  WipedOnExit wipe(&blob);
  if (std::string problem = ReadKeyBlob(path, &file, "geheimer Schlüssel", blob); !problem.empty()) {
    return problem;
  }
  return TakeSecretKey(path, blob, key);
}

}  // namespace kob::sign
