/*
 * Checks the small text helpers under the key and signature formats: base64 of an exact length,
 * the printed key id, and the splitting into lines. They are strict about base64 but lenient about
 * CRs at line ends.
 */
#include "sign/minisign_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kob::sign {
namespace {

TEST(MinisignFormatTest, Base64IsDecodedOnlyWhenItIsExactlyTheBytesExpected) {
  const std::array<std::uint8_t, 5> bytes = {'h', 'e', 'l', 'l', 'o'};
  const std::string text = Base64(bytes);
  EXPECT_EQ(text, "aGVsbG8=");
  std::array<std::uint8_t, 5> out{};
  ASSERT_TRUE(DecodeBase64(text, out));
  EXPECT_EQ(out, bytes);

  std::array<std::uint8_t, 4> shorter{};
  std::array<std::uint8_t, 6> longer{};
  // The text holds five bytes. Room for four or for six is refused alike, so a caller's array size
  // doubles as the length check.
  EXPECT_FALSE(DecodeBase64(text, shorter));
  EXPECT_FALSE(DecodeBase64(text, longer));
  // libsodium's decoder takes some bytes above 0x7f for letters; they are
  // no base64.
  for (const char* bad : {"aGVsbG8", "aGVsbG8= ", " aGVsbG8=", "aGVs bG8=", "aGVsbG8==", "aGVsbG8_",
                          "aGVsbG8=\r", "aGVsbG8=aGVsbG8=", "aGVs\xdeG8=", "aGVs\xc2G8="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeBase64(bad, out));
  }
}

TEST(MinisignFormatTest, TheKeyIdIsShownAsMinisignShowsIt) {
  // The id of the key in minisign's "minisign public key 22187FBB86F7B12B".
  const KeyId id = {0x2b, 0xb1, 0xf7, 0x86, 0xbb, 0x7f, 0x18, 0x22};
  // The bytes are printed from last to first: 0x2b, stored first, gives the closing "2B".
  EXPECT_EQ(KeyIdText(id), "22187FBB86F7B12B");
}

TEST(MinisignFormatTest, LinesEndAtLfWithTheirCrsLeftOut) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  // All CRs right before an LF go, but one inside a line stays. An LF at the end opens no further
  // empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\r\r\n\n", {"a", ""}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextLines(c.text), c.lines);
  }
}

}  // namespace
}  // namespace kob::sign
