#include "make/make_run.h"

#include <optional>

#include "diff/diff_file.h"
#include "external/after_make.h"
#include "external/archiver.h"
#include "external/shell_quote.h"
#include "frame/coding.h"
#include "frame/day_number.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/transfer.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "make/diff_choice.h"
#include "make/line_compare.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

using frame::CheckIo;
using frame::IoFailed;
using frame::JoinPath;
using frame::NumToStr;
using log::Echo;
using log::LogLine;

// Everything the steps of one MAKE run share.
struct MakeState {
  explicit MakeState(const frame::Settings& s) : settings(s) {}

  const frame::Settings& settings;
  std::string list_path;  // the own list
  platform::File list;
  platform::PackedTime list_time = 0;
  platform::DateTime list_date;
  std::int32_t list_day = 0;
  std::string day_ext;      // day of the year, three digits
  std::string kept_name;    // the kept copy, in ProgramDir
  std::string diff_name;    // the diff, in DiffPath
  std::string packed_name;  // its archive, when PACKER is set
  diff::DiffHeader header;
  platform::File diff;

  std::string KeptPath() const { return JoinPath(settings.ProgramDir, kept_name); }
  std::string DiffFilePath() const { return JoinPath(settings.DiffPath, diff_name); }
  std::string PackedPath() const { return JoinPath(settings.DiffPath, packed_name); }
  const std::string& ProducedName() const { return settings.Packer != 0 ? packed_name : diff_name; }
};

std::string PlainDate(const platform::DateTime& date) {
  return NumToStr(date.day) + "." + NumToStr(date.month) + "." + NumToStr(date.year);
}

// LastMakeDay from KOB.DAT: 0 when the file is missing. A file of fewer than
// 4 bytes is a run-time read error.
std::int32_t ReadLastMakeDay(const frame::Settings& settings) {
  platform::File file;
  if (IoFailed(platform::File::OpenExisting(JoinPath(settings.ProgramDir, frame::kStateFileName),
                                            platform::OpenMode::kRead, &file))) {
    return 0;
  }
  std::uint8_t bytes[4];
  CheckIo(file.ReadExact(bytes, sizeof bytes));
  CheckIo(file.Close());
  return static_cast<std::int32_t>(frame::DecodeFixed32(bytes));
}

void WriteKobDat(const frame::Settings& settings, std::int32_t day) {
  const std::string path = JoinPath(settings.ProgramDir, frame::kStateFileName);
  frame::ReplacementFile kob_dat;
  CheckIo(kob_dat.Create(path, frame::NewVersionPath(path)));
  std::uint8_t bytes[4];
  frame::PutFixed32(bytes, static_cast<std::uint32_t>(day));
  CheckIo(kob_dat.file().Write(bytes, sizeof bytes));
  kob_dat.Commit(std::nullopt);
}

void OpenOwnList(MakeState* state) {
  const frame::Settings& s = state->settings;
  state->list_path = JoinPath(s.OwnListDir, s.MyOwn);
  if (const int rc = platform::File::OpenExisting(state->list_path, platform::OpenMode::kRead, &state->list);
      IoFailed(rc)) {
    log::FatalError("(12) " + state->list_path + " kann nicht geöffnet werden !", rc);
  }
  CheckIo(state->list.GetTime(&state->list_time));
  state->list_date = platform::UnpackDateTime(state->list_time);
  state->list_day = frame::DayNumber(state->list_date.year, state->list_date.month, state->list_date.day);
}

// A list dated before the last MAKE (a backup put back) is no newer
// version for the receivers: their lists are at the last MAKE's already.
void ReportListDatedBack(const MakeState& state, std::int32_t last_make_day) {
  const frame::CalendarDate last = frame::DateOfDayNumber(last_make_day);
  LogLine('?',
          state.list_path + " vom " + PlainDate(state.list_date) +
              " ist älter als die Liste des letzten MAKE vom " +
              PlainDate({last.year, last.month, last.day}) + " (zurückgespieltes Backup?) !",
          Echo::kYes);
  LogLine('?',
          "Zum Senden dieser Liste: touch " + external::ShellQuote(state.list_path) +
              ", dann MAKE erneut; die zuletzt gesendete Liste ist " +
              JoinPath(state.settings.ProgramDir, frame::KeptName(state.settings.MyOwn)),
          Echo::kYes);
}

// False when no diff is due: the list's date had its diff already (a normal
// end: what changed later that day goes out with the next date's diff), the
// list is dated before the last MAKE, or the interval has not passed.
bool IsDue(const MakeState& state, std::int32_t last_make_day, std::int32_t interval) {
  if (state.list_day == last_make_day) {
    LogLine(' ', "(13) KOB MAKE wurde am " + PlainDate(state.list_date) + " schon aufgerufen !", Echo::kYes);
    return false;
  }
  if (state.list_day < last_make_day) {
    ReportListDatedBack(state, last_make_day);
    return false;
  }
  if (std::int64_t{last_make_day} + interval > state.list_day) {
    const auto days = static_cast<std::int32_t>(std::int64_t{last_make_day} + interval - state.list_day);
    LogLine(' ', "MAKE in " + NumToStr(days) + " Tagen", Echo::kYes);
    return false;
  }
  return true;
}

void ComputeNames(MakeState* state) {
  const frame::Settings& s = state->settings;
  const platform::DateTime& date = state->list_date;
  state->day_ext = NumToStr(frame::DayOfYear(date.year, date.month, date.day), 3);
  if (s.Debug) {
    LogLine(' ', "D  Datum von " + s.MyOwn + ": " + PlainDate(date), Echo::kNo);
    LogLine(' ', "D  Ext: " + state->day_ext, Echo::kNo);
  }
  state->kept_name = frame::KeptName(s.MyOwn);
  state->diff_name = diff::DiffName(s.Adresse, state->day_ext);
  if (s.Packer != 0)
    state->packed_name = diff::PackedDiffName(s.Adresse, frame::PackerLetters[s.Packer], state->day_ext);
}

void CreateDiffFile(MakeState* state) {
  std::int64_t size = 0;
  CheckIo(state->list.Size(&size));
  state->header = diff::NewDiffHeader(state->settings.MyOwn, static_cast<std::int32_t>(size));
  if (const int rc = platform::File::Create(state->DiffFilePath(), &state->diff); IoFailed(rc)) {
    log::FatalError("(14) " + state->DiffFilePath() + " kann nicht angelegt werden !", rc);
  }
}

void WriteHeader(MakeState* state) {
  const diff::HeaderBytes bytes = diff::EncodeHeader(state->header);
  CheckIo(state->diff.Write(bytes.data(), bytes.size()));
}

void ShowBlockCount(std::int32_t count) {
  frame::ScreenColumn(37);
  frame::ScreenWrite(frame::PadLeft(NumToStr(count), 4) + " Blöcke synchronisiert");
}

enum class ChangeOutcome { kWritten, kNotPossible };

// True when the list has not changed since the kept copy was made.
bool IsUnchanged(const MakeState& state, const platform::File& kept) {
  platform::PackedTime kept_time = 0;
  CheckIo(kept.GetTime(&kept_time));
  return kept_time == state.list_time;
}

// Empties the diff file but for its header.
void RestartDiff(MakeState* state) {
  CheckIo(platform::File::Create(state->DiffFilePath(), &state->diff));
  WriteHeader(state);
}

std::string BytesOrWhyNot(std::int64_t bytes, const char* why_not) {
  return bytes < 0 ? std::string(why_not) : std::to_string(bytes);
}

void LogChosenBody(const MakeState& state, const ChosenBody& body) {
  if (!state.settings.Debug) return;
  if (state.settings.DiffSmallest) {
    LogLine(' ',
            "D  Kleinster Diff: " + std::to_string(body.body_bytes) + " Bytes (Vorausschau: " +
                BytesOrWhyNot(body.look_ahead_bytes, "keine Re-Synchronisation") + ", eindeutige Zeilen: " +
                BytesOrWhyNot(body.anchored_bytes, body.anchored_too_large ? "zu viele Zeilen" : "-") + ")",
            Echo::kNo);
  } else if (body.kind == BodyKind::kAnchored) {
    LogLine(' ',
            "D  Diff nach eindeutigen Zeilen: " + std::to_string(body.body_bytes) + " statt " +
                std::to_string(body.look_ahead_bytes) + " Bytes",
            Echo::kNo);
  }
}

// The change diff against the kept copy. kNotPossible: no change diff is
// worth posting; the diff file is then empty again.
ChangeOutcome WriteChangeDiff(MakeState* state, platform::File* kept) {
  CheckIo(kept->GetTime(&state->header.OTime));
  state->header.NTime = state->list_time;
  LogLine(' ', "Erstelle Diff-File " + state->diff_name, Echo::kNo);
  frame::ScreenWrite("Erstelle Diff-File " + state->diff_name + " ...");
  WriteHeader(state);
  const DiffTarget target{&state->diff, [state] { RestartDiff(state); }};
  const DiffStyle style = state->settings.DiffSmallest ? DiffStyle::kSmallest : DiffStyle::kLookAhead;
  const ChosenBody body = WriteChosenBody(&state->list, kept, target, style, ShowBlockCount);
  frame::ScreenEndLine();
  switch (body.outcome) {
    case ChoiceOutcome::kChangeDiff:
      LogChosenBody(*state, body);
      CheckIo(state->diff.Close());
      return ChangeOutcome::kWritten;
    case ChoiceOutcome::kResyncFailed:
      LogLine(' ',
              "Keine Re-Synchronisation innerhalb von " + NumToStr(kWindowLimit) +
                  " Zeilen (Liste neu sortiert?): Poste komplette Liste",
              Echo::kYes);
      break;
    case ChoiceOutcome::kLargerThanList:
      LogLine(' ',
              "Diff größer als die Liste (" + std::to_string(body.body_bytes) + " > " +
                  std::to_string(body.list_bytes) + " Bytes): Poste komplette Liste",
              Echo::kYes);
      break;
    case ChoiceOutcome::kReadError:
      log::FatalError("(11) Lesefehler !", body.read_error);
  }
  CheckIo(platform::File::Create(state->DiffFilePath(), &state->diff));
  return ChangeOutcome::kNotPossible;
}

void WriteCompleteDiff(MakeState* state) {
  state->header.OTime = 0;
  state->header.NTime = state->list_time;
  LogLine(' ', "Poste komplette Liste: " + state->list_path, Echo::kYes);
  WriteHeader(state);
  CheckIo(state->list.Seek(0));
  frame::CopyToEnd(&state->list, &state->diff);
  CheckIo(state->diff.Close());
}

// Erases the unpacked diff if it is still there: it is the produced file
// itself when PACKER is 0.
void EraseUnpackedDiffIfLeft(const MakeState& state) {
  if (platform::FileExists(state.DiffFilePath())) CheckIo(platform::EraseFile(state.DiffFilePath()));
}

void PackDiff(const MakeState& state) {
  const frame::Settings& s = state.settings;
  // An archive of the same name is at least a hundred days old (or left by a
  // failed run today): the new one must not be added to it, and it must not
  // pass for the new archive when the packer fails.
  if (platform::FileExists(state.PackedPath())) CheckIo(platform::EraseFile(state.PackedPath()));
  const platform::CommandResult result = external::RunArchiver(s, state.PackedPath(), state.DiffFilePath(),
                                                               "", s.Packer, external::Direction::kPack);
  EraseUnpackedDiffIfLeft(state);
  // A packer that failed may have left an incomplete archive: it must not
  // go out. KOB.DAT stays, so the next MAKE makes the same diff again.
  if (result.exit_status != 0 && platform::FileExists(state.PackedPath())) {
    CheckIo(platform::EraseFile(state.PackedPath()));
  }
  if (IoFailed(result.start_error) || result.exit_status != 0 || !platform::FileExists(state.PackedPath())) {
    log::FatalError("(20) Kann " + s.PackerCmd[s.Packer] +
                    " nicht ausführen oder zuwenig Speicher ! Exec-Error " + NumToStr(result.start_error) +
                    (result.exit_status != 0 ? ", Status " + NumToStr(result.exit_status) : ""));
  }
}

// The FILES.BBS description line; FILES.BBS is BBS data in code page 850,
// where "ü" is the byte 0x81.
std::string FilesBbsLine(const MakeState& state) {
  const frame::Settings& s = state.settings;
  return frame::PadRight(state.ProducedName(), 12) + " Pendrak f\x81r " + frame::PadLeft(s.MyOwn, 12) +
         "   Tag: " + state.day_ext + " (" + frame::PackerNames[s.Packer] + ")\r\n";
}

void AddFilesBbsLine(const MakeState& state) {
  const std::string path = JoinPath(state.settings.DiffPath, "FILES.BBS");
  platform::File file;
  int rc = platform::File::OpenForAppend(path, &file);
  if (IoFailed(rc) && !platform::FileExists(path)) rc = platform::File::Create(path, &file);
  if (IoFailed(rc)) {
    EraseUnpackedDiffIfLeft(state);
    log::FatalError("(21) " + path + " konnte nicht erzeugt werden !", rc);
  }
  const std::string line = FilesBbsLine(state);
  CheckIo(file.Write(line.data(), line.size()));
  CheckIo(file.Close());
}

void BackUpList(MakeState* state) {
  LogLine(' ', "Lege Backup an: " + state->KeptPath(), Echo::kYes);
  frame::ReplacementFile kept;
  if (const int rc = kept.Create(state->KeptPath(), frame::NewVersionPath(state->KeptPath())); IoFailed(rc)) {
    CheckIo(state->list.Close());
    EraseUnpackedDiffIfLeft(*state);
    log::FatalError("(22) " + state->KeptPath() + " kann nicht angelegt werden !", rc);
  }
  CheckIo(state->list.Seek(0));
  frame::CopyToEnd(&state->list, &kept.file());
  platform::PackedTime time = 0;
  CheckIo(state->list.GetTime(&time));
  CheckIo(state->list.Close());
  kept.Commit(time);
}

}  // namespace

void MakeRun(const frame::Settings& settings, const std::string& interval_argument) {
  const std::int32_t interval = interval_argument.empty() ? 0 : frame::StrToNum(interval_argument);
  const std::int32_t last_make_day = ReadLastMakeDay(settings);
  MakeState state(settings);
  OpenOwnList(&state);
  if (!IsDue(state, last_make_day, interval)) return;
  ComputeNames(&state);
  platform::File kept;
  const bool has_kept =
      !IoFailed(platform::File::OpenExisting(state.KeptPath(), platform::OpenMode::kRead, &kept));
  // Checked before the diff file is created: a run stopped between its
  // backup and KOB.DAT left a finished diff of this name, which is still to
  // be distributed.
  if (has_kept && IsUnchanged(state, kept)) return;
  CreateDiffFile(&state);

  ChangeOutcome outcome = ChangeOutcome::kNotPossible;
  if (has_kept) {
    outcome = WriteChangeDiff(&state, &kept);
    CheckIo(kept.Close());
  }
  if (outcome == ChangeOutcome::kNotPossible) WriteCompleteDiff(&state);

  if (settings.Packer != 0) PackDiff(state);
  if (settings.FilesBbs) AddFilesBbsLine(state);
  BackUpList(&state);
  WriteKobDat(settings, state.list_day);
  if (!settings.AfterMake.empty()) external::RunAfterMake(settings.AfterMake, state.ProducedName());
}

}  // namespace kob::make
