#include "update/apply_diff.h"

#include <algorithm>

#include "diff/block_stream.h"
#include "diff/rebuild_list.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/replacement_file.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/transfer.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/file.h"
#include "update/diff_registry.h"
#include "update/header_check.h"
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

// The damaged diff is reported like a run-time error, whatever WRITEMSG
// says, but the run goes on: every later run would stop at it again.
ApplyOutcome RejectDamaged(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                           diff::Damage damage) {
  CloseDiff(diff);
  frame::ScreenEndLine();
  const std::string text = diff_name + ": Fehler im Diff ! " + diff::DamageText(damage);
  log::LogLine('?', text, log::Echo::kError);
  log::WriteMessage(text);
  context.registry->SetDiffState(diff_name, DiffState::kRejected);
  return ApplyOutcome::kRejected;
}

// --- Complete diffs ---------------------------------------------------------

// True when the list exists and is as new as the diff or newer.
bool ListIsCurrent(const std::string& list_path, platform::PackedTime n_time) {
  platform::File list;
  if (frame::IoFailed(platform::File::OpenExisting(list_path, platform::OpenMode::kReadWrite, &list))) {
    return false;
  }
  platform::PackedTime list_time = 0;
  frame::CheckIo(list.GetTime(&list_time));
  frame::CheckIo(list.Close());
  return list_time >= n_time;
}

void CopyCompleteBody(platform::File* diff, frame::ReplacementFile* out, std::int64_t body) {
  char* buffer = frame::TransferBuffer();
  ProgressDisplay progress;
  std::int64_t done = 0;
  for (std::int64_t left = body; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, frame::kTransferBufferSize));
    std::size_t got = 0;
    frame::CheckIo(diff->Read(buffer, n, &got));
    if (got < n) {
      out->Abandon();
      log::FatalError("(28) Fehler im Diff !");
    }
    frame::CheckIo(out->file().Write(buffer, n));
    left -= static_cast<std::int64_t>(n);
    done += static_cast<std::int64_t>(got);
    progress.Show(done, body);
  }
}

void WriteCompleteList(const frame::Settings& settings, platform::File* diff, const diff::DiffHeader& header,
                       std::int64_t body) {
  const std::string list_path = ListPathOf(settings, header.Name);
  frame::ReplacementFile out;
  if (const int rc =
          out.Create(list_path, ListPathOf(settings, TemporaryListName(settings.ListPath, header.Name)));
      frame::IoFailed(rc)) {
    log::FatalError("(26) " + list_path + " kann nicht angelegt werden !", rc);
  }
  CopyCompleteBody(diff, &out, body);
  frame::ScreenEndLine();
  CloseDiff(diff);
  out.Commit(header.NTime);
}

// --- Change diffs -----------------------------------------------------------

// Rebuilds the list from the old one and the diff's body into `out`.
diff::Damage RebuildFromBody(platform::File* diff, platform::File* old_list, platform::File* out,
                             ProgressDisplay* progress, std::int64_t total) {
  diff::BlockReader body(diff, BodyStart(diff));
  diff::BlockReader old_reader(old_list, 0);
  diff::BlockWriter writer(out);
  return diff::RebuildList(&body, &old_reader, &writer,
                           [progress, total](std::int64_t done) { progress->Show(done, total); });
}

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
  if (frame::IoFailed(platform::File::OpenExisting(list_path, platform::OpenMode::kReadWrite, list))) return;
  platform::PackedTime list_time = 0;
  frame::CheckIo(list->GetTime(&list_time));
  if (list_time != o_time) frame::CheckIo(list->Close());
}

// Opens the list after it was applied; one that cannot be opened stops the
// run with (30).
platform::File OpenAppliedList(const std::string& list_path) {
  platform::File list;
  if (const int rc = platform::File::OpenExisting(list_path, platform::OpenMode::kReadWrite, &list);
      frame::IoFailed(rc)) {
    log::FatalError("(30) " + list_path + " kann nicht geöffnet werden !", rc);
  }
  return list;
}

// Gives an unchanged list the diff's new time.
void SetListTime(const std::string& list_path, platform::PackedTime n_time) {
  platform::File list = OpenAppliedList(list_path);
  frame::CheckIo(list.SetTime(n_time));
  frame::CheckIo(list.Close());
}

// The new list replaced the old one with its time already set; this only
// makes sure that it can be opened.
void CheckListOpens(const std::string& list_path) { frame::CheckIo(OpenAppliedList(list_path).Close()); }

ApplyOutcome ApplyEmptyDiff(const ApplyContext& context, platform::File* diff, const std::string& diff_name,
                            const diff::DiffHeader& header) {
  CloseDiff(diff);
  // Echoed behind "Bearbeite: ... ...", which then ends with an empty line.
  log::LogLine(' ', "Leeres Diff !", log::Echo::kYes);
  frame::ScreenEndLine();
  SetListTime(ListPathOf(*context.settings, header.Name), header.NTime);
  context.registry->SetDiffState(diff_name, DiffState::kApplied);
  return ApplyOutcome::kApplied;
}

ApplyOutcome ApplyChangeBody(const ApplyContext& context, platform::File* diff, platform::File* old_list,
                             const std::string& diff_name, const diff::DiffHeader& header) {
  const frame::Settings& settings = *context.settings;
  const std::string list_path = ListPathOf(settings, header.Name);
  const std::string temp_name = TemporaryListName(settings.ListPath, header.Name);
  frame::ReplacementFile out;
  if (const int rc = out.Create(list_path, ListPathOf(settings, temp_name)); frame::IoFailed(rc)) {
    log::FatalError("(29) " + ListPathOf(settings, temp_name) + " kann nicht angelegt werden !", rc);
  }
  ProgressDisplay progress;
  const diff::Damage damage = RebuildFromBody(diff, old_list, &out.file(), &progress, header.NSize);
  frame::CheckIo(old_list->Close());
  if (damage != diff::Damage::kNone) {
    out.Abandon();
    return RejectDamaged(context, diff, diff_name, damage);
  }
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
  log::LogLine(' ', "Komplett", log::Echo::kNo);
  LogDebugHeader(settings, header, OldTimeLine::kOmit);
  log::LogLine(' ', "Bearbeite: " + diff_name, log::Echo::kNo);
  frame::ScreenWrite("Bearbeite: " + diff_name + " ");
  WriteCompleteList(settings, diff, header, body);
  context.registry->SetDiffState(diff_name, DiffState::kApplied);
  return ApplyOutcome::kApplied;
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
  if (body_start == diff_size) {
    frame::CheckIo(old_list.Close());
    return ApplyEmptyDiff(context, diff, diff_name, header);
  }
  return ApplyChangeBody(context, diff, &old_list, diff_name, header);
}

std::string TemporaryListName(const std::string& list_dir, const std::string& list_name) {
  std::string temp_name = frame::WithExtension(list_name, "KOB");
  if (temp_name != list_name &&
      platform::EntryKindOf(frame::JoinPath(list_dir, temp_name)) == platform::EntryKind::kMissing) {
    return temp_name;
  }
  // Longer than any list name can be, so it is never another list.
  return list_name + ".KOB-TEMPORARY";
}

}  // namespace kob::update
