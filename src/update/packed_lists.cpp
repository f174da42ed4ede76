#include "update/packed_lists.h"

#include "external/archiver.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "platform/file.h"

namespace kob::update {
namespace {

std::string ListPathOf(const frame::Settings& settings, const std::string& name) {
  return frame::JoinPath(settings.ListPath, name);
}

void RepackOne(const frame::Settings& settings, const std::string& list_name) {
  const frame::PackerIndex packer = settings.PackLists;
  const std::string archive = ListArchiveName(list_name, packer);
  if (archive == list_name) {
    // FILES.ZIP with ZIP: erasing "the old archive" would erase the list.
    log::LogLine('?', list_name + " bleibt ungepackt: das Archiv hätte denselben Namen !", log::Echo::kYes);
    return;
  }
  const std::string archive_path = ListPathOf(settings, archive);
  if (platform::FileExists(archive_path)) frame::CheckIo(platform::EraseFile(archive_path));
  const platform::CommandResult result = external::RunArchiver(
      settings, archive, list_name, settings.ListPath, packer, external::Direction::kPack);
  if (frame::IoFailed(result.start_error)) {
    log::FatalError("(24.3) " + settings.PackerCmd[packer] + " lieferte Fehlercode #" +
                    frame::NumToStr(result.start_error));
  }
  // A packer that failed may have left an incomplete archive; the unpacked
  // list is then the only sound copy, and is used as it is next time.
  if (result.exit_status != 0) {
    if (platform::FileExists(archive_path)) frame::CheckIo(platform::EraseFile(archive_path));
    log::LogLine('?',
                 archive_path + " nicht angelegt: " + settings.PackerCmd[packer] + " endete mit Status " +
                     frame::NumToStr(result.exit_status) + " ! " + list_name + " bleibt ungepackt.",
                 log::Echo::kYes);
    return;
  }
  // A packer that ran but made nothing must not leave the list in neither form.
  if (!platform::FileExists(archive_path)) {
    log::LogLine('?', archive_path + " wurde nicht angelegt ! " + list_name + " bleibt ungepackt.",
                 log::Echo::kYes);
    return;
  }
  if (!settings.KeepUnpacked) frame::CheckIo(platform::EraseFile(ListPathOf(settings, list_name)));
}

}  // namespace

void ListNameTable::Remember(const std::string& name) {
  if (known_.insert(name).second) names_.push_back(name);
}

std::string ListArchiveName(const std::string& list_name, frame::PackerIndex packer) {
  return frame::WithExtension(list_name, frame::PackerNames[packer]);
}

void UnpackList(const frame::Settings& settings, ListNameTable* table, const std::string& list_name) {
  table->Remember(list_name);
  if (platform::FileExists(ListPathOf(settings, list_name))) return;
  const frame::PackerIndex packer = settings.PackLists;
  const std::string archive = ListArchiveName(list_name, packer);
  if (!platform::FileExists(ListPathOf(settings, archive))) return;
  const platform::CommandResult result =
      external::RunArchiver(settings, archive, "", settings.ListPath, packer, external::Direction::kUnpack);
  if (frame::IoFailed(result.start_error)) {
    log::FatalError("(24.2) " + settings.UnpackerCmd[packer] + " lieferte Fehlercode #" +
                    frame::NumToStr(result.start_error));
  }
  // What a failed unpacker left may be cut short or damaged: a diff must not
  // be applied to it, nor must it be packed over the archive at the end. The
  // list was not there before, so nothing else is lost by erasing it.
  if (result.exit_status != 0) {
    const std::string list_path = ListPathOf(settings, list_name);
    if (platform::FileExists(list_path)) frame::CheckIo(platform::EraseFile(list_path));
    log::FatalError("(24.2) " + settings.UnpackerCmd[packer] + " lieferte Status " +
                    frame::NumToStr(result.exit_status) + " für " + ListPathOf(settings, archive) + " !");
  }
}

void RepackLists(const frame::Settings& settings, const ListNameTable& table) {
  if (settings.PackLists == 0) return;
  for (const std::string& name : table.names()) {
    if (platform::FileExists(ListPathOf(settings, name))) RepackOne(settings, name);
  }
}

}  // namespace kob::update
