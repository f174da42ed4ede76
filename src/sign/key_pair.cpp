/*
 * Makes a signing key pair, stores it as two files in a directory and words the lines shown to the
 * user. WriteKeyPair checks the directory and both names, makes the key and leaves the files to
 * WriteBoth, which writes both under temporary names, renames them and syncs the directory. Each
 * step runs only while the problem text is empty, and a failure after the first rename takes back
 * what was put in place.
 */
#include "sign/key_pair.h"

#include <sodium.h>

#include <filesystem>

#include "frame/error_text.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/file_access.h"
#include "sign/key_files.h"

namespace kob::sign {
namespace {

std::string WriteFailed(const std::string& path, int rc) {
  return "Kann " + path + " nicht schreiben: " + frame::ErrorText(static_cast<std::uint8_t>(rc)) + " !";
}

// Writes `text` into a new file at `path`, complete and on the disk; on
// failure nothing is left there.
int WriteNewFile(const std::string& path, platform::Permissions permissions, std::string_view text) {
  platform::File file;
  // A failed create returns without the erase below, since an entry already at `path` is not this
  // call's to remove. The permissions go in with the creation, before any secret byte is written.
  if (const int rc = platform::CreateNewFile(path, permissions, &file); frame::IoFailed(rc)) return rc;
  int rc = file.Write(text.data(), text.size());
  if (!frame::IoFailed(rc)) rc = file.Sync();
  // The file is closed whatever happened before, but an earlier error is the one returned.
  if (const int closed = file.Close(); !frame::IoFailed(rc)) rc = closed;
  if (frame::IoFailed(rc)) (void)platform::EraseFile(path);
  return rc;
}

// Writes `text` beside `path` under its ".new" name: a regular file there
// is the leftover of a stopped --keygen and is erased first.
std::string WriteBeside(const std::string& path, platform::Permissions permissions, std::string_view text) {
  const std::string temp = frame::NewVersionPath(path);
  if (platform::IsRegularFile(temp)) (void)platform::EraseFile(temp);
  const int rc = WriteNewFile(temp, permissions, text);
  return frame::IoFailed(rc) ? WriteFailed(temp, rc) : "";
}

std::string Taken(const std::string& path) {
  return path + " existiert schon; kob --keygen schreibt nie über eine vorhandene Datei !";
}

// Gives the new file beside `path` its name; "" or the message.
std::string PutInPlace(const std::string& path) {
  const int rc = platform::RenameToNewName(frame::NewVersionPath(path), path);
  // Catches an entry that appeared after WriteKeyPair had found the name free.
  if (rc == platform::kFileExists) return Taken(path);
  return frame::IoFailed(rc) ? WriteFailed(path, rc) : "";
}

// The two new files, written beside their names and then put in place.
std::string WriteBoth(const std::string& dir, const KeyPairFiles& files, const SecretKey& key) {
  std::string secret_text = SecretKeyFileText(key);
  std::string problem = WriteBeside(files.secret_key, platform::kOwnerReadWrite, secret_text);
  // Wiped before the result is looked at, so a failed write does not skip it.
  sodium_memzero(secret_text.data(), secret_text.size());
  if (problem.empty()) {
    problem = WriteBeside(files.public_key, platform::kEveryoneReads, PublicKeyFileText(PublicKeyOf(key)));
  }
  // Renaming starts only when both files are completely written, so a full disk shows while
  // neither final name is in use.
  if (problem.empty()) problem = PutInPlace(files.secret_key);
  if (problem.empty()) {
    problem = PutInPlace(files.public_key);
    // Just the secret key is erased: this run put it there, while an entry at the public key's
    // name may belong to someone else.
    if (!problem.empty()) (void)platform::EraseFile(files.secret_key);
  }
  if (problem.empty()) {
    if (const int rc = platform::SyncDirectory(dir); frame::IoFailed(rc)) {
      problem = WriteFailed(dir, rc);
      (void)platform::EraseFile(files.secret_key);
      (void)platform::EraseFile(files.public_key);
    }
  }
  // After a success the temporary names are already gone; after a failure this clears what is left
  // of them. The results are ignored, so that the first problem stays the one reported.
  for (const std::string& path : {files.secret_key, files.public_key}) {
    (void)platform::EraseFile(frame::NewVersionPath(path));
  }
  return problem;
}

}  // namespace

std::string WriteKeyPair(const std::string& dir, KeyPairFiles* files) {
  // Tidied for the messages and the TRUST line: "keys/./a//" becomes "keys/a", while "/" keeps its
  // slash.
  std::string tidy = std::filesystem::path(dir).lexically_normal().string();
  while (tidy.size() > 1 && tidy.ends_with('/')) tidy.pop_back();
  if (!platform::DirectoryExists(tidy)) return "Verzeichnis " + tidy + " für die Schlüssel existiert nicht !";
  const std::string join_dir = tidy == "/" ? "" : tidy;
  const KeyPairFiles paths{frame::JoinPath(join_dir, kSecretKeyFileName),
                           frame::JoinPath(join_dir, kPublicKeyFileName)};
  for (const std::string& path : {paths.secret_key, paths.public_key}) {
    // An entry of whatever kind blocks the name, a directory too. Looking here refuses before a
    // key is made; PutInPlace still guards the rename.
    if (platform::EntryKindOf(path) != platform::EntryKind::kMissing) return Taken(path);
  }
  SecretKey key;
  if (!NewSecretKey(&key)) return std::string(kSodiumFailed) + " !";
  if (std::string problem = WriteBoth(tidy, paths, key); !problem.empty()) return problem;
  *files = paths;
  return "";
}

std::string TrustLine(std::string_view adresse, std::string_view public_key_path) {
  return "TRUST=" + std::string(adresse.empty() ? kAdressePlaceholder : adresse) + " " +
         std::string(public_key_path);
}

std::vector<std::string> KeyPairLines(const KeyPairFiles& files, std::string_view adresse) {
  std::vector<std::string> lines = {
      "Geheimer Schlüssel:     " + files.secret_key + " (SIGNKEY= in der KOB.CFG des Senders)",
      "Öffentlicher Schlüssel: " + files.public_key + " (für die Empfänger)",
      "Zeile für die KOB.CFG der Empfänger:",
      TrustLine(adresse, files.public_key),
  };
  // Explains the placeholder, so it is added only when TrustLine has used it.
  if (adresse.empty()) {
    lines.push_back(std::string(kAdressePlaceholder) + " ist die ADRESSE des Senders, 6 Zeichen.");
  }
  return lines;
}

}  // namespace kob::sign
