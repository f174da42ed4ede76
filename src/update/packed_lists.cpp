#include "update/packed_lists.h"

#include <optional>

#include "external/archiver.h"
#include "external/private_unpack.h"
#include "frame/archivers.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "log/attention.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "platform/file.h"
#include "platform/private_directory.h"
#include "update/list_archive.h"

namespace kob::update {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::string ListPathOf(const frame::Settings& settings, const std::string& name) {
  return frame::JoinPath(settings.ListPath, name);
}

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Why the unpacking of the list archive `archive_path` failed, as (24.2)
// says it; "" when it succeeded.
std::string UnpackFailure(const frame::Settings& settings, const external::PrivateUnpack& unpack,
                          const std::string& archive_path) {
  const std::string& template_text = settings.UnpackerCmd[settings.PackLists];
  const platform::CommandResult& result = unpack.result();
  if (frame::IoFailed(result.start_error))
    return "(24.2) " + template_text + " lieferte Fehlercode #" + frame::NumToStr(result.start_error);
  if (result.over_limit) {
    return "(24.2) " + template_text + " entpackte mehr als " + frame::NumToStr(settings.UnpackLimit) +
           " MB (UNPACKLIMIT) für " + archive_path + " !";
  }
  if (result.exit_status != 0) {
    return "(24.2) " + template_text + " lieferte Status " + frame::NumToStr(result.exit_status) + " für " +
           archive_path + " !";
  }
  return "";
}

// The list the archiver left: a regular file with one link whose name is
// the list's in any letter case; "" when there is none. The other entries
// go to *foreign.
std::string UnpackedList(const external::PrivateUnpack& unpack, const std::string& list_name,
                         std::vector<platform::DirectoryEntry>* foreign) {
  std::string found;
  for (const platform::DirectoryEntry& entry : unpack.Entries()) {
    if (found.empty() && entry.kind == platform::EntryKind::kFile && entry.links == 1 &&
        frame::UpperStr(entry.name) == frame::UpperStr(list_name)) {
      found = entry.name;
    } else {
      foreign->push_back(entry);
    }
  }
  return found;
}

// Moves the unpacked list, whole on the disk, over the list's path.
void MoveIntoPlace(const frame::Settings& settings, const std::string& from, const std::string& list_name) {
  platform::File file;
  frame::CheckIo(platform::File::OpenExisting(from, platform::OpenMode::kRead, &file));
  frame::CheckIo(file.Sync());
  frame::CheckIo(file.Close());
  frame::CheckIo(platform::RenameFile(from, ListPathOf(settings, list_name)));
  frame::CheckIo(platform::SyncDirectory(settings.ListPath));
}

bool LooksUnfinished(const platform::EntryVersion& version) {
  return version.modified_ns % kNsPerSecond != 0;
}

// True when the unpacked list `list_path` beside its archive must give way
// to the archive's list `unpacked`: it was left unfinished by an archiver,
// or it has the archive's list's time but other bytes.
bool ReplacedByArchive(const platform::EntryVersion& list, const std::string& list_path,
                       const std::string& unpacked) {
  if (LooksUnfinished(list)) return true;
  const std::optional<platform::EntryVersion> archived = platform::VersionOf(unpacked);
  if (!archived || archived->modified_ns != list.modified_ns) return false;
  bool same = false;
  frame::CheckIo(platform::SameContent(list_path, unpacked, &same));
  return !same;
}

// An unpacked list lies beside its archive, which has been unpacked into
// `unpack`: the list stays, or gives way to the archive's.
void CheckListBesideArchive(const frame::Settings& settings, const external::PrivateUnpack& unpack,
                            const std::string& archive_path, const std::string& list_name,
                            const std::string& unpacked) {
  const std::string list_path = ListPathOf(settings, list_name);
  const std::optional<platform::EntryVersion> list = platform::VersionOf(list_path);
  if (!list) return;
  const bool unfinished = LooksUnfinished(*list);
  if (const std::string failure = UnpackFailure(settings, unpack, archive_path); !failure.empty()) {
    if (unfinished) log::FatalError(failure);
    log::LogLine('?', failure + " " + list_name + " wird benutzt, wie es vorliegt.", log::Echo::kYes);
    return;
  }
  if (unpacked.empty()) {
    if (unfinished) {
      log::FatalError("(24.2) " + list_path + " ist unvollständig entpackt, und " + archive_path +
                      " enthält die Liste nicht !");
    }
    return;
  }
  const std::string from = frame::JoinPath(unpack.path(), unpacked);
  if (!ReplacedByArchive(*list, list_path, from)) return;
  log::LogLine('?', list_path + " ist unvollständig entpackt; ersetzt durch die Liste aus " + archive_path,
               log::Echo::kYes);
  MoveIntoPlace(settings, from, list_name);
}

void RepackOne(const frame::Settings& settings, const std::string& list_name) {
  const frame::PackerIndex archiver = settings.PackLists;
  const std::string archive = ListArchiveName(list_name, archiver);
  const std::string archive_path = ListPathOf(settings, archive);
  platform::PrivateDirectory pack_dir;
  frame::CheckIo(platform::PrivateDirectory::Create(settings.ListPath, frame::kPackDirPrefix, &pack_dir));
  // Named from LISTPATH, where the archiver runs and finds the list.
  const std::string new_archive = LastPart(pack_dir.path()) + "/" + archive;
  const platform::CommandResult result = external::RunArchiver(
      settings, new_archive, list_name, settings.ListPath, archiver, external::Direction::kPack, archive);
  if (frame::IoFailed(result.start_error)) {
    log::FatalError("(24.3) " + settings.PackerCmd[archiver] + " lieferte Fehlercode #" +
                    frame::NumToStr(result.start_error));
  }
  // The old archive stays as it was; the unpacked list is the newer version
  // and is used, and packed, next time.
  if (result.exit_status != 0) {
    log::LogLine('?',
                 archive_path + " nicht angelegt: " + settings.PackerCmd[archiver] + " endete mit Status " +
                     frame::NumToStr(result.exit_status) + " ! " + list_name + " bleibt ungepackt.",
                 log::Echo::kYes);
    return;
  }
  const std::string made = ListPathOf(settings, new_archive);
  if (!platform::IsRegularFile(made)) {
    log::LogLine('?', archive_path + " wurde nicht angelegt ! " + list_name + " bleibt ungepackt.",
                 log::Echo::kYes);
    return;
  }
  MoveIntoPlace(settings, made, archive);
  frame::CheckIo(pack_dir.Remove());
  if (!settings.KeepUnpacked) frame::CheckIo(platform::EraseFile(ListPathOf(settings, list_name)));
}

}  // namespace

void ListNameTable::Remember(const std::string& name) {
  if (known_.insert(name).second) names_.push_back(name);
}

void RemovePackingLeftovers(const frame::Settings& settings) {
  if (settings.PackLists == 0) return;
  external::RemoveUnpackLeftovers(settings.ListPath);
  platform::RemoveLeftoverPrivateDirectories(settings.ListPath, frame::kPackDirPrefix);
}

void UnpackList(const frame::Settings& settings, ListNameTable* table, const std::string& list_name) {
  table->Remember(list_name);
  const platform::EntryKind kind = platform::EntryKindOf(ListPathOf(settings, list_name));
  // Anything but a file in the list's place is refused where the list is opened.
  if (kind != platform::EntryKind::kMissing && kind != platform::EntryKind::kFile) return;
  const std::string archive = FindListArchive(settings, list_name);
  if (archive.empty()) return;
  const std::string archive_path = ListPathOf(settings, archive);
  external::PrivateUnpack unpack;
  frame::CheckIo(unpack.Run(settings, settings.ListPath, archive_path, settings.PackLists));
  std::vector<platform::DirectoryEntry> foreign;
  const std::string unpacked =
      UnpackFailure(settings, unpack, archive_path).empty() ? UnpackedList(unpack, list_name, &foreign) : "";
  // An archive of the earlier name may be another list's: then it is no
  // news that it holds that list.
  if (!foreign.empty() && archive == ListArchiveName(list_name, settings.PackLists)) {
    const std::string text = archive_path + " enthielt " + std::to_string(foreign.size()) +
                             " Einträge, die nicht die Liste " + list_name +
                             " sind; entfernt: " + external::EntryNames(foreign);
    log::NeedsAttention(log::FileProblemKey(archive_path, text), text);
  }
  if (kind == platform::EntryKind::kFile) {
    CheckListBesideArchive(settings, unpack, archive_path, list_name, unpacked);
  } else if (const std::string failure = UnpackFailure(settings, unpack, archive_path); !failure.empty()) {
    log::FatalError(failure);
  } else if (!unpacked.empty()) {
    MoveIntoPlace(settings, frame::JoinPath(unpack.path(), unpacked), list_name);
  }
  frame::CheckIo(unpack.Remove());
}

void RepackLists(const frame::Settings& settings, const ListNameTable& table) {
  if (settings.PackLists == 0) return;
  for (const std::string& name : table.names()) {
    if (platform::IsRegularFile(ListPathOf(settings, name))) RepackOne(settings, name);
  }
}

}  // namespace kob::update
