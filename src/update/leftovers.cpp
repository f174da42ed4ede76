/*
 * Clears INPATH of files that have outlived KEEPDAYS. One entry point works from what the run
 * already knows, its leftover diffs and unpacked archives; the other searches the directory for
 * signatures whose file is absent. Both return at once when KeepDays is 0 or less, and both use
 * the same age test. Each erase is logged before it is tried, so the log names the file even when
 * the erase fails.
 */
#include "update/leftovers.h"

#include <algorithm>
#include <optional>

#include "diff/diff_file.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/log.h"
#include "platform/date_time.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "sign/trusted_comment.h"
#include "update/signature_check.h"
#include "update/trusted_keys.h"
#include "update/unpacked_diffs.h"

namespace kob::update {
namespace {

// True for a regular file whose time lies more than `days` days back.
bool IsOldFile(const std::string& path, std::int32_t days) {
  // A name that is gone, or whose time cannot be read, counts as not old: in doubt the file stays,
  // and no error is raised.
  if (!platform::IsRegularFile(path)) return false;
  platform::PackedTime time = 0;
  if (frame::IoFailed(platform::GetFileTime(path, &time))) return false;
  constexpr std::int64_t kSecondsPerDay = 86400;
  // The constant is 64 bits wide, so the product cannot overflow for a 32-bit `days`. With 14 days
  // the limit lies 1209600 seconds back, and a file dated exactly there is kept.
  return time < platform::PackedLocalTimeFromNow(-kSecondsPerDay * days);
}

std::string KeepDaysText(const frame::Settings& settings) {
  return "(KEEPDAYS=" + std::to_string(settings.KeepDays) + ")";
}

void EraseIfOld(const frame::Settings& settings, const TrustedKeys& trusted, const std::string& name) {
  const std::string path = frame::JoinPath(settings.InPath, name);
  if (!IsOldFile(path, settings.KeepDays)) return;
  log::LogLine(' ', "Entferne " + name + ": kann nicht mehr angewandt werden " + KeepDaysText(settings),
               log::Echo::kYes);
  frame::CheckIo(platform::EraseFile(path));
  // The signature goes only after its file: a file still too young returned above and keeps its
  // signature.
  EraseSignatureOf(settings, trusted, name);
}

// The name of the diff or archive whose signature `name` may be, by its
// shape: "QS", the ADRESSE's six digits, "." and the extension of a diff or
// an archive.
std::optional<std::string> SignedDiffName(const std::string& name) {
  std::optional<std::string> file = sign::SignedFileName(name);
  if (!file || (!diff::IsDiffName(*file) && !diff::IsPackedDiffName(*file))) return std::nullopt;
  return file;
}

}  // namespace

void EraseOldLeftovers(const frame::Settings& settings, const UnpackRecord& unpacked,
                       const std::unordered_set<std::string>& leftovers, const TrustedKeys& trusted) {
  if (settings.KeepDays <= 0) return;
  for (const std::string& name : leftovers) {
    // A diff unpacked in this run is passed over here; the loop below judges its archive instead.
    if (!unpacked.IsUnpacked(name)) EraseIfOld(settings, trusted, name);
  }
  for (const UnpackedArchive& archive : unpacked.archives()) {
    // std::all_of is true for an empty range, so without the first test an archive that gave no
    // diffs would be erased. One diff that is not a leftover keeps the whole archive.
    const bool all_leftovers =
        !archive.diffs.empty() && std::all_of(archive.diffs.begin(), archive.diffs.end(),
                                              [&](const std::string& d) { return leftovers.count(d) != 0; });
    if (all_leftovers) EraseIfOld(settings, trusted, archive.archive);
  }
}

void EraseOldSignatures(const frame::Settings& settings, const TrustedKeys& trusted) {
  if (settings.KeepDays <= 0) return;
  for (const std::string& name : platform::SearchDirectory(settings.InPath, sign::SignatureMask())) {
    const std::optional<std::string> file = SignedDiffName(name);
    // The test of `file` must come first, since the other two dereference it.
    if (!file || trusted.Of(*file) == nullptr || platform::FindNameAnyCase(settings.InPath, *file)) continue;
    const std::string path = frame::JoinPath(settings.InPath, name);
    if (!IsOldFile(path, settings.KeepDays)) continue;
    log::LogLine(' ', "Entferne " + name + ": Signatur ohne ihre Datei " + KeepDaysText(settings),
                 log::Echo::kYes);
    frame::CheckIo(platform::EraseFile(path));
  }
}

}  // namespace kob::update
