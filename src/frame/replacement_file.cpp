#include "frame/replacement_file.h"

#include "frame/errors.h"
#include "platform/error_number.h"

namespace kob::frame {
namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ReplacementFile::~ReplacementFile() { Abandon(); }

int ReplacementFile::Create(const std::string& final_path, const std::string& temp_path) {
  Abandon();
  final_path_ = final_path;
  temp_path_ = temp_path;
  const int rc = platform::File::Create(temp_path, &file_);
  pending_ = !IoFailed(rc);
  return rc;
}

void ReplacementFile::Commit(std::optional<platform::PackedTime> time) {
  if (time) CheckIo(file_.SetTime(*time));
  CheckIo(file_.Sync());
  CheckIo(file_.Close());
  CheckIo(platform::RenameFile(temp_path_, final_path_));
  pending_ = false;
  CheckIo(platform::SyncDirectory(DirectoryOf(final_path_)));
}

void ReplacementFile::Abandon() {
  if (!pending_) return;
  pending_ = false;
  (void)file_.Close();
  (void)platform::EraseFile(temp_path_);
}

}  // namespace kob::frame
