#include "update/update_run.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diff/diff_file.h"
#include "frame/archivers.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "log/attention.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "sign/trusted_comment.h"
#include "update/apply_diff.h"
#include "update/diff_registry.h"
#include "update/header_check.h"
#include "update/leftovers.h"
#include "update/list_changes.h"
#include "update/list_directory.h"
#include "update/packed_lists.h"
#include "update/series_binding.h"
#include "update/signature_check.h"
#include "update/trusted_keys.h"
#include "update/unpack_incoming.h"
#include "update/unpacked_diffs.h"

namespace kob::update {
namespace {

// A diff's own signature as checked while the diff had `version`.
struct CheckedSignature {
  platform::EntryVersion version;
  SignatureCheck check;
};

struct Run {
  const frame::Settings& settings;
  const TrustedKeys& trusted;
  DiffRegistry registry;
  ListNameTable lists;
  UnpackRecord unpacked;  // the diffs this run unpacked, by archive
  SeriesBindings series;
  platform::PackedTime latest_time = 0;  // the latest NTime taken (header_check.h)
  // With TRUST: the signatures of diffs that arrived unpacked, by name,
  // checked once while a diff waits for its list through the passes.
  std::unordered_map<std::string, CheckedSignature> signatures;
};

// Reports why the diff at `path` is refused; it needs a person, since it is
// refused again at every run until it is replaced or removed.
void Refuse(const std::string& path, const std::string& text) {
  log::NeedsAttention(log::FileProblemKey(path, text), text);
}

// Reads and checks the header of the open diff; reports why it is rejected.
std::optional<diff::DiffHeader> ReadAcceptedHeader(const frame::Settings& settings, platform::File* diff,
                                                   const std::string& name) {
  const HeaderReading reading = ReadHeaderOf(settings, diff, name);
  // A read that fails is a fault of this system's disk, not of the diff:
  // taking the diff for none would leave the run looking well.
  frame::CheckIo(reading.read_result);
  if (reading.problems.empty()) return reading.header;
  for (const std::string& problem : reading.problems) Refuse(frame::JoinPath(settings.InPath, name), problem);
  return std::nullopt;
}

// The diffs of an archive that changed while it was unpacked may be parts of
// what it will hold; they are left alone, and the archive is unpacked again
// by the next run.
void LeaveDiffsOfChangedArchives(Run* run) {
  for (const UnpackedArchive& archive : run->unpacked.archives()) {
    if (!archive.changed) continue;
    log::LogLine('?', StillChangingText(archive.archive), log::Echo::kYes);
    for (const std::string& name : archive.diffs) {
      run->registry.RegisterDiff(name);
      run->registry.SetDiffState(name, DiffState::kRejected);
    }
  }
}

// The header of the open diff `name` that had `version` when it was opened:
// the one read earlier in this run, when the file is still as it was then,
// else read now and kept. Nothing when it is refused (logged) or the file
// has changed since its header was read (then *changed is set).
std::optional<diff::DiffHeader> HeaderOf(Run* run, platform::File* diff, const std::string& name,
                                         const platform::EntryVersion& version, bool* changed) {
  *changed = false;
  if (const DiffEntry* entry = run->registry.Find(name); entry != nullptr && entry->header) {
    *changed = entry->version != version;
    if (*changed) return std::nullopt;
    return entry->header;
  }
  std::optional<diff::DiffHeader> header = ReadAcceptedHeader(run->settings, diff, name);
  if (header) run->registry.CacheHeader(name, *header, version);
  return header;
}

// The problem that keeps the accepted diff `name` from being applied now,
// reported: an NTime too far ahead (it waits for its time), or a list that
// belongs to another series. False when there is none.
bool HoldBack(Run* run, const std::string& name, const diff::DiffHeader& header) {
  std::string text;
  if (IsDatedAhead(header, run->latest_time)) {
    text = DatedAheadText(name, header);
  } else if (const std::optional<std::string> bound = run->series.SeriesOf(header.Name);
             bound && *bound != diff::AdresseOf(name)) {
    text = ForeignSeriesText(name, header.Name, *bound);
  } else {
    return false;
  }
  Refuse(frame::JoinPath(run->settings.InPath, name), text);
  return true;
}

// With TRUST for the series of the open diff `name`, which has `version`:
// whether it may be taken up. One that an archive gave is taken when the
// archive's signature was good and it is still the file taken from it; any
// other needs a good signature of its own, checked on the open file, whose
// list version *signed_file is then checked against its header
// (SignedVersionFits). Reported when it may not.
bool SignatureHolds(Run* run, platform::File* diff, const std::string& name,
                    const platform::EntryVersion& version, const TrustedKey& trust,
                    std::optional<sign::PublishedFile>* signed_file) {
  if (run->unpacked.IsUnpacked(name)) {
    if (run->unpacked.SignedVersion(name) == version) return true;
    log::LogLine('?', StillChangingText(name), log::Echo::kYes);
    return false;
  }
  auto checked = run->signatures.find(name);
  if (checked == run->signatures.end() || checked->second.version != version) {
    checked = run->signatures
                  .insert_or_assign(
                      name, CheckedSignature{version, CheckSignature(run->settings, trust, name, diff)})
                  .first;
  }
  const SignatureCheck& check = checked->second.check;
  if (check.state != SignatureState::kGood) {
    ReportUnsigned(run->settings, name, check);
    return false;
  }
  *signed_file = check.signed_file;
  return true;
}

// Whether the diff `name`, whose own signature names `signed_file`, has the
// list version signed; reported when it has not.
bool SignedVersionFits(Run* run, const std::string& name,
                       const std::optional<sign::PublishedFile>& signed_file,
                       const diff::DiffHeader& header) {
  if (!signed_file) return true;
  std::string mismatch = ListVersionMismatch(*signed_file, header);
  if (mismatch.empty()) return true;
  ReportUnsigned(run->settings, name, Refused(run->signatures.at(name).check, std::move(mismatch)));
  return false;
}

// Takes up one diff that is due; its header when it was applied.
std::optional<diff::DiffHeader> TakeUpDiff(Run* run, const std::string& name) {
  const frame::Settings& settings = run->settings;
  if (settings.LogOneForEach) {
    log::CloseListLog();
    log::OpenListLog(diff::SeriesPrefix(name));
  }
  const std::string path = frame::JoinPath(settings.InPath, name);
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    Refuse(path, name + " ist kein Diff ! " + reason);
    run->registry.SetDiffState(name, DiffState::kRejected);
    return std::nullopt;
  }
  platform::File diff;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &diff);
      frame::IoFailed(rc)) {
    log::FatalError("(25) Kann Datei " + path + " nicht öffnen !", rc);
  }
  platform::EntryVersion version;
  frame::CheckIo(diff.Version(&version));
  std::optional<sign::PublishedFile> signed_file;
  if (const TrustedKey* trust = run->trusted.Of(name);
      trust != nullptr && !SignatureHolds(run, &diff, name, version, *trust, &signed_file)) {
    frame::CheckIo(diff.Close());
    run->registry.SetDiffState(name, DiffState::kRejected);
    return std::nullopt;
  }
  bool changed = false;
  std::optional<diff::DiffHeader> header = HeaderOf(run, &diff, name, version, &changed);
  if (!header || !SignedVersionFits(run, name, signed_file, *header) || HoldBack(run, name, *header)) {
    frame::CheckIo(diff.Close());
    if (changed) log::LogLine('?', StillChangingText(name), log::Echo::kYes);
    run->registry.SetDiffState(name, DiffState::kRejected);
    return std::nullopt;
  }
  frame::CheckIo(diff.Seek(header->HeaderSize));
  const ApplyContext context{&settings, &run->registry, &run->lists, &version, path};
  const ApplyOutcome outcome = header->IsComplete() ? ApplyCompleteDiff(context, &diff, name, *header)
                                                    : ApplyChangeDiff(context, &diff, name, *header);
  if (outcome != ApplyOutcome::kApplied) return std::nullopt;
  run->series.Bind(header->Name, diff::AdresseOf(name));
  if (const std::optional<ListState> list = PresentListState(settings, header->Name)) {
    run->series.RecordListState(header->Name, *list);
  }
  return header;
}

// One pass over INPATH; true when it applied at least one diff. After each
// diff applied, the next diff of its list follows at once when its header
// has been read in this run: a series is applied in one pass, whatever
// order the directory gives.
bool RunPass(Run* run) {
  bool applied = false;
  for (const std::string& name : platform::SearchDirectory(run->settings.InPath, diff::DiffMask())) {
    if (!diff::IsDiffName(name) || !run->registry.RegisterDiff(name)) continue;
    for (std::optional<diff::DiffHeader> done = TakeUpDiff(run, name); done;) {
      applied = true;
      const std::optional<std::string> next = run->registry.NextInChain(done->Name, done->NTime);
      if (!next) break;
      done = TakeUpDiff(run, *next);
    }
  }
  return applied;
}

void EraseIncoming(const std::string& in_path, const std::string& name) {
  frame::CheckIo(platform::EraseFile(frame::JoinPath(in_path, name)));
}

// True when an archive has done its work: it gave diffs, this run applied
// one of them, and none still waits (each was applied, by this run or one
// before it, which the list's time shows).
bool ArchiveDone(const UnpackedArchive& archive, const DiffRegistry& registry,
                 const std::unordered_set<std::string>& done) {
  if (archive.incomplete) return false;
  bool applied = false;
  for (const std::string& name : archive.diffs) {
    if (registry.IsAppliedDiff(name)) {
      applied = true;
    } else if (done.count(name) == 0) {
      return false;
    }
  }
  return applied;
}

// Erases the unpacked diffs that this run unpacked (their archives bring
// them back) and, on a system without an own list, the diffs it applied and
// the archives that have done their work; `report` tells the diffs that are
// done with. A diff that arrived unpacked and was not applied stays,
// whatever archives lie beside it, until it is a leftover that KEEPDAYS
// erases. Only regular files are erased: a directory, symlink or FIFO of
// such a name was never a diff of this run, and is left for the operator to
// see.
void CleanUpIncoming(Run* run, const PendingReport& report) {
  const std::unordered_set<std::string>& done = report.done;
  const std::string& in_path = run->settings.InPath;
  const bool own_list = !run->settings.MyOwn.empty();
  for (const std::string& name : platform::SearchDirectory(in_path, diff::DiffMask())) {
    if (!diff::HasUnpackedDiffShape(name) || !platform::IsRegularFile(frame::JoinPath(in_path, name)))
      continue;
    if (run->unpacked.IsUnpacked(name)) {
      EraseIncoming(in_path, name);
    } else if (!own_list && run->registry.IsAppliedDiff(name)) {
      EraseIncoming(in_path, name);
      EraseSignatureOf(run->settings, run->trusted, name);
    }
  }
  if (!own_list) {
    for (const UnpackedArchive& archive : run->unpacked.archives()) {
      if (ArchiveDone(archive, run->registry, done) &&
          platform::IsRegularFile(frame::JoinPath(in_path, archive.archive))) {
        EraseIncoming(in_path, archive.archive);
        EraseSignatureOf(run->settings, run->trusted, archive.archive);
      }
    }
  }
  EraseOldLeftovers(run->settings, run->unpacked, report.leftovers, run->trusted);
  EraseOldSignatures(run->settings, run->trusted);
  run->registry.Clear();
  log::RemoveLogSemaphores();
  RepackLists(run->settings, run->lists);
}

// The file a diff arrived in: the archive this run unpacked it from, or
// the diff itself ("").
std::function<std::string(const std::string&)> ArrivalOf(const Run& run) {
  std::unordered_map<std::string, std::string> archive_of;
  for (const UnpackedArchive& archive : run.unpacked.archives()) {
    for (const std::string& name : archive.diffs) archive_of[name] = archive.archive;
  }
  const std::string in_path = run.settings.InPath;
  return [archive_of = std::move(archive_of), in_path](const std::string& name) -> std::string {
    const auto it = archive_of.find(name);
    return it == archive_of.end() ? "" : frame::JoinPath(in_path, it->second);
  };
}

}  // namespace

void UpdateRun(const frame::Settings& settings, const TrustedKeys& trusted) {
  log::LogLine(' ', "Aktualisiere Filelisten", log::Echo::kNo);
  frame::ScreenLine("Aktualisiere Filelisten ...");
  RemoveTemporaryLeftovers(settings);
  RemovePackingLeftovers(settings);
  Run run{settings,
          trusted,
          {},
          {},
          UnpackIncoming(settings, trusted),
          SeriesBindings::Load(settings),
          LatestAcceptedTime(),
          {}};
  LeaveDiffsOfChangedArchives(&run);
  while (RunPass(&run)) {
  }
  if (settings.LogOneForEach) log::CloseListLog();
  RecoverListStates(settings, run.registry, &run.series);
  const ListChanges changes = CheckListChanges(settings, run.series);
  const PendingReport report = ReportPendingDiffs(
      settings, run.registry, ReportContext{ArrivalOf(run), changes.as_left, changes.changed_here});
  for (const std::string& name : report.applied_earlier) {
    run.registry.SetDiffState(name, DiffState::kApplied);
    // The stopped run may have ended before it bound the list.
    if (const DiffEntry* entry = run.registry.Find(name); entry->header) {
      run.series.Bind(entry->header->Name, diff::AdresseOf(name));
      if (const std::optional<ListState> list = PresentListState(settings, entry->header->Name))
        run.series.RecordListState(entry->header->Name, *list);
    }
  }
  run.series.Save();
  CleanUpIncoming(&run, report);
}

}  // namespace kob::update
