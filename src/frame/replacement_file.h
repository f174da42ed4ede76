// A file that replaces another one whole: the new version is written beside
// the old one, gets its final file time, goes to the disk, and is then renamed
// into place. A run stopped at any moment leaves the old version or the new
// one, never a part of either, and never a moment without the file.
//
// The new version's temporary file is created exclusively and never through
// a symlink, so that nothing planted at its name is ever written to.
#pragma once

#include <optional>
#include <string>

#include "platform/date_time.h"
#include "platform/file.h"

namespace kob::frame {

// How a temporary name given to ReplacementFile::Create is used.
enum class TemporaryName {
  // The name and the names made of it by appending "1" to "9" are kept for
  // the temporary file of this one final path: a regular file at one of them
  // is a leftover of a stopped run, which is erased (hard links to it
  // elsewhere keep their data) and its name used; anything else there (a
  // symlink, a directory, a FIFO) is not the program's, and the next name
  // is tried.
  kReserved,
  // Exactly this name, when it is free; nothing there is ever erased.
  kExact,
};

// The names tried for a kReserved temporary name: the name itself, then up
// to this many with a digit appended.
inline constexpr int kTemporaryNameVariants = 9;

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Erases the temporary file unless Commit or Keep was reached.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the new version of `final_path`, empty and open for reading and
  // writing, at `temp_path` (in the same directory or one on the same file
  // system) or, for a kReserved name that is taken, at one of its variants.
  // Returns kOk, or the error number of the create that failed: kFileExists
  // when every name that may be used is taken.
  [[nodiscard]] int Create(const std::string& final_path, const std::string& temp_path,
                           TemporaryName kind = TemporaryName::kReserved);

  // The new version, open for writing until Flush or Commit.
  platform::File& file() { return file_; }

  // The path of the temporary file in use.
  const std::string& temp_path() const { return temp_path_; }

  // Gives the new version `time` (when set), forces it to the disk and
  // closes it; it stays at its temporary path. A failing step is a run-time
  // error.
  void Flush(std::optional<platform::PackedTime> time);

  // Flush (unless done), then renames the new version over the final path
  // and forces the rename to the disk (CommitFlushed).
  void Commit(std::optional<platform::PackedTime> time);

  // Leaves the temporary file where it is and forgets it: whoever keeps its
  // path commits or erases it later, in this run or another.
  void Keep();

  // Closes and erases the temporary file; the final path stays as it was.
  void Abandon();

 private:
  platform::File file_;
  std::string final_path_;
  std::string temp_path_;
  bool pending_ = false;
  bool flushed_ = false;
};

// Renames the new version at `temp_path`, already on the disk, over
// `final_path`, and forces the rename to the disk. A failing step is a
// run-time error.
void CommitFlushed(const std::string& temp_path, const std::string& final_path);

// The directory part of `path`: "." for a bare name, "/" for one in the root.
std::string DirectoryOf(const std::string& path);

}  // namespace kob::frame
