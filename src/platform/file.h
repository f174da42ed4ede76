// Files, byte-wise, and the few path operations the program needs.
//
// Every operation returns an error number (platform/error_number.h): kOk on
// success, otherwise the number of what went wrong. Nothing here ever ends the
// run; the caller decides whether a failure is checked or fatal. Opens take no
// locks, so other processes may go on reading and writing the same file.
// The last operation that failed is remembered with its path
// (LastFailedOperation), for the run-time error report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/date_time.h"

namespace kob::platform {

enum class OpenMode { kRead, kWrite, kReadWrite };

// Whether an open follows a symlink at the last component of its path.
enum class Links {
  kFollow,
  // A symlink there is refused like a FIFO, with kAccessDenied (EntryKindOf
  // tells which it was). For the files that others may plant a link at
  // (the lists, the kept copy, FILES.BBS in DIFFPATH), which would let the
  // program read or write the file the link leads to.
  kRefuse,
};

struct EntryVersion;

// A move-only handle of one open file, closed by its destructor.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file at its start. Never creates a file and
  // never waits: a missing file gives kFileNotFound, a missing directory
  // kFileNotFound or kPathNotFound, anything but a regular file (a directory,
  // a FIFO, a device, a socket; with Links::kRefuse a symlink too)
  // kAccessDenied. On failure *file is left closed.
  [[nodiscard]] static int OpenExisting(const std::string& path, OpenMode mode, File* file,
                                        Links links = Links::kFollow);

  // Creates the file empty, or truncates an existing one, open for reading
  // and writing at its start.
  [[nodiscard]] static int Create(const std::string& path, File* file);

  // Creates the file, which must not exist yet, empty and open for reading
  // and writing. Never opens what is there already and never follows a
  // symlink: any entry at `path` (a file, a directory, a symlink, also one
  // that leads nowhere) gives kFileExists.
  [[nodiscard]] static int CreateNew(const std::string& path, File* file);

  // Opens an existing regular file for writing at its end, without waiting;
  // anything but a regular file gives kAccessDenied (a FIFO without a reader
  // may give kDriveNotReady; with Links::kRefuse a symlink kAccessDenied).
  [[nodiscard]] static int OpenForAppend(const std::string& path, File* file, Links links = Links::kFollow);

  // Opens the file for writing at its end, creating it empty when it is
  // missing; never truncates it. *created tells whether this call created
  // it, also when another process creates the same file at the same moment.
  // Every write goes to the end as it is then, so that writers in several
  // processes never overwrite each other. With Links::kRefuse an existing
  // entry that is not a regular file is refused as by OpenForAppend (a
  // symlink kAccessDenied), never waiting.
  [[nodiscard]] static int OpenForAppendOrCreate(const std::string& path, File* file, bool* created,
                                                 Links links = Links::kFollow);

  bool is_open() const { return fd_ >= 0; }

  // Reads up to `size` bytes. *got is less than `size` only at the end of
  // the file; that is not an error.
  [[nodiscard]] int Read(void* data, std::size_t size, std::size_t* got);

  // Reads exactly `size` bytes; a file that ends first gives kDiskReadError.
  [[nodiscard]] int ReadExact(void* data, std::size_t size);

  // Writes all `size` bytes; anything less is kDiskWriteError.
  [[nodiscard]] int Write(const void* data, std::size_t size);

  [[nodiscard]] int Seek(std::int64_t offset);
  [[nodiscard]] int Position(std::int64_t* offset) const;
  [[nodiscard]] int Size(std::int64_t* size) const;

  // The last-write time as a packed date-time in local time. Times before
  // 1980 read as 1 January 1980 00:00:00, times after 2107 as
  // 31 December 2107 23:59:58.
  [[nodiscard]] int GetTime(PackedTime* time) const;

  // Sets the last-write time. Reading it back gives the same packed value
  // for every local time that exists.
  [[nodiscard]] int SetTime(PackedTime time);

  // Cuts the file to `size` bytes, or lengthens it with zero bytes.
  [[nodiscard]] int Truncate(std::int64_t size);

  // The version of the open file (EntryVersion below).
  [[nodiscard]] int Version(EntryVersion* version) const;

  // Forces the file's data and its times to the disk.
  [[nodiscard]] int Sync();

  // Starts writing the file's data to the disk and returns at once, so that
  // a later Sync has less to wait for. Only a hint: nothing is promised, and
  // nothing is reported.
  void StartWriteBack();

  // Closes the handle; closing a closed File does nothing and succeeds.
  [[nodiscard]] int Close();

 private:
  [[nodiscard]] static int Adopt(int fd, const std::string& path, File* file);
  [[nodiscard]] static int AdoptRegular(int fd, const std::string& path, File* file);
  [[nodiscard]] int Noted(int result) const;

  // platform/file_access.h: files with chosen permissions.
  friend int CreateNewFile(const std::string& path, std::uint32_t permissions, File* file);
  friend int PermissionsOf(const File& file, std::uint32_t* permissions);

  int fd_ = -1;
  std::string path_;  // as it was opened, for LastFailedOperation
};

// The operation of this module that failed last, unless one has succeeded
// since: its error number and the path it worked on, as the caller named it
// (for a rename "from -> to"; for an operation on an open File the path it
// was opened by). An empty path and kOk when none has failed since the last
// success.
struct FailedOperation {
  int error_number = 0;
  std::string path;
};
FailedOperation LastFailedOperation();

// True when `path` names an existing entry that is not a directory.
bool FileExists(const std::string& path);

// True when `path` names an existing directory.
bool DirectoryExists(const std::string& path);

// What a directory entry is. kOther: a FIFO, a device or a socket.
enum class EntryKind { kMissing, kFile, kDirectory, kSymlink, kOther };

// The kind of the entry `path` names, without following a symlink at its
// end: a symlink is kSymlink whatever it points to, or whether it points
// anywhere. An entry that cannot be looked at is kMissing.
EntryKind EntryKindOf(const std::string& path);

// True when `path` names a regular file itself, not a symlink to one
// (EntryKindOf is kFile).
bool IsRegularFile(const std::string& path);

// One version of a directory entry: the file itself (inode and device), its
// status change time, which every creation, write and change of its file
// time moves on, and, since those times tick only every few milliseconds,
// its size and last-write time. Two looks at an entry give equal versions
// only when nothing touched it between them; reading it is no touch.
struct EntryVersion {
  std::uint64_t inode = 0;
  std::int64_t change_time_ns = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t device = 0;
  bool operator==(const EntryVersion&) const = default;
};

// The version of the entry `path` names, without following a symlink at its
// end; nothing when it cannot be looked at.
std::optional<EntryVersion> VersionOf(const std::string& path);

// True when this process may create and erase entries in the directory
// `path` (write and search permission). Nothing is written.
bool MayWriteIn(const std::string& path);

// True when both paths name the same existing directory, however written; an
// empty path is the root.
bool SameDirectory(const std::string& a, const std::string& b);

// True when the existing directory `inner` is `outer` or lies below it,
// however either is written (symlinks resolved); false when either cannot
// be resolved. An empty path is the root.
bool IsSameOrInside(const std::string& inner, const std::string& outer);

// True when an open's error number says that the file or a directory on its
// path does not exist, as against a file that is there but failed to open.
bool IsNotFound(int error_number);

// The last-write time of the file at `path`, as File::GetTime gives it.
[[nodiscard]] int GetFileTime(const std::string& path, PackedTime* time);

// The file time of the regular file at `path` (a symlink is not followed);
// nothing for any other entry, also when it cannot be looked at.
std::optional<PackedTime> RegularFileTime(const std::string& path);

[[nodiscard]] int EraseFile(const std::string& path);

// Renames `from` to `to`. An existing `to` is replaced in one step, so that
// there is no moment at which `to` is missing.
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);

// Forces the directory entry changes (creates, renames) below `directory`
// to the disk. A failed close of the directory counts as a failed flush.
[[nodiscard]] int SyncDirectory(const std::string& directory);

// Creates the directory `path`; any entry there already (a symlink
// included) gives kFileExists.
[[nodiscard]] int MakeDirectory(const std::string& path);

// Removes the directory `path`, which must be empty.
[[nodiscard]] int RemoveDirectory(const std::string& path);

}  // namespace kob::platform
