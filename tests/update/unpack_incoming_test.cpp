/*
 * Tests the step that turns archives in INPATH into diffs there. Real zip archives are built,
 * UnpackIncoming runs the configured archiver command on them, and the tests compare three things:
 * the UnpackRecord returned, the entries left in INPATH and the messages in KOB.MSG. The cases
 * cover name clashes, failing archivers, the size bound, leftovers of killed runs and archives
 * that need a signature. Most tests pass a TrustedKeys without keys, so that signatures play no
 * part; the one on trusted series passes the fixture's trusted_.
 */
#include "update/unpack_incoming.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/private_directory.h"
#include "signed_receiver_fixture.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::HasSubstr, testing::ListDirectory, testing::Not, testing::ReadFile, testing::ScopedTempDir,
    testing::WriteFile;

using UnpackedDiffs = std::map<std::string, std::vector<std::string>>;

// Adds a shell and archiver commands to the signing fixture. SetUp and TearDown nest: the base is
// set up first and torn down last.
class UnpackIncomingTest : public SignedReceiverFixture {
 protected:
  void SetUp() override {
    SignedReceiverFixture::SetUp();
    // The commands are written for sh, one test even joining two with a semicolon, so COMSPEC has
    // to name that shell.
    setenv("COMSPEC", "/bin/sh", 1);
    // A command that succeeds and unpacks nothing stands in each slot, so an archive type without
    // a real archiver here ends as "left no diff".
    for (std::string& command : settings_.UnpackerCmd) command = "true %A";
    // Slot 4 serves the .Z archives. The option -o keeps unzip from asking before it overwrites,
    // which would wait for an answer in a test run.
    settings_.UnpackerCmd[4] = "unzip -o -qq %A";
  }
  void TearDown() override {
    // The environment belongs to the process and not to the fixture, so the variable would
    // otherwise reach later tests.
    unsetenv("COMSPEC");
    SignedReceiverFixture::TearDown();
  }

  std::string Messages() const { return testing::MaskTimes(ReadFile(dir_.Path("KOB.MSG"))); }

  // Archive name -> the diffs it gave, unpacked without TRUST.
  UnpackedDiffs Unpack() const {
    // The map is sorted by archive name, so tests need not know the order of the record. It drops
    // the incomplete flag; a test that needs the flag calls UnpackIncoming itself.
    UnpackRecord record;
    (void)testing::ShownOnBoth([&] { record = UnpackIncoming(settings_, untrusted_); });
    UnpackedDiffs unpacked;
    for (const UnpackedArchive& archive : record.archives()) unpacked.emplace(archive.archive, archive.diffs);
    return unpacked;
  }

  // Holds no key, so Of gives null for every series and archives are taken without a signature.
  const TrustedKeys untrusted_;
};

// QX123456.Z42 may hold any diff whose day ends in 42; only a look at what
// it gave tells which. Nothing else it holds reaches INPATH.
TEST_F(UnpackIncomingTest, RecordsWhatEachArchiveGaveAndTakesNothingElse) {
  // An ASSERT that fails inside Zip only leaves Zip; the wrapper makes the test stop as well,
  // instead of going on without its archive.
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z42", {{"QX123456.042", "a"}, {"QX123456.142", "b"}}));
  ASSERT_NO_FATAL_FAILURE(Zip("QX654321.Z07", {{"QX654321.307", "c"}, {"README.TXT", "not a diff"}}));
  WriteFile(dir_.Path("in/QX111111.001"), "there before, left alone");
  const UnpackedDiffs unpacked = Unpack();
  EXPECT_EQ(unpacked, (UnpackedDiffs{{"QX123456.Z42", {"QX123456.042", "QX123456.142"}},
                                     {"QX654321.Z07", {"QX654321.307"}}}));
  EXPECT_EQ(ReadFile(dir_.Path("in/QX123456.142")), "b");
  // The archives are still there after unpacking, while README.TXT never shows up.
  EXPECT_EQ(ListDirectory(dir_.Path("in")),
            (std::vector<std::string>{"QX111111.001", "QX123456.042", "QX123456.142", "QX123456.Z42",
                                      "QX654321.307", "QX654321.Z07"}));
  EXPECT_THAT(Messages(),
              HasSubstr("QX654321.Z07 enthielt 1 Einträge, die kein Diff des Archivs sind; entfernt: "
                        "README.TXT"));
}

// An archive never writes over an entry in INPATH: the same bytes are the
// same diff; anything else keeps the archive.
TEST_F(UnpackIncomingTest, AnEntryOfADiffsNameInInpathIsNeverReplaced) {
  WriteFile(dir_.Path("in/QX123456.042"), "the archive's");  // left by a run that was killed
  WriteFile(dir_.Path("in/QX123456.043"), "another file");
  // The next three entries are no regular files. A pipe matters because opening it to compare
  // bytes could block for want of a writer.
  testing::MakeDirectory(dir_.Path("in/QX123456.044"));
  ASSERT_EQ(mkfifo(dir_.Path("in/QX123456.045").c_str(), 0600), 0);
  // The link leads to a file with the very bytes of the archive's diff, so it would compare as
  // equal if it were followed; it must count as something else.
  ASSERT_EQ(symlink("QX123456.042", dir_.Path("in/QX123456.046").c_str()), 0);
  for (const char* day : {"42", "43", "44", "45", "46"}) {
    ASSERT_NO_FATAL_FAILURE(
        Zip(std::string("QX123456.Z") + day, {{std::string("QX123456.0") + day, "the archive's"}}));
  }
  UnpackRecord record;
  (void)testing::ShownOnBoth([&] { record = UnpackIncoming(settings_, untrusted_); });
  // An archive kept back by a clash still has its entry, marked incomplete and without diffs,
  // unlike one whose unpacking failed.
  ASSERT_EQ(record.archives().size(), 5u);
  for (const UnpackedArchive& archive : record.archives()) {
    SCOPED_TRACE(archive.archive);
    const bool same = archive.archive == "QX123456.Z42";
    EXPECT_EQ(archive.incomplete, !same);
    EXPECT_EQ(archive.diffs, same ? std::vector<std::string>{"QX123456.042"} : std::vector<std::string>{});
    if (!same) {
      // Position 10 is just behind the Z: QX123456.Z43 gives "43", and so the diff QX123456.043.
      const std::string diff = "QX123456.0" + archive.archive.substr(10);
      EXPECT_THAT(Messages(), HasSubstr(archive.archive + ": " + diff + " liegt schon anders in " +
                                        settings_.InPath + " ! Das Archiv bleibt liegen."));
    }
  }
  EXPECT_EQ(ReadFile(dir_.Path("in/QX123456.043")), "another file");
  EXPECT_EQ(platform::EntryKindOf(dir_.Path("in/QX123456.044")), platform::EntryKind::kDirectory);
  EXPECT_EQ(platform::EntryKindOf(dir_.Path("in/QX123456.045")), platform::EntryKind::kOther);
  EXPECT_EQ(platform::EntryKindOf(dir_.Path("in/QX123456.046")), platform::EntryKind::kSymlink);
}

// Two ways to fail: the archiver ends with an error status, or it succeeds but leaves no diff.
// Either way the archive stays in INPATH, has no entry in the record, and what it unpacked is
// thrown away.
TEST_F(UnpackIncomingTest, AFailedArchiveHasNoEntryAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z42", {{"QX123456.042", "a"}}));
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z43", {{"QX123456.043", "b"}}));
  WriteFile(dir_.Path("in/QX111111.A01"), "an ARC archive that gives nothing");
  // Its day fits the archive QX111111.A01, so it would wrongly count as that archive's diff if
  // INPATH were searched for results.
  WriteFile(dir_.Path("in/QX111111.001"), "there before");
  // Fails after unpacking QX123456.043.
  settings_.UnpackerCmd[4] = "unzip -o -qq %A; test ! -e QX123456.043";
  // QX123456.Z42 passes under the same command, since QX123456.043 does not lie where it is
  // unpacked.
  const UnpackedDiffs unpacked = Unpack();
  EXPECT_EQ(unpacked, (UnpackedDiffs{{"QX123456.Z42", {"QX123456.042"}}}));
  EXPECT_EQ(ListDirectory(dir_.Path("in")),
            (std::vector<std::string>{"QX111111.001", "QX111111.A01", "QX123456.042", "QX123456.Z42",
                                      "QX123456.Z43"}));
  const std::string messages = Messages();
  EXPECT_THAT(messages,
              HasSubstr("QX111111.A01 konnte nicht entpackt werden ! true %A hinterließ kein Diff"));
  EXPECT_THAT(messages,
              HasSubstr("QX123456.Z43 konnte nicht entpackt werden ! unzip -o -qq %A; test ! -e QX123456.043 "
                        "endete mit Status 1"));
}

// 20 MB of zeros in a zip of a few kilobytes, under a bound of 1 MB: the
// archiver is stopped while it writes, and nothing big stays.
TEST_F(UnpackIncomingTest, AnArchiverThatUnpacksMoreThanTheBoundIsStopped) {
  // The unit is MB, as the message below says.
  settings_.UnpackLimit = 1;
  ASSERT_NO_FATAL_FAILURE(Zip("QX123456.Z42", {{"QX123456.042", std::string(20 << 20, '\0')}}));
  const std::string archive = ReadFile(dir_.Path("in/QX123456.Z42"));
  // Makes sure of the premise: the archive is far smaller than the bound, so only the unpacked
  // bytes can exceed it.
  ASSERT_LT(archive.size(), 100000u);
  EXPECT_TRUE(Unpack().empty());
  EXPECT_EQ(ListDirectory(dir_.Path("in")), std::vector<std::string>{"QX123456.Z42"});
  // The archive must come through the stopped run byte for byte.
  EXPECT_EQ(ReadFile(dir_.Path("in/QX123456.Z42")), archive);
  EXPECT_THAT(Messages(),
              HasSubstr("QX123456.Z42 konnte nicht entpackt werden ! unzip -o -qq %A entpackte mehr als 1 "
                        "MB (UNPACKLIMIT)"));
}

// A killed run leaves its private directory; one that a run still works
// in stays.
TEST_F(UnpackIncomingTest, LeftoversOfKilledRunsAreRemovedFirst) {
  testing::MakeDirectory(dir_.Path("in/~KOB-UNPACK-aB3xYz"));
  // A nested directory with a file in it, so that removal has to go down the whole tree.
  testing::MakeDirectory(dir_.Path("in/~KOB-UNPACK-aB3xYz/sub"));
  WriteFile(dir_.Path("in/~KOB-UNPACK-aB3xYz/sub/QX123456.042"), "half");
  WriteFile(dir_.Path("in/~KOB-UNPACK-file"), "not a directory: not ours");
  // Must live until INPATH has been listed, as it stands for a run still at work in its directory.
  platform::PrivateDirectory in_use;
  ASSERT_EQ(platform::PrivateDirectory::Create(settings_.InPath, "~KOB-UNPACK-", &in_use), platform::kOk);
  EXPECT_TRUE(Unpack().empty());
  // Cuts INPATH and the slash off to get the bare entry name. Its ending differs from run to run,
  // so its place beside "~KOB-UNPACK-file" is found by sorting.
  std::vector<std::string> expected = {in_use.path().substr(settings_.InPath.size() + 1), "~KOB-UNPACK-file"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDirectory(dir_.Path("in")), expected);
}

// A diff's header, 41 bytes, for FILES.BBS with the NSize and NTime given.
std::string Header(std::int32_t nsize, platform::PackedTime ntime) {
  diff::DiffHeader header = diff::NewDiffHeader("FILES.BBS", nsize);
  header.NTime = ntime;
  const diff::HeaderBytes bytes = diff::EncodeHeader(header);
  return {bytes.begin(), bytes.end()};
}

// With TRUST for QX123456 an archive is unpacked only when a good signature
// lies beside it, checked on the copy that is unpacked, and one of its
// diffs has the list version signed; the diffs an older day's archive
// still holds come with it. Nothing else reaches INPATH, and the archiver
// never sees an archive without a good signature.
TEST_F(UnpackIncomingTest, ATrustedSeriesArchiveIsUnpackedOnlyWithAGoodSignature) {
  // 10 June 2025 is day 161 of the year, hence the diff QX123456.161. An archive name keeps only
  // the last two digits, so day 061 belongs in QX123456.Z61 too.
  const platform::PackedTime t = platform::PackDateTime({2025, 6, 10, 10, 20, 30});
  const std::string archive = "QX123456.Z61";
  const std::string comment = Comment(archive, 161, t);
  // Whether the archiver ran and whether diffs arrive are kept apart because the signed list
  // version can be compared only with the headers of unpacked diffs: a wrong version is noticed
  // after the archiver ran, a missing or bad signature before.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool unpacked;                   // the archiver ran
    std::vector<std::string> diffs;  // what it gives
    std::string said;                // on either stream
  };
  const Case cases[] = {
      {"signed", [&] { Sign(archive, comment); }, true, {"QX123456.061", "QX123456.161"}, ""},
      {"no signature yet", [] {}, false, {}, "QX123456.Z61 wartet auf seine Signatur QS123456.Z61.\n"},
      {"a byte changed after signing",
       [&] {
         Sign(archive, comment);
         WriteFile(In(archive), ReadFile(In(archive)) + "x");
       },
       false,
       {},
       "QX123456.Z61: Signatur QS123456.Z61 ist ungültig: die Datei ist nicht die signierte ! QX123456.Z61 "
       "bleibt liegen.\n"},
      {"signed for another list version",
       [&] { Sign(archive, Comment(archive, 162, t)); },
       true,
       {},
       "QX123456.Z61: Signatur QS123456.Z61 ist ungültig: sie gilt für NSize 162, NTime 10.06.2025 10:20:30, "
       "die kein Diff des Archivs gibt ! QX123456.Z61 bleibt liegen.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : ListDirectory(settings_.InPath)) testing::EraseIfExists(In(name));
    // Only the second diff has the version that the good signature names, size 161 and time t; the
    // first is the older one that comes along with it.
    ASSERT_NO_FATAL_FAILURE(
        Zip(archive, {{"QX123456.061", Header(61, t - 200)}, {"QX123456.161", Header(161, t)}}));
    c.prepare();
    // Taken after prepare, so that the signature file counts as there before. The diffs of the
    // case are then the only entries that may be added, and a leftover working directory would
    // fail the comparison.
    const std::vector<std::string> before = ListDirectory(settings_.InPath);
    UnpackRecord record;
    const testing::Shown shown = testing::ShownOnBoth([&] { record = UnpackIncoming(settings_, trusted_); });
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.diffs.begin(), c.diffs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDirectory(settings_.InPath), expected);
    if (c.unpacked) {
      EXPECT_THAT(shown.out, HasSubstr("Entpacke " + archive));
    } else {
      EXPECT_THAT(shown.out, Not(HasSubstr("Entpacke " + archive)));
    }
    // An empty text is found in any output, so the signed case asks for no particular message
    // here.
    EXPECT_THAT(shown.out + shown.err, HasSubstr(c.said)) << shown.out << shown.err;
    if (c.diffs.empty()) {
      EXPECT_TRUE(record.archives().empty());
      continue;
    }
    ASSERT_EQ(record.archives().size(), 1u);
    EXPECT_EQ(record.archives()[0].diffs, c.diffs);
    for (const std::string& diff : c.diffs) {
      SCOPED_TRACE(diff);
      // Holds for QX123456.061 as well, though its own header is not the version signed: the
      // signature covers the whole archive. The version recorded is that of the file now in
      // INPATH.
      EXPECT_EQ(record.SignedVersion(diff), platform::VersionOf(In(diff)));
    }
  }
  // Without TRUST the same archive gives its diffs, but none is signed.
  UnpackRecord record;
  (void)testing::ShownOnBoth([&] { record = UnpackIncoming(settings_, untrusted_); });
  // INPATH still holds the last case's archive, whose signature names another list version;
  // without TRUST that is no obstacle to unpacking it.
  EXPECT_FALSE(record.SignedVersion("QX123456.161"));
}

TEST(NotAFileReasonTest, NamesWhatAnEntryIs) {
  ScopedTempDir dir;
  WriteFile(dir.Path("file"), "");
  testing::MakeDirectory(dir.Path("dir"));
  // The link leads to a regular file and is refused all the same, so the entry itself is judged
  // and not its target.
  ASSERT_EQ(symlink("file", dir.Path("link").c_str()), 0);
  EXPECT_EQ(NotAFileReason(dir.Path("file")), "");
  // A missing entry gives the same empty text as a regular file, so an empty result does not prove
  // that the file exists.
  EXPECT_EQ(NotAFileReason(dir.Path("missing")), "");
  EXPECT_EQ(NotAFileReason(dir.Path("dir")), "Keine normale Datei: Verzeichnis");
  EXPECT_EQ(NotAFileReason(dir.Path("link")), "Keine normale Datei: symbolischer Link");
  EXPECT_EQ(NotAFileReason("/dev/null"), "Keine normale Datei: Gerät, Pipe oder Socket");
}

}  // namespace
}  // namespace kob::update
