/*
 * Derives a list's archive name from the list's name and the archiver, and finds which archive is
 * present in LISTPATH.
 */
#include "update/list_archive.h"

#include "frame/archivers.h"
#include "frame/text.h"
#include "platform/file.h"

namespace kob::update {
std::string ListArchiveName(const std::string& list_name, frame::PackerIndex archiver) {
  const std::string extension = frame::PackerNames[archiver];
  const std::size_t dot = list_name.find('.');
  if (dot == std::string::npos) return list_name + "." + extension + "." + extension;
  // The test covers everything from the first dot on: FILES.OLD.BBS leaves ".OLD.BBS", does not
  // match and becomes FILES.OLD.BBS.ZIP.
  const bool bbs = dot > 0 && list_name.substr(dot) == ".BBS";
  if (bbs) return list_name.substr(0, dot + 1) + extension;
  return list_name + "." + extension;
}

std::string LegacyListArchiveName(const std::string& list_name, frame::PackerIndex archiver) {
  return frame::WithExtension(list_name, frame::PackerNames[archiver]);
}

bool IsListArchiveName(const std::string& name, frame::PackerIndex archiver) {
  const std::string upper = frame::UpperStr(name);
  const std::string extension = frame::PackerNames[archiver];
  // Only `name` is raised to capitals, so the match relies on PackerNames being in capitals.
  return upper == extension || upper.ends_with("." + extension);
}

std::string FindListArchive(const frame::Settings& settings, const std::string& list_name) {
  std::string own = ListArchiveName(list_name, settings.PackLists);
  // The list's own name must be tried first, because the earlier name can belong to another list:
  // FILES.LST would otherwise find FILES.ZIP of FILES.BBS.
  if (platform::IsRegularFile(frame::JoinPath(settings.ListPath, own))) return own;
  std::string legacy = LegacyListArchiveName(list_name, settings.PackLists);
  if (platform::IsRegularFile(frame::JoinPath(settings.ListPath, legacy))) return legacy;
  return "";
}

}  // namespace kob::update
