#include "update/leftovers.h"

#include <algorithm>

#include "frame/config.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/log.h"
#include "platform/date_time.h"
#include "platform/file.h"
#include "update/unpacked_diffs.h"

namespace kob::update {
namespace {

// True for a regular file whose time lies more than `days` days back.
bool IsOldFile(const std::string& path, std::int32_t days) {
  if (platform::EntryKindOf(path) != platform::EntryKind::kFile) return false;
  platform::PackedTime time = 0;
  if (frame::IoFailed(platform::GetFileTime(path, &time))) return false;
  constexpr std::int64_t kSecondsPerDay = 86400;
  return time < platform::PackedLocalTimeFromNow(-kSecondsPerDay * days);
}

void EraseIfOld(const frame::Settings& settings, const std::string& name) {
  const std::string path = frame::JoinPath(settings.InPath, name);
  if (!IsOldFile(path, settings.KeepDays)) return;
  log::LogLine(' ',
               "Entferne " + name +
                   ": kann nicht mehr angewandt werden (KEEPDAYS=" + std::to_string(settings.KeepDays) + ")",
               log::Echo::kYes);
  frame::CheckIo(platform::EraseFile(path));
}

}  // namespace

void EraseOldLeftovers(const frame::Settings& settings, const UnpackRecord& unpacked,
                       const std::unordered_set<std::string>& leftovers) {
  if (settings.KeepDays <= 0) return;
  for (const std::string& name : leftovers) {
    if (!unpacked.IsUnpacked(name)) EraseIfOld(settings, name);
  }
  for (const UnpackedArchive& archive : unpacked.archives()) {
    const bool all_leftovers =
        !archive.diffs.empty() && std::all_of(archive.diffs.begin(), archive.diffs.end(),
                                              [&](const std::string& d) { return leftovers.count(d) != 0; });
    if (all_leftovers) EraseIfOld(settings, archive.archive);
  }
}

}  // namespace kob::update
