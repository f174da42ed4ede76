#include "update/apply_diff.h"

#include <algorithm>

#include "diff/block_stream.h"
#include "diff/list_size.h"
#include "diff/rebuild_list.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/replacement_file.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/transfer.h"
#include "log/attention.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "platform/file.h"
#include "update/diff_registry.h"
#include "update/header_check.h"
#include "update/list_directory.h"
#include "update/packed_lists.h"
#include "update/progress.h"

namespace kob::update {
namespace {

void LogDebugHeader(const frame::Settings& settings, const diff::DiffHeader& header, OldTimeLine old_time) {
  if (!settings.Debug) return;
  for (const std::string& line : DebugHeaderLines(header, old_time)) log::LogLine(' ', line, log::Echo::kNo);
}

std::string ListPathOf(const frame::Settings& settings, const std::string& name) {
  return frame::JoinPath(settings.ListPath, name);
}

std::int64_t BodyStart(platform::File* diff) {
  std::int64_t position = 0;
  frame::CheckIo(diff->Position(&position));
  return position;
}

std::int64_t FileSize(platform::File* file) {
  std::int64_t size = 0;
  frame::CheckIo(file->Size(&size));
  return size;
}

void CloseDiff(platform::File* diff) { frame::CheckIo(diff->Close()); }

std::string SizeText(std::int64_t size) { return std::to_string(size); }
std::string NSizeText(std::int32_t n_size) { return std::to_string(static_cast<std::uint32_t>(n_size)); }

// The damaged diff needs a person, but the run goes on: every later run
// would stop at it again. The diff stays in INPATH; the next run looks at
// it again.
ApplyOutcome RejectDamaged(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                           const std::string& what) {
  CloseDiff(diff);
  frame::ScreenEndLine();
  const std::string text = diff_name + ": Fehler im Diff ! " + what;
  log::NeedsAttention(log::FileProblemKey(frame::JoinPath(context.settings->InPath, diff_name), text), text);
  context.registry->SetDiffState(diff_name, DiffState::kRejected);
  return ApplyOutcome::kRejected;
}

ApplyOutcome RejectDamaged(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                           diff::Damage damage) {
  return RejectDamaged(context, diff, diff_name, diff::DamageText(damage));
}

// A list of another size than NSize is not the sender's: the diff is cut
// off, still arriving, or meets a list that was changed by hand.
ApplyOutcome RejectSize(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                        std::int64_t size, std::int32_t n_size) {
  return RejectDamaged(context, diff, diff_name,
                       "Listengröße Ist/Soll: " + SizeText(size) + "/" + NSizeText(n_size));
}

// True when the diff is no longer the file whose header was read: written
// to, shortened, touched or replaced by another file under its name since.
bool DiffChanged(const ApplyContext& context, platform::File* diff) {
  if (context.diff_version == nullptr) return false;
  platform::EntryVersion now;
  frame::CheckIo(diff->Version(&now));
  return now != *context.diff_version || platform::VersionOf(context.diff_path) != now;
}

// A file that is still being written is left for a later run, which finds
// it whole; `what` is the file that changed when it is not the diff.
ApplyOutcome LeaveChanging(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                           const std::string& what = "") {
  CloseDiff(diff);
  frame::ScreenEndLine();
  log::LogLine('?',
               what.empty() ? StillChangingText(diff_name)
                            : diff_name + ": " + what +
                                  " ändert sich noch ! Diff bleibt für den nächsten Lauf liegen.",
               log::Echo::kYes);
  context.registry->SetDiffState(diff_name, DiffState::kRejected);
  return ApplyOutcome::kRejected;
}

// Opens the list for reading; false when there is none. A list that is
// there but does not open is no missing list: taking it for one would let a
// complete diff replace it. That is a run-time error, or for a FIFO or a
// symlink (planted to have another file read or its time set) a fatal one.
bool OpenList(const std::string& list_path, platform::File* list) {
  const int rc =
      platform::File::OpenExisting(list_path, platform::OpenMode::kRead, list, platform::Links::kRefuse);
  if (!frame::IoFailed(rc)) return true;
  if (platform::IsNotFound(rc)) return false;
  log::RefuseIfNotARegularFile(list_path, rc);
  frame::CheckIo(rc);
  return false;
}

// --- Complete diffs ---------------------------------------------------------

// True when the list exists and is as new as the diff or newer.
bool ListIsCurrent(const std::string& list_path, platform::PackedTime n_time) {
  platform::File list;
  if (!OpenList(list_path, &list)) return false;
  platform::PackedTime list_time = 0;
  frame::CheckIo(list.GetTime(&list_time));
  frame::CheckIo(list.Close());
  return list_time >= n_time;
}

// Copies the body; false when the diff gave fewer bytes than it had.
bool CopyCompleteBody(platform::File* diff, frame::ReplacementFile* out, std::int64_t body) {
  char* buffer = frame::TransferBuffer();
  ProgressDisplay progress;
  std::int64_t done = 0;
  for (std::int64_t left = body; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, frame::kTransferBufferSize));
    std::size_t got = 0;
    frame::CheckIo(diff->Read(buffer, n, &got));
    if (got < n) return false;
    frame::CheckIo(out->file().Write(buffer, n));
    left -= static_cast<std::int64_t>(n);
    done += static_cast<std::int64_t>(got);
    progress.Show(done, body);
  }
  return true;
}

ApplyOutcome WriteCompleteList(const ApplyContext& context, platform::File* diff,
                               const std::string& diff_name, const diff::DiffHeader& header,
                               std::int64_t body) {
  const frame::Settings& settings = *context.settings;
  const std::string list_path = ListPathOf(settings, header.Name);
  frame::ReplacementFile out;
  if (const int rc = out.Create(list_path, ListPathOf(settings, TemporaryListName(header.Name)));
      frame::IoFailed(rc)) {
    log::FatalError("(26) " + list_path + " kann nicht angelegt werden !", rc);
  }
  if (!CopyCompleteBody(diff, &out, body) || DiffChanged(context, diff)) {
    out.Abandon();
    return LeaveChanging(context, diff, diff_name);
  }
  frame::ScreenEndLine();
  CloseDiff(diff);
  out.Commit(header.NTime);
  context.registry->SetDiffState(diff_name, DiffState::kApplied);
  return ApplyOutcome::kApplied;
}

// --- Change diffs -----------------------------------------------------------

void AnnounceChangeDiff(const ApplyContext& context, const std::string& diff_name,
                        const diff::DiffHeader& header) {
  if (!context.registry->IsNewDiff(diff_name)) return;
  log::LogLine(' ', "Untersuche: " + diff_name, log::Echo::kYes);
  LogDebugHeader(*context.settings, header, OldTimeLine::kShow);
  context.registry->MarkExamined(diff_name);
}

// Opens the list when its time is the diff's OTime; otherwise leaves
// *list closed.
void OpenFittingList(const std::string& list_path, platform::PackedTime o_time, platform::File* list) {
  if (!OpenList(list_path, list)) return;
  platform::PackedTime list_time = 0;
  frame::CheckIo(list->GetTime(&list_time));
  if (list_time != o_time) frame::CheckIo(list->Close());
}

// Opens the list after it was applied; one that cannot be opened stops the
// run with (30).
platform::File OpenAppliedList(const std::string& list_path) {
  platform::File list;
  if (const int rc =
          platform::File::OpenExisting(list_path, platform::OpenMode::kRead, &list, platform::Links::kRefuse);
      frame::IoFailed(rc)) {
    log::FatalError("(30) " + list_path + " kann nicht geöffnet werden !", rc);
  }
  return list;
}

// The new list replaced the old one with its time already set; this only
// makes sure that it can be opened.
void CheckListOpens(const std::string& list_path) { frame::CheckIo(OpenAppliedList(list_path).Close()); }

bool EndsWithCtrlZ(platform::File* file) {
  const std::int64_t size = FileSize(file);
  if (size == 0) return false;
  char last = 0;
  frame::CheckIo(file->Seek(size - 1));
  frame::CheckIo(file->ReadExact(&last, 1));
  return last == diff::kCtrlZ;
}

// Gives a list that differs from NSize only by its Ctrl-Z padding the
// padding the sender had (see diff/list_size.h); false for any other size.
bool FitPadding(const std::string& diff_name, const diff::DiffHeader& header, const diff::ListEnd& end,
                platform::File* old_list, platform::File* out) {
  if (diff::HasNSize(end.size(), header.NSize)) return true;
  const diff::SizeVerdict verdict = diff::FitToNSize(end, header.NSize, EndsWithCtrlZ(old_list));
  switch (verdict.fit) {
    case diff::SizeFit::kExact:
      return true;
    case diff::SizeFit::kMismatch:
      return false;
    case diff::SizeFit::kPad:
      frame::CheckIo(
          out->Write(std::string(static_cast<std::size_t>(verdict.size - end.size()), diff::kCtrlZ).data(),
                     static_cast<std::size_t>(verdict.size - end.size())));
      break;
    case diff::SizeFit::kTrim:
      frame::CheckIo(out->Truncate(verdict.size));
      break;
  }
  log::LogLine(' ',
               diff_name + ": Ctrl-Z-Auffüllung an NSize angeglichen, Ist/Soll: " + SizeText(end.size()) +
                   "/" + NSizeText(header.NSize),
               log::Echo::kNo);
  return true;
}

ApplyOutcome ApplyChangeBody(const ApplyContext& context, platform::File* diff, platform::File* old_list,
                             const std::string& diff_name, const diff::DiffHeader& header) {
  const frame::Settings& settings = *context.settings;
  const std::string list_path = ListPathOf(settings, header.Name);
  const std::string temp_path = ListPathOf(settings, TemporaryListName(header.Name));
  frame::ReplacementFile out;
  if (const int rc = out.Create(list_path, temp_path); frame::IoFailed(rc)) {
    log::FatalError("(29) " + temp_path + " kann nicht angelegt werden !", rc);
  }
  ProgressDisplay progress;
  diff::BlockReader body(diff, BodyStart(diff));
  diff::BlockReader old_reader(old_list, 0);
  diff::BlockWriter writer(&out.file());
  const diff::Damage damage =
      diff::RebuildList(&body, &old_reader, &writer,
                        [&progress, &header](std::int64_t done) { progress.Show(done, header.NSize); });
  const auto abandon = [&] {
    out.Abandon();
    frame::CheckIo(old_list->Close());
  };
  if (body.shrank() || DiffChanged(context, diff)) {
    abandon();
    return LeaveChanging(context, diff, diff_name);
  }
  if (old_reader.shrank()) {
    abandon();
    return LeaveChanging(context, diff, diff_name, list_path);
  }
  if (damage != diff::Damage::kNone) {
    abandon();
    return RejectDamaged(context, diff, diff_name, damage);
  }
  if (!FitPadding(diff_name, header, writer.end(), old_list, &out.file())) {
    abandon();
    return RejectSize(context, diff, diff_name, writer.end().size(), header.NSize);
  }
  frame::CheckIo(old_list->Close());
  CloseDiff(diff);
  out.Commit(header.NTime);
  progress.Show(header.NSize, header.NSize);
  frame::ScreenEndLine();
  CheckListOpens(list_path);
  context.registry->SetDiffState(diff_name, DiffState::kApplied);
  return ApplyOutcome::kApplied;
}

}  // namespace

ApplyOutcome ApplyCompleteDiff(const ApplyContext& context, platform::File* diff,
                               const std::string& diff_name, const diff::DiffHeader& header) {
  const frame::Settings& settings = *context.settings;
  log::LogLine(' ', "Untersuche: " + diff_name, log::Echo::kYes);
  if (settings.PackLists != 0) UnpackList(settings, context.lists, header.Name);
  if (ListIsCurrent(ListPathOf(settings, header.Name), header.NTime)) {
    if (settings.Debug) {
      log::LogLine(' ', "D  Datum von " + header.Name + " >= Komplett-Diff", log::Echo::kNo);
    }
    CloseDiff(diff);
    return ApplyOutcome::kNotApplicable;
  }
  const std::int64_t body = FileSize(diff) - BodyStart(diff);
  if (body < 0) return RejectDamaged(context, diff, diff_name, diff::Damage::kHeaderBeyondEnd);
  // The body is the list: a complete diff of another size is cut off or
  // still arriving.
  if (!diff::HasNSize(body, header.NSize)) return RejectSize(context, diff, diff_name, body, header.NSize);
  log::LogLine(' ', "Komplett", log::Echo::kNo);
  LogDebugHeader(settings, header, OldTimeLine::kOmit);
  log::LogLine(' ', "Bearbeite: " + diff_name, log::Echo::kNo);
  frame::ScreenWrite("Bearbeite: " + diff_name + " ");
  return WriteCompleteList(context, diff, diff_name, header, body);
}

ApplyOutcome ApplyChangeDiff(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                             const diff::DiffHeader& header) {
  const frame::Settings& settings = *context.settings;
  AnnounceChangeDiff(context, diff_name, header);
  if (settings.PackLists != 0) UnpackList(settings, context.lists, header.Name);
  platform::File old_list;
  OpenFittingList(ListPathOf(settings, header.Name), header.OTime, &old_list);
  if (!old_list.is_open()) {
    CloseDiff(diff);
    return ApplyOutcome::kNotApplicable;
  }
  log::LogLine(' ', "Bearbeite: " + diff_name, log::Echo::kNo);
  frame::ScreenWrite("Bearbeite: " + frame::PadLeft(diff_name, 12) + " ...");
  const std::int64_t body_start = BodyStart(diff);
  const std::int64_t diff_size = FileSize(diff);
  if (body_start > diff_size) {
    frame::CheckIo(old_list.Close());
    return RejectDamaged(context, diff, diff_name, diff::Damage::kHeaderBeyondEnd);
  }
  // A body that ends right behind the header is cut off before its end
  // record (no sender writes a change diff without one), however many bytes
  // the list has: ApplyChangeBody rejects it as such.
  return ApplyChangeBody(context, diff, &old_list, diff_name, header);
}

std::string StillChangingText(const std::string& name) {
  return name + " ändert sich noch ! Bleibt für den nächsten Lauf liegen.";
}

}  // namespace kob::update
