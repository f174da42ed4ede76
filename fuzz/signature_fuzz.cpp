// Fuzz target: a public key file, a signature file and the file it is to
// sign, all three from a stranger, as a receiver with TRUST= reads them.
//
// Input: a public key file's text, a signature file's text and the signed
// file's bytes (fuzz_util.h SplitInput, twice).
//
// Rules held: ReadPublicKeyFile accepts a key only when the second line of
// the file is, in standard base64, "Ed", the key id and the key (a plain
// decoder here reads it again), and the key file kob writes for that key
// reads back to it; a key file it refuses gets a message. A signature is
// checked alike from the file's path and on the open file, which is left at
// its start; only kGood comes without a reason, and then with the trusted
// comment of the signature's third line, and the file with its first byte
// changed is no longer the signed one. A trusted comment that
// ParseTrustedComment reads is the one TrustedComment writes for what it
// read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "platform/file.h"
#include "sign/key_files.h"
#include "sign/minisign_format.h"
#include "sign/signature.h"
#include "sign/trusted_comment.h"

namespace kob::fuzz {
namespace {

// Standard base64 with padding and nothing else; nothing for any other text.
std::optional<std::vector<std::uint8_t>> PlainBase64(std::string_view text) {
  static const std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      std::size_t value = 0;
      if (c == '=' && at + 4 == text.size() && i >= 2) {
        ++padding;
      } else if (padding > 0 || (value = kAlphabet.find(c)) == std::string_view::npos) {
        return std::nullopt;
      }
      group = group << 6 | static_cast<std::uint32_t>(value);
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

// The n-th line (from 0) of a key or signature text, without its CRs.
std::string_view Line(std::string_view text, int n) {
  for (int i = 0; i < n; ++i) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return {};
    text.remove_prefix(lf + 1);
  }
  std::string_view line = text.substr(0, text.find('\n'));
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void CheckKey(std::string_view text, const sign::PublicKey& key) {
  const std::optional<std::vector<std::uint8_t>> blob = PlainBase64(Line(text, 1));
  Require(blob && blob->size() == sign::kPublicKeyBlobSize && (*blob)[0] == 'E' && (*blob)[1] == 'd',
          "a key was read from a second line that is no key");
  Require(std::equal(key.id.begin(), key.id.end(), blob->begin() + 2) &&
              std::equal(key.key.begin(), key.key.end(), blob->begin() + 2 + sign::kKeyIdSize),
          "the key read is not the key written");
  const std::string path = ScratchDir() + "/again.pub";
  WriteBytes(path, sign::PublicKeyFileText(key));
  sign::PublicKey again;
  Require(sign::ReadPublicKeyFile(path, &again).empty() && again == key,
          "kob's own key file does not read back");
}

void CheckVerdict(const sign::Verification& verification, std::string_view signature) {
  Require(verification.reason.empty() == (verification.verdict == sign::Verdict::kGood),
          "a reason with a good signature, or none with a refusal");
  if (verification.verdict != sign::Verdict::kGood) {
    Require(verification.trusted_comment.empty(), "a refused signature has a trusted comment");
    return;
  }
  const std::string_view third = Line(signature, 2);
  Require(third.starts_with(sign::kTrustedPrefix) &&
              verification.trusted_comment == third.substr(sign::kTrustedPrefix.size()),
          "the trusted comment is not the third line's");
}

}  // namespace
}  // namespace kob::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kob::fuzz::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kob;
  using namespace kob::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const TwoParts key_and_rest = SplitInput(input);
  const TwoParts signature_and_file = SplitInput(key_and_rest.rest);
  const std::string_view signature = signature_and_file.first;

  const std::string key_path = ScratchDir() + "/kob.pub";
  WriteBytes(key_path, key_and_rest.first);
  sign::PublicKey key;
  const std::string problem = sign::ReadPublicKeyFile(key_path, &key);
  if (!problem.empty()) return 0;
  CheckKey(key_and_rest.first, key);

  const std::string file_path = ScratchDir() + "/QX123456.Z42";
  const std::string_view file = signature_and_file.rest;
  WriteBytes(file_path, file);
  const sign::Verification by_path = sign::VerifyFile(key, file_path, signature);
  CheckVerdict(by_path, signature);
  platform::File open;
  Require(platform::File::OpenExisting(file_path, platform::OpenMode::kRead, &open) == platform::kOk,
          "the signed file does not open");
  const sign::Verification on_open = sign::VerifyFile(key, &open, signature);
  Require(on_open.verdict == by_path.verdict && on_open.reason == by_path.reason &&
              on_open.trusted_comment == by_path.trusted_comment,
          "the open file is judged otherwise than its path");
  char first = 0;
  std::size_t got = 0;
  Require(open.Read(&first, 1, &got) == platform::kOk && got == (file.empty() ? 0u : 1u) &&
              (file.empty() || first == file[0]),
          "the open file is not left at its start");

  if (by_path.verdict == sign::Verdict::kGood) {
    if (const std::optional<sign::PublishedFile> parsed =
            sign::ParseTrustedComment(by_path.trusted_comment)) {
      Require(sign::TrustedComment(*parsed) == by_path.trusted_comment, "a trusted comment reads as another");
    }
    if (!file.empty()) {
      std::string changed(file);
      changed[0] = static_cast<char>(changed[0] ^ 0x01);
      WriteBytes(file_path, changed);
      Require(sign::VerifyFile(key, file_path, signature).verdict == sign::Verdict::kBadSignature,
              "a changed file is still the signed one");
    }
  }
  // Any text as a trusted comment, whatever the signature said.
  if (const std::optional<sign::PublishedFile> parsed = sign::ParseTrustedComment(signature)) {
    Require(sign::TrustedComment(*parsed) == signature, "a trusted comment reads as another");
  }
  return 0;
}
