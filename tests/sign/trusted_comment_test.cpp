/*
 * Checks the text that ties a signature to its published file, and the names that link the two
 * files. TrustedComment and ParseTrustedComment are tested as a pair: what the first writes the
 * second must read back unchanged, and near misses must give no result. SignatureFileName and
 * SignedFileName are tested the same way for names, with platform::MatchesMask deciding which
 * searches may find a signature.
 */
#include "sign/trusted_comment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/directory.h"

namespace kob::sign {
namespace {

TEST(TrustedCommentTest, NamesTheSeriesTheFileAndTheListVersion) {
  // The seconds are even because packed time counts in steps of two; an odd value could not come
  // back as it was.
  const PublishedFile file{"QX123456", "QX123456.Z42", 1234,
                           platform::PackDateTime({2026, 12, 31, 10, 22, 4})};
  EXPECT_EQ(TrustedComment(file),
            "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04");
}

TEST(TrustedCommentTest, EveryHeaderValueReadsBackToItself) {
  // Sizes and times are the extremes of their 32-bit fields, not plausible values. With all bits
  // set, the seven year bits give 1980 + 127 = 2107 and the five second bits 31 * 2 = 62, so the
  // parser must accept dates no calendar has. The last name yields "file=QXABCDEF.R66 nsize=5
  // nsize=7", where the first " nsize=" still belongs to the name.
  const PublishedFile files[] = {
      {"QX123456", "QX123456.042", 0, 0},  // 1980-00-00T00:00:00
      {"QX123456", "QX123456.Z42", 1234, platform::PackDateTime({2026, 12, 31, 10, 22, 4})},
      {"QX123456", "QX123456.Z42", std::numeric_limits<std::int32_t>::max(),
       0xFFFFFFFF},  // 2107-15-31T31:63:62
      {"QX123456", "QX123456.Z42", std::numeric_limits<std::int32_t>::min(), 0x00210000},
      {"QX12 456", "QX12 456.J01", -1, 1},                  // a blank in ADRESSE; two seconds past 1980
      {"QXABCDEF", "QXABCDEF.R66 nsize=5", 7, 0x5A3C1234},  // a name that looks like a field
  };
  for (const PublishedFile& file : files) {
    const std::string text = TrustedComment(file);
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseTrustedComment(text), file);
  }
}

TEST(TrustedCommentTest, AnyOtherTextIsRefused) {
  const std::string good = "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04";
  // Proves the base text is accepted, so that a refusal below comes from the deviation and not
  // from the common part.
  ASSERT_TRUE(ParseTrustedComment(good));
  // Each number has one spelling, hence no "+1234" or "01234". 2147483648 is one more than a
  // signed 32-bit size holds, and month 16 needs a fifth bit where 15 still fits in four.
  const char* const texts[] = {
      "",
      "timestamp:1767175324\tfile:QX123456.Z42",  // minisign's own
      "kob series=QX123456 file=QX123456.Z42 nsize=1234",
      "kob series=QX123456 nsize=1234 ntime=2026-12-31T10:22:04",
      "KOB series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04",
      " kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04 ",
      "kob series=QX123456 file=QX123456.Z42 nsize=+1234 ntime=2026-12-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=01234 ntime=2026-12-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize= ntime=2026-12-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=2147483648 ntime=2026-12-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:05",  // odd second
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-16-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=1979-12-31T10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31 10:22:04",
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22",
      "kob series=QX123456 file=QX123456.Z42 nsize=1234 ntime=2026-12-31T10:22:04\r",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseTrustedComment(text));
  }
}

// Beside every published file, unpacked or packed, under a name that none
// of the receivers' searches (and clean-ups) finds: they look for "QX*.*"
// and "QX*." + archiver letter + "*".
TEST(TrustedCommentTest, TheSignatureFileIsNamedAfterThePublishedFileAndIsNoDiff) {
  const struct {
    const char* published;
    const char* signature;
  } cases[] = {
      {"QX123456.Z42", "QS123456.Z42"}, {"QX123456.042", "QS123456.042"}, {"QXABCDEF.R66", "QSABCDEF.R66"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.published);
    EXPECT_EQ(SignatureFileName(c.published), c.signature);
    // The second letter, S instead of X, defeats these masks whatever the extension is.
    for (const char* mask : {"QX*.*", "QX*.Z*", "QX*.A*", "QX*.J*", "QX*.L*", "QX*.R*"}) {
      EXPECT_FALSE(platform::MatchesMask(c.signature, mask)) << mask;
    }
  }
}

// Back from a signature file's name to its file's, "QS" in any letter case;
// every signature is found by its mask.
TEST(TrustedCommentTest, TheSignedFileIsNamedBackFromItsSignature) {
  EXPECT_EQ(SignedFileName("QS123456.Z42"), "QX123456.Z42");
  EXPECT_EQ(SignedFileName("qs123456.042"), "QX123456.042");
  // A name without the signature prefix gives nullopt, and so does "Q", which is shorter than the
  // prefix.
  EXPECT_EQ(SignedFileName("QX123456.042"), std::nullopt);
  EXPECT_EQ(SignedFileName("Q"), std::nullopt);
  EXPECT_EQ(SignatureMask(), "QS*.*");
  EXPECT_TRUE(platform::MatchesMask(SignatureFileName("QX123456.Z42"), SignatureMask()));
}

}  // namespace
}  // namespace kob::sign
