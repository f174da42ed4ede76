#include "sign/minisign_format.h"

#include <sodium.h>

#include <algorithm>

#include "frame/text.h"

namespace kob::sign {

std::string KeyIdText(const KeyId& id) {
  std::string text;
  for (std::size_t i = kKeyIdSize; i-- > 0;) text += frame::HexByte(id[i]);
  return text;
}

std::string Base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

bool DecodeBase64(std::string_view text, std::span<std::uint8_t> out) {
  // libsodium's constant-time decoder reads some bytes above 0x7f as
  // letters, so that two texts would give one key or signature.
  const bool only_base64 = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
  if (!only_base64) return false;
  std::size_t decoded = 0;
  // Without an end pointer libsodium refuses any other byte that is not
  // base64, and more bytes than fit into `out`.
  return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded, nullptr,
                           sodium_base64_VARIANT_ORIGINAL) == 0 &&
         decoded == out.size();
}

std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

bool StartSodium() {
  static const bool kStarted = sodium_init() >= 0;
  return kStarted;
}

}  // namespace kob::sign
