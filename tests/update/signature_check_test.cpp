/*
 * Tests how a receiving system judges the signature lying beside an incoming file. A file is
 * written to INPATH and signed with the fixture's key, then opened and handed with its name to
 * CheckSignature, which gives back a state, a reason and the file data the signature names. The
 * other tests carry such results further: the signed list version is compared with diff headers, a
 * file not taken is reported on stdout or stderr, and a signature is erased along with its file.
 * Keys are read by TrustedKeys::Load, so a change to settings_.Trusts counts only after loading
 * trusted_ again.
 */
#include "update/signature_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "signed_receiver_fixture.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::ReadFile, testing::WriteFile;

// The archives signed here hold plain text and no diff, so the check cannot compare these two
// values with anything; it only hands them back in signed_file. Comparing them with a diff is the
// work of ListVersionMismatch.
constexpr std::int32_t kNSize = 1234;
const platform::PackedTime kNTime = platform::PackDateTime({2025, 3, 1, 10, 20, 30});

class SignatureCheckTest : public SignedReceiverFixture {
 protected:
  // The name must belong to a series with a TRUST line, because the result of Of is dereferenced
  // and is null for other series.
  SignatureCheck Check(const std::string& name) const {
    platform::File file;
    // An EXPECT, since gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(platform::File::OpenExisting(In(name), platform::OpenMode::kRead, &file), platform::kOk);
    return CheckSignature(settings_, *trusted_.Of(name), name, &file);
  }
};

// What is done to an archive and its signature in INPATH, and what the check
// finds: a signature by the trusted key over these bytes, for this file of
// this series, found in any letter case, and nothing else.
TEST_F(SignatureCheckTest, OnlyTheTrustedKeysSignatureOfThisFileIsGood) {
  const std::string archive = "QX123456.Z42";
  const std::string comment = Comment(archive, kNSize, kNTime);
  sign::SecretKey other;
  ASSERT_TRUE(sign::NewSecretKey(&other));
  // The loop runs prepare after it has written the unsigned archive, so prepare may sign, change
  // or rename that file.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string name;  // the file checked
    SignatureState state;
    std::string reason;  // its beginning
  };
  // The lambdas hold archive, comment and other by reference and run only in the loop below, so
  // those locals must outlive the table.
  const Case cases[] = {
      {"signed", [&] { Sign(archive, comment); }, archive, SignatureState::kGood, ""},
      {"both names in lower case, as a file echo may deliver them",
       [&] {
         // Signing comes before the rename because Sign opens the file by its upper case name. The
         // trusted comment keeps the upper case name too, and signed_file is expected to give that
         // one.
         Sign(archive, comment, "qs123456.z42");
         ASSERT_EQ(rename(In(archive).c_str(), In("qx123456.z42").c_str()), 0);
       },
       "qx123456.z42", SignatureState::kGood, ""},
      {"no signature", [] {}, archive, SignatureState::kMissing, ""},
      {"a changed byte",
       [&] {
         Sign(archive, comment);
         // Same length as the bytes signed, 13 characters, so a comparison of sizes would not
         // notice the change.
         WriteFile(In(archive), "archive bytez");
       },
       archive, SignatureState::kBad, "die Datei ist nicht die signierte"},
      {"another key", [&] { Sign(archive, comment, "", &other); }, archive, SignatureState::kBad,
       "mit einem anderen Schlüssel signiert: "},
      {"a signature for another day's file", [&] { Sign(archive, Comment("QX123456.Z41", kNSize, kNTime)); },
       archive, SignatureState::kBad, "sie gilt für QX123456.Z41"},
      {"a signature for another series",
       [&] {
         // Built without Comment, which takes the series from the file name and so could not make
         // the two disagree.
         Sign(archive, sign::TrustedComment({"QX654321", archive, kNSize, kNTime}));
       },
       archive, SignatureState::kBad, "sie gilt für die Serie QX654321"},
      {"a comment of minisign's own", [&] { Sign(archive, "timestamp:1700000000 file:QX123456.Z42"); },
       archive, SignatureState::kBad, "ihr trusted comment ist keiner von kob"},
      {"no signature at all", [&] { WriteFile(In("QS123456.Z42"), "untrusted comment: x\n"); }, archive,
       SignatureState::kBad, "keine Signatur im minisign-Format: "},
      {"a symlink to a good signature",
       [&] {
         // The link leads to a signature that would pass if it were followed, so the refusal comes
         // from the link alone.
         Sign(archive, comment, "elsewhere");
         ASSERT_EQ(symlink(In("elsewhere").c_str(), In("QS123456.Z42").c_str()), 0);
       },
       archive, SignatureState::kBad, "Keine normale Datei: symbolischer Link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a signature left by one case would be found by the next, and "no signature"
    // would not be missing.
    for (const std::string& name : testing::ListDirectory(settings_.InPath)) testing::EraseIfExists(In(name));
    WriteFile(In(archive), "archive bytes");
    c.prepare();
    const SignatureCheck check = Check(c.name);
    EXPECT_EQ(check.state, c.state);
    // Only the beginning is compared, as some reasons go on with details. An empty expected reason
    // therefore matches whatever the check says.
    EXPECT_EQ(check.reason.substr(0, c.reason.size()), c.reason) << check.reason;
    if (c.state == SignatureState::kGood) {
      EXPECT_EQ(check.signed_file, (sign::PublishedFile{"QX123456", archive, kNSize, kNTime}));
    }
  }
  // INPATH still holds what the last case left there. The name is the archive's with QS for QX.
  EXPECT_EQ(Check(archive).signature_name, "QS123456.Z42");
}

// A key file that cannot be read does not let the files of its series in
// unchecked: they wait for it.
TEST_F(SignatureCheckTest, AKeyThatCannotBeUsedLetsNothingIn) {
  settings_.Trusts = {{"123456", dir_.Path("missing.pub")}};
  // SetUp has already loaded the good key, so the changed TRUST line has to be loaded again to
  // take effect.
  trusted_ = TrustedKeys::Load(settings_);
  WriteFile(In("QX123456.042"), "diff");
  // The signature itself is made with the right key, so nothing but the unreadable key file can
  // keep the diff out.
  Sign("QX123456.042", Comment("QX123456.042", kNSize, kNTime));
  const SignatureCheck check = Check("QX123456.042");
  EXPECT_EQ(check.state, SignatureState::kKeyUnusable);
  EXPECT_EQ(check.reason, "der Schlüssel aus TRUST=123456 kann nicht benutzt werden");
}

// The list version a good signature names is the diff's, or the diff is
// refused; an archive needs one diff of that version.
TEST(ListVersionMismatchTest, SaysWhichVersionWasSignedAndWhichCame) {
  const platform::PackedTime t = platform::PackDateTime({2025, 3, 1, 10, 20, 30});
  const sign::PublishedFile signed_file{"QX123456", "QX123456.Z61", 1234, t};
  diff::DiffHeader header = diff::NewDiffHeader("FILES.BBS", 1234);
  header.NTime = t;
  EXPECT_EQ(ListVersionMismatch(signed_file, header), "");
  diff::DiffHeader older = header;
  older.NSize = 1200;
  // One step of a packed time is two seconds: 10:20:30 becomes 10:20:28 in the text expected
  // below.
  older.NTime = t - 1;
  EXPECT_EQ(ListVersionMismatch(signed_file, older),
            "sie gilt für NSize 1234, NTime 01.03.2025 10:20:30, der Diff hat NSize 1200, NTime 01.03.2025 "
            "10:20:28");
  // One matching diff is enough, wherever it stands in the archive; older alone is refused.
  EXPECT_EQ(ArchiveListVersionMismatch(signed_file, {older, header}), "");
  EXPECT_EQ(ArchiveListVersionMismatch(signed_file, {older}),
            "sie gilt für NSize 1234, NTime 01.03.2025 10:20:30, die kein Diff des Archivs gibt");
  // An archive that gave no diff cannot show the signed version, so it counts as a mismatch.
  EXPECT_EQ(ArchiveListVersionMismatch(signed_file, {}).empty(), false);
}

// A missing signature waits quietly while its file is young and needs a
// person after WAITDAYS; a key that cannot be used, or a bad signature,
// needs a person at once.
TEST_F(SignatureCheckTest, WhatIsSaidAboutAFileThatIsNotTaken) {
  WriteFile(In("QX123456.Z42"), "archive");
  // The state is left at its default, which the report treats as a missing signature. The two
  // checks below are copies and so keep the signature name.
  SignatureCheck missing;
  missing.signature_name = "QS123456.Z42";
  SignatureCheck key = missing;
  key.state = SignatureState::kKeyUnusable;
  key.reason = "der Schlüssel aus TRUST=123456 kann nicht benutzt werden";
  SignatureCheck bad = missing;
  bad.state = SignatureState::kBad;
  bad.reason = "die Datei ist nicht die signierte";
  // Only the young file with a missing signature is reported on out; the cases that need a person
  // go to err. The limit of 3 days is the default of Settings, so 1 day back is young and 5 days
  // back is old.
  const struct {
    const char* what;
    const SignatureCheck& check;
    int days_back;
    std::string out;
    std::string err;
  } cases[] = {
      {"missing, young", missing, 1, "QX123456.Z42 wartet auf seine Signatur QS123456.Z42.\n", ""},
      {"missing, old", missing, 5, "",
       "QX123456.Z42: Signatur QS123456.Z42 fehlt ! Wartet seit dem dd.mm.yyyy (WAITDAYS=3).\n"},
      {"key, young", key, 0, "",
       "QX123456.Z42: der Schlüssel aus TRUST=123456 kann nicht benutzt werden ! QX123456.Z42 bleibt "
       "liegen.\n"},
      {"bad, young", bad, 0, "",
       "QX123456.Z42: Signatur QS123456.Z42 ist ungültig: die Datei ist nicht die signierte ! QX123456.Z42 "
       "bleibt liegen.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The age is taken from the file's modification time, so setting that back is all it takes to
    // make the file old.
    DaysBack(In("QX123456.Z42"), c.days_back);
    const testing::Shown shown =
        testing::ShownOnBoth([&] { ReportUnsigned(settings_, "QX123456.Z42", c.check); });
    EXPECT_EQ(testing::MaskTimes(shown.out), c.out);
    EXPECT_EQ(testing::MaskTimes(shown.err), c.err);
  }
  EXPECT_EQ(SignatureStateText(missing), "wartet auf seine Signatur QS123456.Z42");
  EXPECT_EQ(SignatureStateText(bad),
            "abgelehnt: Signatur QS123456.Z42 ist ungültig: die Datei ist nicht die signierte");
}

// The signature goes with its file for a trusted series only; what is no
// regular file stays.
TEST_F(SignatureCheckTest, ASignatureGoesWithItsFileOfATrustedSeries) {
  // Lower case on purpose: the signature must be found for the upper case name QX123456.Z42.
  WriteFile(In("qs123456.z42"), "signature");
  WriteFile(In("QS654321.Z42"), "signature of a series without TRUST");
  // A directory under a signature's name; it stays although its series is trusted.
  testing::MakeDirectory(In("QS123456.043"));
  EraseSignatureOf(settings_, trusted_, "QX123456.Z42");
  EraseSignatureOf(settings_, trusted_, "QX654321.Z42");
  EraseSignatureOf(settings_, trusted_, "QX123456.043");
  EXPECT_EQ(testing::ListDirectory(settings_.InPath),
            (std::vector<std::string>{"QS123456.043", "QS654321.Z42"}));
}

}  // namespace
}  // namespace kob::update
