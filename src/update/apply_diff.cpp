#include "update/apply_diff.h"

#include <algorithm>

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
#include "update/block_stream.h"
#include "update/diff_registry.h"
#include "update/packed_lists.h"
#include "update/progress.h"

namespace kob::update {
namespace {

enum class Damage { kNone, kHeaderBeyondEnd, kListTooShort, kInsertTooShort, kRecordCutOff, kNoEndRecord };

std::string DamageText(Damage damage) {
  switch (damage) {
    case Damage::kHeaderBeyondEnd:
      return "Header-Size zeigt hinter das Ende des Diffs";
    case Damage::kListTooShort:
      return "Bezugsliste kürzer als die Datensätze angeben";
    case Damage::kInsertTooShort:
      return "Einfügetext kürzer als angegeben";
    case Damage::kRecordCutOff:
      return "Letzter Datensatz abgeschnitten";
    case Damage::kNoEndRecord:
      return "Endedatensatz hinter dem Rest fehlt";
    case Damage::kNone:
      break;
  }
  return "";
}

std::string PlatformName(std::uint16_t platform) {
  if (platform == diff::kPlatformDos) return "DOS";
  if (platform == diff::kPlatformOs2) return "OS/2";
  return "?";
}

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
                           Damage damage) {
  CloseDiff(diff);
  frame::ScreenEndLine();
  const std::string text = diff_name + ": Fehler im Diff ! " + DamageText(damage);
  log::LogLine('?', text, log::Echo::kYes);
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

struct Rebuild {
  BlockReader* diff;
  BlockReader* old_list;
  BlockWriter* out;
  ProgressDisplay* progress;
  std::int64_t total;
  std::int64_t done = 0;
};

void Move(Rebuild* rebuild, BlockReader* from, std::int64_t count) {
  while (count > 0) {
    const auto moved = static_cast<std::int64_t>(from->CopySome(rebuild->out, count));
    count -= moved;
    rebuild->done += moved;
    rebuild->progress->Show(rebuild->done, rebuild->total);
  }
}

// A count of 0 or below does nothing; only the record's sum tells its kind.
Damage ApplyRecord(Rebuild* rebuild, const diff::DiffBlock& block) {
  const std::int64_t copy = std::max(block.Copy, 0);
  const std::int64_t skip = std::max(block.Skip, 0);
  const std::int64_t insert = std::max(block.Insert, 0);
  if (copy + skip > rebuild->old_list->remaining()) return Damage::kListTooShort;
  if (insert > rebuild->diff->remaining()) return Damage::kInsertTooShort;
  Move(rebuild, rebuild->old_list, copy);
  rebuild->old_list->Skip(skip);
  Move(rebuild, rebuild->diff, insert);
  rebuild->progress->Show(rebuild->done, rebuild->total);
  return Damage::kNone;
}

// Applies change blocks up to the record that ends the body and leaves its
// sum in *end_sum; a body that ends after a complete record counts as 0.
Damage ApplyRecords(Rebuild* rebuild, std::int64_t* end_sum) {
  *end_sum = 0;
  while (rebuild->diff->remaining() > 0) {
    if (rebuild->diff->remaining() < static_cast<std::int64_t>(diff::kBlockSize))
      return Damage::kRecordCutOff;
    diff::BlockBytes bytes{};
    rebuild->diff->Read(bytes.data(), bytes.size());
    const diff::DiffBlock block = diff::DecodeBlock(bytes);
    if (block.Sum() <= 0) {
      *end_sum = block.Sum();
      return Damage::kNone;
    }
    if (const Damage damage = ApplyRecord(rebuild, block); damage != Damage::kNone) return damage;
  }
  return Damage::kNone;
}

bool IsEndRecord(const diff::BlockBytes& bytes) {
  const diff::DiffBlock block = diff::DecodeBlock(bytes);
  return block.Copy == 0 && block.Skip == 0 && block.Insert == 0;
}

// The tail text runs up to the end record that closes the file; that record
// is never part of the list. Without it the diff was cut somewhere in its
// tail, and writing what is there would lose the cut-off lines unnoticed.
Damage AppendTailText(Rebuild* rebuild) {
  const auto record_size = static_cast<std::int64_t>(diff::kBlockSize);
  if (rebuild->diff->remaining() < record_size) return Damage::kNoEndRecord;
  while (rebuild->diff->remaining() > record_size) {
    rebuild->diff->CopySome(rebuild->out, rebuild->diff->remaining() - record_size);
  }
  diff::BlockBytes last{};
  rebuild->diff->Read(last.data(), last.size());
  return IsEndRecord(last) ? Damage::kNone : Damage::kNoEndRecord;
}

Damage AppendRest(Rebuild* rebuild, std::int64_t end_sum) {
  if (end_sum == 0) {
    while (rebuild->old_list->remaining() > 0) {
      rebuild->old_list->CopySome(rebuild->out, rebuild->old_list->remaining());
    }
  } else if (end_sum == -1) {
    return AppendTailText(rebuild);
  }
  return Damage::kNone;
}

Damage RebuildList(platform::File* diff, platform::File* old_list, platform::File* out,
                   ProgressDisplay* progress, std::int64_t total) {
  BlockReader diff_reader(diff, BodyStart(diff));
  BlockReader old_reader(old_list, 0);
  BlockWriter writer(out);
  Rebuild rebuild{&diff_reader, &old_reader, &writer, progress, total};
  std::int64_t end_sum = 0;
  Damage damage = ApplyRecords(&rebuild, &end_sum);
  if (damage == Damage::kNone) damage = AppendRest(&rebuild, end_sum);
  if (damage == Damage::kNone) writer.Flush();
  return damage;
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

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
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
  const Damage damage = RebuildList(diff, old_list, &out.file(), &progress, header.NSize);
  frame::CheckIo(old_list->Close());
  if (damage != Damage::kNone) {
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
  if (body < 0) return RejectDamaged(context, diff, diff_name, Damage::kHeaderBeyondEnd);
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
  frame::ScreenWrite("Bearbeite: " + RightAligned(diff_name, 12) + " ...");
  const std::int64_t body_start = BodyStart(diff);
  const std::int64_t diff_size = FileSize(diff);
  if (body_start > diff_size) {
    frame::CheckIo(old_list.Close());
    return RejectDamaged(context, diff, diff_name, Damage::kHeaderBeyondEnd);
  }
  if (body_start == diff_size) {
    frame::CheckIo(old_list.Close());
    return ApplyEmptyDiff(context, diff, diff_name, header);
  }
  return ApplyChangeBody(context, diff, &old_list, diff_name, header);
}

std::string TemporaryListName(const std::string& list_dir, const std::string& list_name) {
  const std::string temp_name = frame::WithExtension(list_name, "KOB");
  if (temp_name != list_name &&
      platform::EntryKindOf(frame::JoinPath(list_dir, temp_name)) == platform::EntryKind::kMissing) {
    return temp_name;
  }
  // Longer than any list name can be, so it is never another list.
  return list_name + ".KOB-TEMPORARY";
}

std::vector<std::string> DebugHeaderLines(const diff::DiffHeader& header, OldTimeLine old_time) {
  std::vector<std::string> lines = {
      "D  ID:           " + header.ID,
      "D  DiffVersion:  " + std::to_string(header.DiffVersionMajor) + "." +
          std::to_string(header.DiffVersionMinor),
      "D  Name:         " + header.Name,
  };
  if (old_time == OldTimeLine::kShow) lines.push_back("D  OTime:        " + DateTimeText(header.OTime));
  lines.push_back("D  NTime:        " + DateTimeText(header.NTime));
  lines.push_back("D  NSize:        " + frame::NumToStr(header.NSize));
  lines.push_back("D  Erstellt mit: KOB V" + std::to_string(header.ProgVersionMajor) + "." +
                  std::to_string(header.ProgVersionMinor) + " für " + PlatformName(header.Platform));
  return lines;
}

std::string DateTimeText(platform::PackedTime time) {
  const platform::DateTime t = platform::UnpackDateTime(time);
  return frame::NumToStr(t.day, 2) + "." + frame::NumToStr(t.month, 2) + "." + frame::NumToStr(t.year) + " " +
         frame::NumToStr(t.hour, 2) + ":" + frame::NumToStr(t.minute, 2) + ":" + frame::NumToStr(t.second, 2);
}

}  // namespace kob::update
