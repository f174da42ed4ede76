// A file that replaces another one whole: the new version is written beside
// the old one, gets its final file time, goes to the disk, and is then renamed
// into place. A run stopped at any moment leaves the old version or the new
// one, never a part of either, and never a moment without the file.
#pragma once

#include <optional>
#include <string>

#include "platform/date_time.h"
#include "platform/file.h"

namespace kob::frame {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Erases the temporary file if Commit was not reached.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates `temp_path` empty (replacing a leftover of an earlier run) for the
  // new version of `final_path`. Returns the error number of the create.
  [[nodiscard]] int Create(const std::string& final_path, const std::string& temp_path);

  // The new version, open for writing.
  platform::File& file() { return file_; }

  // Gives the new version `time` (when set), forces it to the disk, closes it
  // and renames it over the final path. A failing step is a run-time error.
  void Commit(std::optional<platform::PackedTime> time);

  // Closes and erases the temporary file; the final path stays as it was.
  void Abandon();

 private:
  platform::File file_;
  std::string final_path_;
  std::string temp_path_;
  bool pending_ = false;
};

}  // namespace kob::frame
