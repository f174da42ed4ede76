#include "update/list_archive.h"

#include "frame/packers.h"
#include "frame/text.h"
#include "platform/file.h"

namespace kob::update {
namespace {

bool IsRegularFile(const frame::Settings& settings, const std::string& name) {
  return platform::EntryKindOf(frame::JoinPath(settings.ListPath, name)) == platform::EntryKind::kFile;
}

}  // namespace

std::string ListArchiveName(const std::string& list_name, frame::PackerIndex packer) {
  const std::string archiver = frame::PackerNames[packer];
  const std::size_t dot = list_name.find('.');
  if (dot == std::string::npos) return list_name + "." + archiver + "." + archiver;
  const bool bbs = dot > 0 && list_name.substr(dot) == ".BBS";
  if (bbs) return list_name.substr(0, dot + 1) + archiver;
  return list_name + "." + archiver;
}

std::string LegacyListArchiveName(const std::string& list_name, frame::PackerIndex packer) {
  return frame::WithExtension(list_name, frame::PackerNames[packer]);
}

bool IsListArchiveName(const std::string& name, frame::PackerIndex packer) {
  const std::string upper = frame::UpperStr(name);
  const std::string archiver = frame::PackerNames[packer];
  return upper == archiver || upper.ends_with("." + archiver);
}

std::string FindListArchive(const frame::Settings& settings, const std::string& list_name) {
  std::string own = ListArchiveName(list_name, settings.PackLists);
  if (IsRegularFile(settings, own)) return own;
  std::string legacy = LegacyListArchiveName(list_name, settings.PackLists);
  if (IsRegularFile(settings, legacy)) return legacy;
  return "";
}

}  // namespace kob::update
