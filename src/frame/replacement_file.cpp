/*
 * Writes a new version of a file under a temporary name and renames it over the final path. Create
 * picks a free name and opens it, the caller fills the file, Flush sets the time, syncs and
 * closes, and Commit renames. The flag pending_ decides the cleanup: while it is set, Abandon, and
 * so the destructor, erases the temporary file.
 */
#include "frame/replacement_file.h"

#include "frame/errors.h"
#include "platform/error_number.h"

namespace kob::frame {
namespace {

std::string Variant(const std::string& temp_path, int variant) {
  return variant == 0 ? temp_path : temp_path + std::to_string(variant);
}

// Creates `path` exclusively; a regular file there is erased first when
// `erase_leftover`. kFileExists when something else holds the name.
int CreateAt(const std::string& path, bool erase_leftover, platform::File* file) {
  int rc = platform::File::CreateNew(path, file);
  if (rc != platform::kFileExists || !erase_leftover) return rc;
  if (!platform::IsRegularFile(path)) return rc;
  if (const int erased = platform::EraseFile(path); IoFailed(erased)) return erased;
  // Whatever takes the name between the erase and the create is not ours.
  return platform::File::CreateNew(path, file);
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

ReplacementFile::~ReplacementFile() { Abandon(); }

int ReplacementFile::Create(const std::string& final_path, const std::string& temp_path, TemporaryName kind) {
  // Reusing the object drops an uncommitted version first, while temp_path_ still names it.
  Abandon();
  final_path_ = final_path;
  flushed_ = false;
  const int variants = kind == TemporaryName::kReserved ? kTemporaryNameVariants : 0;
  int rc = platform::kFileExists;
  // Only kFileExists leads on to the next name; any other result ends the search and is returned.
  // For kExact the loop runs once, with variant 0.
  for (int variant = 0; variant <= variants && rc == platform::kFileExists; ++variant) {
    temp_path_ = Variant(temp_path, variant);
    rc = CreateAt(temp_path_, kind == TemporaryName::kReserved, &file_);
  }
  pending_ = !IoFailed(rc);
  return rc;
}

void ReplacementFile::Flush(std::optional<platform::PackedTime> time) {
  if (flushed_) return;
  if (time) CheckIo(file_.SetTime(*time));
  // Synced after the time is set and before Commit renames, so the final name never points to
  // contents still on their way to the disk.
  CheckIo(file_.Sync());
  CheckIo(file_.Close());
  flushed_ = true;
}

void ReplacementFile::Commit(std::optional<platform::PackedTime> time) {
  Flush(time);
  CheckIo(platform::RenameFile(temp_path_, final_path_));
  // The temporary name is gone once the rename succeeds, so Abandon has nothing to erase even if
  // the directory sync fails.
  pending_ = false;
  CheckIo(platform::SyncDirectory(DirectoryOf(final_path_)));
}

void ReplacementFile::Keep() { pending_ = false; }

void ReplacementFile::Abandon() {
  if (!pending_) return;
  pending_ = false;
  (void)file_.Close();
  (void)platform::EraseFile(temp_path_);
}

void CommitFlushed(const std::string& temp_path, const std::string& final_path) {
  CheckIo(platform::RenameFile(temp_path, final_path));
  CheckIo(platform::SyncDirectory(DirectoryOf(final_path)));
}

}  // namespace kob::frame
