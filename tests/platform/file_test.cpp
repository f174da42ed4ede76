/*
 * Tests the file layer against a real directory on disk: opening and creating, reading and
 * writing, packed times, renames, directories, entry kinds and versions. Each test starts with its
 * own temporary directory, sets the scene with helpers or raw POSIX calls, and acts through File
 * or the free functions. The outcome is then often checked by another route, such as reading the
 * file back by its path. Operations that can fail return an error number, with kOk for success,
 * and hand values back through pointers. A File passed to a failed open is expected to end up
 * closed, even if it was open before.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error_number.h"
#include "test_util.h"

namespace kob::platform {
namespace {

using testing::MakeDirectory, testing::ReadFile, testing::ScopedTempDir, testing::WriteFile;

// Reads from the current position, not from the start, so callers seek first when they want the
// whole file. It makes a single Read of at most 64 KiB and cuts the string to the count that came
// back; longer contents would be truncated. The check is an EXPECT because ASSERT macros can only
// be used in functions that return void.
std::string ReadAll(File* file) {
  std::string text(64 * 1024, '\0');
  std::size_t got = 0;
  EXPECT_EQ(file->Read(text.data(), text.size(), &got), kOk);
  text.resize(got);
  return text;
}

class FileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so names such as "data" or "list" can be
  // used again in several tests without meeting an older file.
  ScopedTempDir dir_;
};

TEST_F(FileTest, SetTimeReadsBackAsTheSamePackedValue) {
  // The seconds are even throughout, because a packed time counts in steps of two seconds and an
  // odd one could not read back unchanged. The entry in 2038 is, taken as UTC, one second past
  // what a signed 32-bit time_t can hold.
  const DateTime times[] = {
      {1980, 1, 1, 0, 0, 0},    {1998, 3, 5, 14, 2, 8},     {2024, 7, 1, 12, 0, 0},  // summer time
      {2024, 10, 27, 2, 30, 0},  // exists twice in Europe/Berlin
      {2038, 1, 19, 3, 14, 8},  {2107, 12, 31, 23, 59, 58},
  };
  const std::string path = dir_.Path("list");
  WriteFile(path, "x");
  for (const DateTime& t : times) {
    const PackedTime packed = PackDateTime(t);
    SCOPED_TRACE(::testing::Message()
                 << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute);
    File file;
    ASSERT_EQ(File::OpenExisting(path, OpenMode::kReadWrite, &file), kOk);
    ASSERT_EQ(file.SetTime(packed), kOk);
    PackedTime read_back = 0;
    ASSERT_EQ(file.GetTime(&read_back), kOk);
    EXPECT_EQ(read_back, packed);
    // The time is read once more by path after the close, so a close that stamped the file with
    // the current time would be noticed here.
    ASSERT_EQ(file.Close(), kOk);
    ASSERT_EQ(GetFileTime(path, &read_back), kOk);
    EXPECT_EQ(read_back, packed);
    EXPECT_EQ(kob::testing::FileTime(path), packed);  // the real mtime, read independently
  }
}

// Reading a time never fails because of the date: a value before 1980 or after 2107 comes back as
// the nearest one that can be packed. Since seconds go in steps of two, the last one is 23:59:58,
// and 23:59:59 on the same day reads as that.
TEST_F(FileTest, TimesOutsideTheFatRangeAreClamped) {
  struct Case {
    DateTime mtime;
    DateTime reads_as;
  };
  const DateTime first{1980, 1, 1, 0, 0, 0};
  const DateTime last{2107, 12, 31, 23, 59, 58};
  const Case cases[] = {
      {{1979, 12, 31, 23, 59, 59}, first}, {{1970, 1, 1, 1, 0, 0}, first},
      {{1955, 6, 1, 12, 0, 0}, first},  // before the epoch
      {{1980, 1, 1, 0, 0, 1}, first},   // odd second, rounded down
      {{2107, 12, 31, 23, 59, 59}, last},  {{2108, 1, 1, 0, 0, 0}, last},
      {{2200, 6, 1, 0, 0, 0}, last},
  };
  const std::string path = dir_.Path("list");
  WriteFile(path, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mtime.year << "-" << c.mtime.month << "-" << c.mtime.day);
    // The helper sets the time directly from calendar fields, since a packed value could not
    // express a year such as 1955 and SetTime accepts nothing else.
    kob::testing::SetFileTime(path, c.mtime);
    PackedTime time = 0;
    ASSERT_EQ(GetFileTime(path, &time), kOk);
    EXPECT_EQ(time, PackDateTime(c.reads_as));
    // The same clamping must hold for an open handle as for a path, so both ways of reading the
    // time are compared with the same expected value.
    File file;
    ASSERT_EQ(File::OpenExisting(path, OpenMode::kRead, &file), kOk);
    ASSERT_EQ(file.GetTime(&time), kOk);
    EXPECT_EQ(time, PackDateTime(c.reads_as));
  }
}

TEST_F(FileTest, CreateReadWriteSeekAndSize) {
  const std::string path = dir_.Path("data");
  File file;
  ASSERT_EQ(File::Create(path, &file), kOk);
  EXPECT_TRUE(file.is_open());
  // The count is passed explicitly, so no terminating null is written: the 11 characters give size
  // 11 and leave the position at 11.
  ASSERT_EQ(file.Write("hello world", 11), kOk);
  std::int64_t size = 0;
  ASSERT_EQ(file.Size(&size), kOk);
  EXPECT_EQ(size, 11);
  std::int64_t position = 0;
  ASSERT_EQ(file.Position(&position), kOk);
  EXPECT_EQ(position, 11);

  // Offsets count from the start of the file. From 6, behind "hello ", the remaining five bytes
  // are "world".
  ASSERT_EQ(file.Seek(6), kOk);
  EXPECT_EQ(ReadAll(&file), "world");
  ASSERT_EQ(file.Seek(0), kOk);
  // Writing in the middle replaces bytes and neither inserts nor truncates: one byte at offset 0
  // turns "hello world" into "Jello world".
  ASSERT_EQ(file.Write("J", 1), kOk);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(ReadFile(path), "Jello world");
}

TEST_F(FileTest, CreateEmptiesAnExistingFile) {
  const std::string path = dir_.Path("data");
  WriteFile(path, "old contents");
  File file;
  ASSERT_EQ(File::Create(path, &file), kOk);
  // Nothing is written between Create and Close, so the empty contents can only come from Create
  // itself.
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(FileTest, ReadStopsAtTheEndAndReadExactReportsAShortFile) {
  const std::string path = dir_.Path("data");
  WriteFile(path, "ab");
  File file;
  ASSERT_EQ(File::OpenExisting(path, OpenMode::kRead, &file), kOk);
  char buffer[4] = {};
  // The odd start value makes sure that Read really sets the count, also when it reads less than
  // was asked for.
  std::size_t got = 99;
  ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), kOk);
  EXPECT_EQ(got, 2u);
  // The end of the file is no error for Read: it returns kOk with a count of 0. Callers that loop
  // must stop on the count, not on the result.
  ASSERT_EQ(file.Read(buffer, sizeof buffer, &got), kOk);
  EXPECT_EQ(got, 0u);

  ASSERT_EQ(file.Seek(0), kOk);
  // ReadExact treats a short file as a failure: 4 bytes are wanted and 2 are there. The Seek that
  // follows puts the position back, so the next read does not depend on where the failed one
  // stopped.
  EXPECT_EQ(file.ReadExact(buffer, 4), kDiskReadError);
  ASSERT_EQ(file.Seek(0), kOk);
  EXPECT_EQ(file.ReadExact(buffer, 2), kOk);
  EXPECT_EQ(std::string(buffer, 2), "ab");
}

TEST_F(FileTest, AppendWritesAtTheEnd) {
  const std::string path = dir_.Path("log");
  WriteFile(path, "first\r\n");
  File file;
  ASSERT_EQ(File::OpenForAppend(path, &file), kOk);
  ASSERT_EQ(file.Write("second\r\n", 8), kOk);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\n");
}

// Two handles on one log stand for two writers at the same time. The created flag tells the one
// that made the file from the one that found it, and neither open may discard what the other
// wrote.
TEST_F(FileTest, AppendOrCreateNeverTruncatesAndTellsWhoCreated) {
  const std::string path = dir_.Path("log");
  File first;
  bool created = false;
  ASSERT_EQ(File::OpenForAppendOrCreate(path, &first, &created), kOk);
  EXPECT_TRUE(created);
  File second;
  ASSERT_EQ(File::OpenForAppendOrCreate(path, &second, &created), kOk);
  EXPECT_FALSE(created);
  // Interleaved writers of two handles both land at the end.
  ASSERT_EQ(first.Write("a1", 2), kOk);
  ASSERT_EQ(second.Write("b1", 2), kOk);
  ASSERT_EQ(first.Write("a2", 2), kOk);
  // With a position of its own per handle, "b1" would land on top of "a1" and the file would end
  // as "b1a2". All six bytes survive only if the end is looked up anew at each write.
  EXPECT_EQ(ReadFile(path), "a1b1a2");
  // The handle passed in is still open from above. The failed opens must leave it closed, as the
  // last check shows, so that a caller cannot go on writing to the earlier file by mistake.
  EXPECT_EQ(File::OpenForAppendOrCreate(dir_.path(), &first, &created), kAccessDenied);
  EXPECT_EQ(File::OpenForAppendOrCreate(dir_.Path("missing/log"), &first, &created), kFileNotFound);
  EXPECT_FALSE(first.is_open());
}

TEST_F(FileTest, OpensNeverCreateAFile) {
  // The last case differs in its error: a missing component gives kFileNotFound, while a component
  // that exists but is no directory gives kPathNotFound.
  struct Case {
    const char* name;
    std::string path;
    int expected;
  };
  WriteFile(dir_.Path("plain"), "x");
  const Case cases[] = {
      {"missing file", dir_.Path("missing"), kFileNotFound},
      {"missing directory", dir_.Path("nodir/missing"), kFileNotFound},
      {"file used as a directory", dir_.Path("plain/missing"), kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File file;
    for (const OpenMode mode : {OpenMode::kRead, OpenMode::kWrite, OpenMode::kReadWrite}) {
      EXPECT_EQ(File::OpenExisting(c.path, mode, &file), c.expected);
      EXPECT_FALSE(file.is_open());
    }
    EXPECT_EQ(File::OpenForAppend(c.path, &file), c.expected);
    EXPECT_FALSE(file.is_open());
    // The modes that write are the ones that could leave a new file behind, so the disk is checked
    // after all the opens for this path.
    EXPECT_FALSE(kob::testing::Exists(c.path));
  }
}

TEST_F(FileTest, OpensReadWriteAndWriteOnly) {
  const std::string path = dir_.Path("list");
  WriteFile(path, "abc");
  File file;
  ASSERT_EQ(File::OpenExisting(path, OpenMode::kReadWrite, &file), kOk);
  char byte = 0;
  ASSERT_EQ(file.ReadExact(&byte, 1), kOk);
  EXPECT_EQ(byte, 'a');
  // Reads and writes share one position. After reading 'a' it stands at 1, so the "X" replaces the
  // 'b' and the file becomes "aXc".
  ASSERT_EQ(file.Write("X", 1), kOk);
  // The handle is opened again without a Close in between, so OpenExisting has to accept a File
  // that is in use. The size of 3 afterwards shows that write mode keeps the contents.
  ASSERT_EQ(File::OpenExisting(path, OpenMode::kWrite, &file), kOk);
  std::int64_t size = 0;
  ASSERT_EQ(file.Size(&size), kOk);
  EXPECT_EQ(size, 3);
  std::size_t got = 0;
  EXPECT_NE(file.Read(&byte, 1, &got), kOk);  // write only
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(ReadFile(path), "aXc");
}

TEST_F(FileTest, ADirectoryCannotBeOpenedAsAFile) {
  File file;
  // POSIX lets a directory be opened for reading and refuses it only for writing. The read mode
  // therefore needs a check of the file type to give the same kAccessDenied as the others.
  for (const OpenMode mode : {OpenMode::kRead, OpenMode::kWrite, OpenMode::kReadWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_EQ(File::OpenExisting(dir_.path(), mode, &file), kAccessDenied);
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(File::OpenForAppend(dir_.path(), &file), kAccessDenied);
  EXPECT_EQ(File::Create(dir_.path(), &file), kAccessDenied);
}

// A FIFO or a device where a list or KOB.CFG is expected would make the
// run wait for a writer or read endless bytes: such entries are refused at
// once. Safeguard: O_NONBLOCK and the fstat check in OpenExisting.
TEST_F(FileTest, OnlyRegularFilesAreOpenedAndAFifoIsNeverWaitedOn) {
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  // The link target is relative, so it is resolved from the directory that holds the link, not
  // from the working directory of the test.
  ASSERT_EQ(symlink("fifo", dir_.Path("to-fifo").c_str()), 0);
  for (const char* path : {"fifo", "to-fifo"}) {
    for (const OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite}) {
      SCOPED_TRACE(std::string(path) + " " + std::to_string(static_cast<int>(mode)));
      File file;
      EXPECT_EQ(File::OpenExisting(dir_.Path(path), mode, &file), kAccessDenied);
      EXPECT_FALSE(file.is_open());
    }
    File file;
    // Only failure is required here, not a certain error. A FIFO without a reader already makes a
    // non-blocking open for writing fail, before its type could be looked at.
    EXPECT_NE(File::OpenForAppend(dir_.Path(path), &file), kOk);
  }
  File device;
  EXPECT_EQ(File::OpenExisting("/dev/null", OpenMode::kRead, &device), kAccessDenied);
  WriteFile(dir_.Path("file"), "x");
  ASSERT_EQ(symlink("file", dir_.Path("to-file").c_str()), 0);
  File file;
  // A symlink to a regular file is accepted by default: what counts is the type of the file at the
  // end of the link, not the link itself.
  ASSERT_EQ(File::OpenExisting(dir_.Path("to-file"), OpenMode::kRead, &file), kOk);
  EXPECT_EQ(ReadAll(&file), "x");  // reads wait as usual: the descriptor is not left non-blocking
}

// Links::kRefuse: a symlink at the name (wherever it leads, also to a file
// that does not exist) is refused like a FIFO, and its target is neither
// read, written nor created; a link in the directory part is followed.
TEST_F(FileTest, OpensThatRefuseLinksNeverGoThroughOne) {
  WriteFile(dir_.Path("victim"), "victim");
  ASSERT_EQ(symlink("victim", dir_.Path("link").c_str()), 0);
  // The target "created" does not exist, so an open that creates files and follows the link would
  // make it. Its absence is checked after the loop.
  ASSERT_EQ(symlink("created", dir_.Path("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    File file;
    EXPECT_EQ(File::OpenExisting(dir_.Path(name), OpenMode::kRead, &file, Links::kRefuse), kAccessDenied);
    EXPECT_EQ(File::OpenForAppend(dir_.Path(name), &file, Links::kRefuse), kAccessDenied);
    // Starting with true shows that a refused open sets the flag to false itself. A caller that
    // looks at it after an error must not believe that it made the file.
    bool created = true;
    EXPECT_EQ(File::OpenForAppendOrCreate(dir_.Path(name), &file, &created, Links::kRefuse), kAccessDenied);
    EXPECT_FALSE(created);
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(ReadFile(dir_.Path("victim")), "victim");
  EXPECT_FALSE(kob::testing::Exists(dir_.Path("created")));
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  File file;
  bool created = true;
  EXPECT_NE(File::OpenForAppendOrCreate(dir_.Path("fifo"), &file, &created, Links::kRefuse), kOk)
      << "never waits for a reader";

  MakeDirectory(dir_.Path("real"));
  WriteFile(dir_.Path("real/file"), "x");
  ASSERT_EQ(symlink("real", dir_.Path("dir-link").c_str()), 0);
  // Only the last component of the path is held to the rule: "dir-link" is a symlink to a
  // directory and is followed, while "file" below it is a regular entry.
  ASSERT_EQ(File::OpenExisting(dir_.Path("dir-link/file"), OpenMode::kRead, &file, Links::kRefuse), kOk);
  EXPECT_EQ(ReadAll(&file), "x");
  ASSERT_EQ(File::OpenForAppendOrCreate(dir_.Path("dir-link/new"), &file, &created, Links::kRefuse), kOk);
  EXPECT_TRUE(created);
  ASSERT_EQ(File::OpenForAppendOrCreate(dir_.Path("dir-link/new"), &file, &created, Links::kRefuse), kOk);
  EXPECT_FALSE(created);
}

// Both paths are resolved before they are compared, so symlinks, ".." and trailing slashes make no
// difference. The comparison must go by whole components: "input" starts with the letters of "in"
// but does not lie inside it. A directory that does not exist is inside nothing, even if its name
// would fit.
TEST_F(FileTest, SameOrInsideComparesResolvedDirectories) {
  MakeDirectory(dir_.Path("in"));
  MakeDirectory(dir_.Path("in/lists"));
  MakeDirectory(dir_.Path("input"));
  ASSERT_EQ(symlink("in/lists", dir_.Path("lists-link").c_str()), 0);
  const struct {
    std::string inner;
    std::string outer;
    bool inside;
  } cases[] = {
      {dir_.Path("in"), dir_.Path("in"), true},
      {dir_.Path("in/lists"), dir_.Path("in"), true},
      {dir_.Path("lists-link"), dir_.Path("in"), true},
      {dir_.Path("in/../in/lists/"), dir_.Path("in/"), true},
      {dir_.Path("in"), "", true},  // the root
      {dir_.Path("in"), dir_.Path("in/lists"), false},
      {dir_.Path("input"), dir_.Path("in"), false},
      {dir_.Path("missing"), dir_.Path("in"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner + " in " + c.outer);
    EXPECT_EQ(IsSameOrInside(c.inner, c.outer), c.inside);
  }
}

// Temporary files are made with CreateNew: nothing that holds the name is
// ever opened, a symlink least of all, wherever it leads.
TEST_F(FileTest, CreateNewNeverOpensWhatIsThere) {
  WriteFile(dir_.Path("victim"), "victim");
  WriteFile(dir_.Path("file"), "old");
  MakeDirectory(dir_.Path("dir"));
  ASSERT_EQ(symlink("victim", dir_.Path("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir_.Path("dangling").c_str()), 0);
  for (const char* name : {"file", "dir", "link", "dangling"}) {
    SCOPED_TRACE(name);
    File file;
    // A dangling link counts as existing as well, because the name itself is taken. Reporting it
    // as missing would lead a caller to create the link's target.
    EXPECT_EQ(File::CreateNew(dir_.Path(name), &file), kFileExists);
    EXPECT_FALSE(file.is_open());
  }
  EXPECT_EQ(ReadFile(dir_.Path("victim")), "victim");
  EXPECT_EQ(ReadFile(dir_.Path("file")), "old");
  EXPECT_FALSE(kob::testing::Exists(dir_.Path("nowhere")));
  File file;
  ASSERT_EQ(File::CreateNew(dir_.Path("new"), &file), kOk);
  ASSERT_EQ(file.Write("abc", 3), kOk);
  // The handle from CreateNew both writes and reads, so a temporary file can be checked or copied
  // without opening it again by name.
  ASSERT_EQ(file.Seek(0), kOk);
  EXPECT_EQ(ReadAll(&file), "abc");
  EXPECT_EQ(File::CreateNew(dir_.Path("missing/new"), &file), kFileNotFound);
}

TEST_F(FileTest, DirectoriesAreMadeOnlyWhereNothingIs) {
  // The qualification is needed: the using-declaration above brings in the test helper of the same
  // name, which would otherwise be found first.
  ASSERT_EQ(platform::MakeDirectory(dir_.Path("dir")), kOk);
  EXPECT_TRUE(DirectoryExists(dir_.Path("dir")));
  EXPECT_EQ(platform::MakeDirectory(dir_.Path("dir")), kFileExists);
  WriteFile(dir_.Path("file"), "");
  EXPECT_EQ(platform::MakeDirectory(dir_.Path("file")), kFileExists);
  ASSERT_EQ(symlink("nowhere", dir_.Path("dangling").c_str()), 0);
  EXPECT_EQ(platform::MakeDirectory(dir_.Path("dangling")), kFileExists);
  WriteFile(dir_.Path("dir/inside"), "");
  EXPECT_NE(RemoveDirectory(dir_.Path("dir")), kOk);  // not empty
  // The directory has to be emptied before it can go. RemoveDirectory does not delete contents, so
  // a wrong call cannot take files with it.
  ASSERT_EQ(EraseFile(dir_.Path("dir/inside")), kOk);
  EXPECT_EQ(RemoveDirectory(dir_.Path("dir")), kOk);
  EXPECT_FALSE(DirectoryExists(dir_.Path("dir")));
}

TEST_F(FileTest, AClosedFileReportsFileNotOpen) {
  File file;
  char byte = 0;
  std::size_t got = 0;
  std::int64_t value = 0;
  PackedTime time = 0;
  EXPECT_EQ(file.Read(&byte, 1, &got), kFileNotOpen);
  EXPECT_EQ(file.Write(&byte, 1), kFileNotOpen);
  EXPECT_EQ(file.Seek(0), kFileNotOpen);
  EXPECT_EQ(file.Size(&value), kFileNotOpen);
  EXPECT_EQ(file.GetTime(&time), kFileNotOpen);
  EXPECT_EQ(file.SetTime(0x00210000u), kFileNotOpen);
  // Closing is the exception: on a File that was never opened it succeeds, so cleanup code may
  // call it without asking is_open first.
  EXPECT_EQ(file.Close(), kOk);
}

TEST_F(FileTest, AMovedHandleKeepsTheFileOpen) {
  const std::string path = dir_.Path("data");
  File first;
  ASSERT_EQ(File::Create(path, &first), kOk);
  File second = std::move(first);
  // Looking at the moved-from object is intended: it must count as closed, or two objects would
  // own one descriptor and the second close could hit an unrelated file.
  EXPECT_FALSE(first.is_open());
  ASSERT_EQ(second.Write("x", 1), kOk);
  File third;
  third = std::move(second);
  // The position travels with the handle through both the move constructor and the move
  // assignment, so "y" lands behind "x" and does not replace it.
  ASSERT_EQ(third.Write("y", 1), kOk);
  ASSERT_EQ(third.Close(), kOk);
  EXPECT_EQ(ReadFile(path), "xy");
}

TEST_F(FileTest, ExistenceTellsFilesFromDirectories) {
  WriteFile(dir_.Path("file"), "");
  EXPECT_TRUE(FileExists(dir_.Path("file")));
  EXPECT_FALSE(FileExists(dir_.path()));
  EXPECT_FALSE(FileExists(dir_.Path("missing")));
  EXPECT_TRUE(DirectoryExists(dir_.path()));
  EXPECT_FALSE(DirectoryExists(dir_.Path("file")));
  EXPECT_FALSE(DirectoryExists(dir_.Path("missing")));
}

TEST_F(FileTest, EntryKindDoesNotFollowSymlinks) {
  WriteFile(dir_.Path("file"), "");
  MakeDirectory(dir_.Path("dir"));
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("file", dir_.Path("to-file").c_str()), 0);
  ASSERT_EQ(symlink("dir", dir_.Path("to-dir").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir_.Path("dangling").c_str()), 0);
  // Links are reported as links, whether they lead to a file, a directory or nothing. "file/below"
  // asks for an entry under a regular file and counts as missing, not as an error of its own.
  const struct {
    const char* name;
    EntryKind kind;
  } cases[] = {
      {"file", EntryKind::kFile},       {"dir", EntryKind::kDirectory},
      {"fifo", EntryKind::kOther},      {"to-file", EntryKind::kSymlink},
      {"to-dir", EntryKind::kSymlink},  {"dangling", EntryKind::kSymlink},
      {"missing", EntryKind::kMissing}, {"file/below", EntryKind::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EntryKindOf(dir_.Path(c.name)), c.kind);
  }
  EXPECT_EQ(EntryKindOf("/dev/null"), EntryKind::kOther);
}

TEST_F(FileTest, AnEntrysVersionChangesWithEveryWriteAndNewTime) {
  const std::string path = dir_.Path("QX123456.042");
  EXPECT_EQ(VersionOf(path), std::nullopt);
  kob::testing::WriteFile(path, "a");
  const std::optional<EntryVersion> first = VersionOf(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(VersionOf(path), first) << "looking changes nothing";
  kob::testing::WriteFile(path, "a");  // the same bytes written again
  const std::optional<EntryVersion> rewritten = VersionOf(path);
  // Same name, same size and same bytes, yet another version: it shows that the file was written,
  // not that its contents differ.
  EXPECT_NE(rewritten, first);
  kob::testing::SetFileTime(path, {2025, 3, 1, 10, 20, 30});
  EXPECT_NE(VersionOf(path), rewritten);
  ASSERT_EQ(EraseFile(path), kOk);
  kob::testing::WriteFile(path, "a");
  EXPECT_NE(VersionOf(path), rewritten) << "a new file of the same name";
}

TEST_F(FileTest, MayWriteInTellsAWritableDirectory) {
  EXPECT_TRUE(MayWriteIn(dir_.path()));
  EXPECT_FALSE(MayWriteIn(dir_.Path("missing")));
}

TEST_F(FileTest, RenameReplacesTheTargetAndEraseRemoves) {
  WriteFile(dir_.Path("new"), "new");
  WriteFile(dir_.Path("old"), "old");
  ASSERT_EQ(RenameFile(dir_.Path("new"), dir_.Path("old")), kOk);
  EXPECT_EQ(ReadFile(dir_.Path("old")), "new");
  EXPECT_FALSE(kob::testing::Exists(dir_.Path("new")));

  EXPECT_EQ(RenameFile(dir_.Path("missing"), dir_.Path("old")), kFileNotFound);
  // That this succeeds also shows that the failed rename from a missing source left the target
  // where it was.
  ASSERT_EQ(EraseFile(dir_.Path("old")), kOk);
  EXPECT_FALSE(kob::testing::Exists(dir_.Path("old")));
  EXPECT_EQ(EraseFile(dir_.Path("old")), kFileNotFound);
  PackedTime time = 1;
  EXPECT_EQ(GetFileTime(dir_.Path("old"), &time), kFileNotFound);
}

TEST_F(FileTest, SyncDirectoryOfAMissingDirectoryFails) {
  EXPECT_EQ(SyncDirectory(dir_.path()), kOk);
  EXPECT_EQ(SyncDirectory(dir_.Path("missing")), kFileNotFound);
}

// A version tells any change of the file from a moment before, also within
// the few milliseconds in which its times do not move on: a write of the
// same size, a longer one, a time put back, a file renamed into its place.
// Reading the file leaves it as it is, and an open file tells the version
// of its entry.
TEST_F(FileTest, AVersionChangesWithEveryChangeOfTheFileButNotWithReading) {
  const std::string path = dir_.Path("diff");
  // Each entry is one way to change the file that a weaker comparison could miss. The lambdas
  // capture nothing, so they convert to plain function pointers, and a failed ASSERT inside one
  // leaves only that lambda.
  const struct {
    const char* what;
    bool wait;  // past the file system's time granularity
    void (*change)(const std::string& path);
  } changes[] = {
      {"bytes of the same size", true, [](const std::string& p) { WriteFile(p, "ABCDEF"); }},
      {"grown at once", false, [](const std::string& p) { WriteFile(p, "abcdefg"); }},
      {"its time put back", true,
       [](const std::string& p) {
         // Setting the packed time to the value it already has leaves nothing to see at that
         // precision, so the version must rest on more than the packed time.
         PackedTime time = 0;
         ASSERT_EQ(GetFileTime(p, &time), kOk);
         File file;
         ASSERT_EQ(File::OpenExisting(p, OpenMode::kReadWrite, &file), kOk);
         ASSERT_EQ(file.SetTime(time), kOk);
       }},
      {"another file in its place", false,
       [](const std::string& p) {
         // The replacement has the same six bytes, so neither size nor contents give it away, and
         // without a wait the times may be equal too.
         WriteFile(p + ".other", "abcdef");
         ASSERT_EQ(RenameFile(p + ".other", p), kOk);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    // Writing the file anew in each round gives the next change the same starting contents,
    // whatever the one before left behind.
    WriteFile(path, "abcdef");
    const std::optional<EntryVersion> before = VersionOf(path);
    ASSERT_TRUE(before.has_value());
    File file;
    ASSERT_EQ(File::OpenExisting(path, OpenMode::kReadWrite, &file), kOk);
    EXPECT_EQ(ReadAll(&file), "abcdef");
    EntryVersion open_version;
    ASSERT_EQ(file.Version(&open_version), kOk);
    EXPECT_EQ(open_version, *before) << "reading is no change";
    EXPECT_EQ(VersionOf(path), before);
    // The 10 ms are for changes that only the file's times can show. Growing from 6 to 7 bytes or
    // swapping in another file must be noticed at once, so those entries do not wait.
    if (c.wait) usleep(10000);
    c.change(path);
    EXPECT_NE(VersionOf(path), before);
  }
  File closed;
  EntryVersion none;
  EXPECT_EQ(closed.Version(&none), kFileNotOpen);
}

TEST_F(FileTest, TruncateCutsAndLengthens) {
  File file;
  ASSERT_EQ(File::Create(dir_.Path("f"), &file), kOk);
  ASSERT_EQ(file.Write("abcdef", 6), kOk);
  ASSERT_EQ(file.Truncate(2), kOk);
  // Lengthening fills with zero bytes and does not bring back what was cut: "abcdef" becomes "ab",
  // then "ab" and two nulls. The expected string is built with its length, since a plain literal
  // would end at the first null.
  ASSERT_EQ(file.Truncate(4), kOk);
  ASSERT_EQ(file.Close(), kOk);
  EXPECT_EQ(ReadFile(dir_.Path("f")), std::string("ab\0\0", 4));
  EXPECT_EQ(file.Truncate(1), kFileNotOpen);
}

// Only a file or directory that is not there is "not found"; a file that is
// there and fails to open is something else.
TEST_F(FileTest, NotFoundIsOnlyAMissingFileOrDirectory) {
  File file;
  EXPECT_TRUE(IsNotFound(File::OpenExisting(dir_.Path("missing"), OpenMode::kRead, &file)));
  EXPECT_TRUE(IsNotFound(File::OpenExisting(dir_.Path("missing/list"), OpenMode::kRead, &file)));
  WriteFile(dir_.Path("file"), "x");
  // Here the open gives kPathNotFound, not kFileNotFound, so IsNotFound has to cover both codes.
  EXPECT_TRUE(IsNotFound(File::OpenExisting(dir_.Path("file/list"), OpenMode::kRead, &file)));
  MakeDirectory(dir_.Path("dir"));
  EXPECT_FALSE(IsNotFound(File::OpenExisting(dir_.Path("dir"), OpenMode::kReadWrite, &file)));
  for (const int error : {kAccessDenied, kDiskReadError, kTooManyOpenFiles, kOk})
    EXPECT_FALSE(IsNotFound(error));
}

// The last failed operation is remembered with the path it worked on, until
// an operation succeeds.
TEST_F(FileTest, TheLastFailedOperationNamesItsPath) {
  File file;
  EXPECT_EQ(File::OpenExisting(dir_.Path("missing"), OpenMode::kRead, &file), kFileNotFound);
  EXPECT_EQ(LastFailedOperation().error_number, kFileNotFound);
  EXPECT_EQ(LastFailedOperation().path, dir_.Path("missing"));
  WriteFile(dir_.Path("list"), "x");
  ASSERT_EQ(File::OpenExisting(dir_.Path("list"), OpenMode::kRead, &file), kOk);
  // A successful open wipes the record, both path and number. It must therefore be read right
  // after the failure, before another operation succeeds.
  EXPECT_EQ(LastFailedOperation().path, "");
  EXPECT_EQ(LastFailedOperation().error_number, kOk);
  // An operation on the open file names the path it was opened by.
  char byte = 0;
  EXPECT_EQ(file.Write(&byte, 1), kInvalidHandle);  // opened for reading only
  EXPECT_EQ(LastFailedOperation().path, dir_.Path("list"));
  File moved = std::move(file);
  // The file holds one byte, so asking for two fails. The path must have moved along with the
  // descriptor, or the message would name nothing.
  EXPECT_EQ(moved.ReadExact(&byte, 2), kDiskReadError);
  EXPECT_EQ(LastFailedOperation().path, dir_.Path("list"));
  EXPECT_NE(RenameFile(dir_.Path("missing"), dir_.Path("other")), kOk);
  // An operation on two paths reports both, joined by an arrow, because the error alone does not
  // tell which of them caused it.
  EXPECT_EQ(LastFailedOperation().path, dir_.Path("missing") + " -> " + dir_.Path("other"));
}

}  // namespace
}  // namespace kob::platform
