#include "update/leftovers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signed_receiver_fixture.h"
#include "test_util.h"
#include "update/unpacked_diffs.h"

namespace kob::update {
namespace {

using testing::HasSubstr, testing::ListDirectory, testing::WriteFile;

class LeftoversTest : public SignedReceiverFixture {
 protected:
  void Write(const std::string& name, int days_back) const {
    WriteFile(In(name), name);
    DaysBack(In(name), days_back);
  }

  // The leftover QX123456.042 and the signatures in INPATH, old and young.
  std::vector<std::string> EraseOld() const {
    Write("QX123456.042", 20);  // a leftover that arrived unpacked
    Write("QS123456.042", 20);
    Write("QS123456.043", 20);  // its diff never came
    Write("QS123456.044", 1);   // its diff may still come
    Write("QS123456.Z45", 20);  // its archive waits
    Write("qx123456.z45", 20);
    Write("QS654321.046", 20);  // a series without TRUST
    (void)testing::ShownOnBoth([&] {
      EraseOldLeftovers(settings_, UnpackRecord(), {"QX123456.042"}, trusted_);
      EraseOldSignatures(settings_, trusted_);
    });
    return ListDirectory(settings_.InPath);
  }
};

// With KEEPDAYS a signature goes with its leftover, and one whose file never
// came goes once it is KEEPDAYS old; without TRUST, or without KEEPDAYS, a
// signature is left alone.
TEST_F(LeftoversTest, SignaturesOfTrustedSeriesGoWithTheirFilesOrAfterKeepDays) {
  settings_.KeepDays = 14;
  EXPECT_EQ(EraseOld(),
            (std::vector<std::string>{"QS123456.044", "QS123456.Z45", "QS654321.046", "qx123456.z45"}));
  EXPECT_THAT(testing::ReadFile(settings_.LogName),
              HasSubstr("Entferne QS123456.043: Signatur ohne ihre Datei (KEEPDAYS=14)"));
  settings_.KeepDays = 0;
  EXPECT_EQ(EraseOld().size(), 7u);
}

}  // namespace
}  // namespace kob::update
