#include "make/make_run.h"

#include <optional>

#include "compare/diff_choice.h"
#include "compare/line_compare.h"
#include "diff/diff_file.h"
#include "external/archiver.h"
#include "external/shell_quote.h"
#include "frame/archivers.h"
#include "frame/day_number.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/transfer.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "make/files_bbs.h"
#include "make/make_job.h"
#include "make/make_state.h"
#include "make/packed_diff_check.h"
#include "make/signing.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

using compare::BodyKind;
using compare::ChoiceOutcome;
using compare::ChosenBody;
using compare::DiffStyle;
using compare::DiffTarget;
using compare::kWindowLimit;
using frame::CheckIo;
using frame::IoFailed;
using frame::JoinPath;
using frame::NumToStr;
using log::Echo;
using log::LogLine;

// How often a list that changes while it is copied is copied again.
constexpr int kSnapshotAttempts = 3;

// Everything the steps of one MAKE run share.
struct Run {
  explicit Run(const frame::Settings& s) : settings(s) {}

  const frame::Settings& settings;
  std::string list_path;  // the own list
  platform::File list;
  platform::EntryVersion list_version;  // when it was opened
  platform::PackedTime list_time = 0;
  platform::DateTime list_date;
  std::int32_t list_day = 0;
  std::string day_ext;      // day of the year, three digits
  std::string kept_name;    // the kept copy, in ProgramDir
  std::string diff_name;    // the diff, in DiffPath
  std::string packed_name;  // its archive, when PACKER is set
  platform::File kept;      // the kept copy, when there is one
  // The list as it was read, once: the new kept copy, in the job directory.
  frame::ReplacementFile snapshot;
  // What the diff is made from: the snapshot, or the new kept copy of a job
  // whose produced file is made again.
  platform::File* new_copy = nullptr;
  diff::DiffHeader header;
  std::string diff_work_path;  // where the diff is written
  platform::File diff;
  bool complete = false;
  std::string staging_name;  // the produced file's staging directory in DiffPath
  std::int64_t files_bbs_size = -1;

  std::string KeptPath() const { return JoinPath(settings.ProgramDir, kept_name); }
  std::string DiffFilePath() const { return JoinPath(settings.DiffPath, diff_name); }
  std::string PackedPath() const { return JoinPath(settings.DiffPath, packed_name); }
  const std::string& ProducedName() const { return settings.Packer != 0 ? packed_name : diff_name; }
  std::string StagingPath() const { return JoinPath(settings.DiffPath, staging_name); }
};

std::string PlainDate(const platform::DateTime& date) {
  return NumToStr(date.day) + "." + NumToStr(date.month) + "." + NumToStr(date.year);
}

void OpenOwnList(Run* state) {
  const frame::Settings& s = state->settings;
  state->list_path = JoinPath(s.OwnListDir, s.MyOwn);
  if (const int rc = platform::File::OpenExisting(state->list_path, platform::OpenMode::kRead, &state->list);
      IoFailed(rc)) {
    log::FatalError("(12) " + state->list_path + " kann nicht geöffnet werden !", rc);
  }
  // The version first: a change after it shows when the copy is checked.
  CheckIo(state->list.Version(&state->list_version));
  CheckIo(state->list.GetTime(&state->list_time));
  state->list_date = platform::UnpackDateTime(state->list_time);
  state->list_day = frame::DayNumber(state->list_date.year, state->list_date.month, state->list_date.day);
}

// A list dated before the last MAKE (a backup put back) is no newer
// version for the receivers: their lists are at the last MAKE's already.
void ReportListDatedBack(const Run& state, std::int32_t last_make_day) {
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
bool IsDue(const Run& state, std::int32_t last_make_day, std::int32_t interval) {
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

void ComputeNames(Run* state) {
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

// Opens the kept copy; false when there is none. Anything but a missing
// file (a read error, a FIFO, a symlink, which would make another file the
// base of the diff) stops the run: posting the complete list instead would
// hide it.
bool OpenKeptCopy(Run* state) {
  const std::string path = state->KeptPath();
  const int rc =
      platform::File::OpenExisting(path, platform::OpenMode::kRead, &state->kept, platform::Links::kRefuse);
  if (rc == platform::kFileNotFound) return false;
  log::RefuseIfNotARegularFile(path, rc);
  CheckIo(rc);
  return true;
}

// True when the list has not changed since the kept copy was made.
bool IsUnchanged(const Run& state) {
  platform::PackedTime kept_time = 0;
  CheckIo(state.kept.GetTime(&kept_time));
  return kept_time == state.list_time;
}

// Copies the list into the new kept copy. False when the list changed while
// it was read (its version is not the one it had when it was opened): the
// copy is then discarded.
bool TakeSnapshot(Run* state) {
  // Something in the job directory's place is named, not the file in it.
  if (const int rc = PrepareJobDir(state->settings); IoFailed(rc)) {
    log::FatalError("(22) " + JobDir(state->settings) + " kann nicht angelegt werden !", rc);
  }
  const std::string temp_path = JoinPath(JobDir(state->settings), state->kept_name);
  if (const int rc = state->snapshot.Create(state->KeptPath(), temp_path); IoFailed(rc)) {
    log::FatalError("(22) " + state->KeptPath() + " kann nicht angelegt werden !", rc);
  }
  const std::int64_t copied = frame::CopyToEnd(&state->list, &state->snapshot.file());
  // To the disk while the diff is made: its flush later waits for less.
  state->snapshot.file().StartWriteBack();
  platform::EntryVersion after;
  CheckIo(state->list.Version(&after));
  CheckIo(state->list.Close());
  if (after == state->list_version && copied == after.size) {
    state->new_copy = &state->snapshot.file();
    return true;
  }
  state->snapshot.Abandon();
  return false;
}

// Opens the list, decides whether a diff is due and copies the list; starts
// again when the list changed meanwhile. False when there is nothing to do.
bool ReadOwnList(Run* state, std::int32_t last_make_day, std::int32_t interval, bool resumed) {
  for (int attempt = 1;; ++attempt) {
    OpenOwnList(state);
    // The job a rerun has just finished was this list's: the run is done.
    if (resumed && state->list_day == last_make_day) return false;
    if (!IsDue(*state, last_make_day, interval)) return false;
    ComputeNames(state);
    const bool has_kept = OpenKeptCopy(state);
    if (has_kept && IsUnchanged(*state)) return false;
    if (TakeSnapshot(state)) return true;
    if (has_kept) CheckIo(state->kept.Close());
    if (attempt == kSnapshotAttempts) {
      log::FatalError(state->list_path + " wird während MAKE ständig geändert, kein Diff erstellt !");
    }
    LogLine(' ', state->list_path + " wurde während MAKE geändert, beginne neu", Echo::kYes);
  }
}

// The diff is written in the staging directory when it is the produced file
// itself, else in the job directory, where the archiver takes it from.
void CreateDiffFile(Run* state, UnpublishedJob* job) {
  std::int64_t list_size = 0;
  CheckIo(state->new_copy->Size(&list_size));
  state->header = diff::NewDiffHeader(state->settings.MyOwn, static_cast<std::int32_t>(list_size));
  std::string directory = JobDir(state->settings);
  int rc = platform::kOk;
  if (state->settings.Packer == 0) {
    rc = PrepareStagingDir(state->settings, diff::SeriesPrefix(state->diff_name), &state->staging_name);
    job->StagedIn(state->StagingPath());
    directory = state->StagingPath();
  }
  state->diff_work_path = JoinPath(directory, state->diff_name);
  if (!IoFailed(rc)) rc = platform::File::CreateNew(state->diff_work_path, &state->diff);
  if (IoFailed(rc)) log::FatalError("(14) " + state->DiffFilePath() + " kann nicht angelegt werden !", rc);
}

void WriteHeader(Run* state) {
  const diff::HeaderBytes bytes = diff::EncodeHeader(state->header);
  CheckIo(state->diff.Write(bytes.data(), bytes.size()));
}

// Empties the diff file.
void EmptyDiff(Run* state) {
  CheckIo(state->diff.Truncate(0));
  CheckIo(state->diff.Seek(0));
}

// Empties the diff file but for its header.
void RestartDiff(Run* state) {
  EmptyDiff(state);
  WriteHeader(state);
}

void ShowBlockCount(std::int32_t count) {
  frame::ScreenColumn(37);
  frame::ScreenWrite(frame::PadLeft(NumToStr(count), 4) + " Blöcke synchronisiert");
}

// True when COMPLETEEVERY asks for the complete list: its days have passed
// since the last complete one, or none is recorded.
bool CompleteListDue(const Run& state) {
  const std::int32_t every = state.settings.CompleteEvery;
  if (every <= 0) return false;
  const std::optional<std::int32_t> last = ReadDayFile(state.settings, frame::kCompleteDayFileName);
  const std::string key = " (COMPLETEEVERY=" + NumToStr(every) + ")";
  if (!last) {
    LogLine(' ', "Komplette Liste fällig: keine verzeichnet" + key, Echo::kYes);
    return true;
  }
  const std::int64_t days = std::int64_t{state.list_day} - *last;
  if (days < every) return false;
  LogLine(' ', "Komplette Liste fällig: die letzte ist " + std::to_string(days) + " Tage alt" + key,
          Echo::kYes);
  return true;
}

enum class ChangeOutcome { kWritten, kNotPossible };

std::string BytesOrWhyNot(std::int64_t bytes, const char* why_not) {
  return bytes < 0 ? std::string(why_not) : std::to_string(bytes);
}

void LogChosenBody(const Run& state, const ChosenBody& body) {
  if (!state.settings.Debug) return;
  if (state.settings.DiffSmallest) {
    LogLine(' ',
            "D  Kleinster Diff: " + std::to_string(body.body_bytes) +
                " Bytes (Vorausschau: " + BytesOrWhyNot(body.look_ahead_bytes, "keine Re-Synchronisation") +
                ", eindeutige Zeilen: " + BytesOrWhyNot(body.anchored_bytes, "-") + ")",
            Echo::kNo);
  } else if (body.kind == BodyKind::kAnchored) {
    const std::string instead = body.look_ahead_bytes < 0
                                    ? " Bytes (die Vorausschau fand keine Re-Synchronisation)"
                                    : " statt " + std::to_string(body.look_ahead_bytes) + " Bytes";
    LogLine(' ', "D  Diff nach eindeutigen Zeilen: " + std::to_string(body.body_bytes) + instead, Echo::kNo);
  }
}

// The change diff of the new kept copy (the list as it was read) against
// the kept copy. kNotPossible: no change diff is worth posting; the diff
// file is then empty again.
ChangeOutcome WriteChangeDiff(Run* state) {
  CheckIo(state->kept.GetTime(&state->header.OTime));
  state->header.NTime = state->list_time;
  LogLine(' ', "Erstelle Diff-File " + state->diff_name, Echo::kNo);
  frame::ScreenWrite("Erstelle Diff-File " + state->diff_name + " ...");
  WriteHeader(state);
  const DiffTarget target{&state->diff, [state] { RestartDiff(state); }};
  const DiffStyle style = state->settings.DiffSmallest ? DiffStyle::kSmallest : DiffStyle::kLookAhead;
  const ChosenBody body = WriteChosenBody(state->new_copy, &state->kept, target, style, ShowBlockCount);
  frame::ScreenEndLine();
  switch (body.outcome) {
    case ChoiceOutcome::kChangeDiff:
      LogChosenBody(*state, body);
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
  EmptyDiff(state);
  return ChangeOutcome::kNotPossible;
}

void WriteCompleteDiff(Run* state) {
  state->header.OTime = 0;
  state->header.NTime = state->list_time;
  LogLine(' ', "Poste komplette Liste: " + state->list_path, Echo::kYes);
  WriteHeader(state);
  CheckIo(state->new_copy->Seek(0));
  frame::CopyToEnd(state->new_copy, &state->diff);
}

// The diff: a change diff against the kept copy when `change_diff`, else
// (or when none is worth posting) the complete list.
void WriteDiff(Run* state, bool change_diff, UnpublishedJob* job) {
  CreateDiffFile(state, job);
  const ChangeOutcome outcome = change_diff ? WriteChangeDiff(state) : ChangeOutcome::kNotPossible;
  if (state->kept.is_open()) CheckIo(state->kept.Close());
  state->complete = outcome == ChangeOutcome::kNotPossible;
  if (state->complete) WriteCompleteDiff(state);
  // A diff that is packed is only the archiver's input: the archive is what
  // must reach the disk. One that is the produced file is flushed with the
  // new kept copy (FlushDiffAndKeptCopy).
  if (state->settings.Packer == 0) {
    state->diff.StartWriteBack();
  } else {
    CheckIo(state->diff.Close());
  }
}

// The new kept copy, whole on the disk before the journal names it.
void FlushKeptCopy(Run* state) {
  state->snapshot.Flush(state->list_time);
  state->snapshot.Keep();  // the journal's from here on
}

// The produced file, whole on the disk before the journal names it. An
// archive was forced to the disk by PackDiff.
void FlushStaged(Run* state) {
  if (state->diff.is_open()) {
    CheckIo(state->diff.Sync());
    CheckIo(state->diff.Close());
  }
}

// Packs the diff into its archive in the staging directory, tests it, and
// forces it to the disk.
void PackDiff(Run* state, UnpublishedJob* job) {
  const frame::Settings& s = state->settings;
  if (const int rc = PrepareStagingDir(s, diff::SeriesPrefix(state->diff_name), &state->staging_name);
      IoFailed(rc)) {
    log::FatalError("(14) " + state->PackedPath() + " kann nicht angelegt werden !", rc);
  }
  job->StagedIn(state->StagingPath());
  const std::string archive = JoinPath(state->StagingPath(), state->packed_name);
  const platform::CommandResult result = external::RunArchiver(
      s, archive, state->diff_work_path, "", s.Packer, external::Direction::kPack, state->PackedPath());
  // An archiver that failed may have left an incomplete archive: it stays in
  // the staging directory, which goes with the failed run.
  if (IoFailed(result.start_error) || result.exit_status != 0 || !platform::IsRegularFile(archive)) {
    log::FatalError("(20) Kann " + s.PackerCmd[s.Packer] +
                    " nicht ausführen oder zuwenig Speicher ! Exec-Error " + NumToStr(result.start_error) +
                    (result.exit_status != 0 ? ", Status " + NumToStr(result.exit_status) : ""));
  }
  // An archiver can end well and leave an archive cut off: nobody may see it.
  if (const std::string problem = PackedDiffProblem(s, archive, state->diff_work_path); !problem.empty()) {
    log::FatalError("(20) Archiv " + state->PackedPath() + " fehlerhaft: " + problem);
  }
  platform::File packed;
  CheckIo(platform::File::OpenExisting(archive, platform::OpenMode::kRead, &packed));
  CheckIo(packed.Sync());
  CheckIo(packed.Close());
}

// FILES.BBS is opened (or created) before anything is published, so that
// one that cannot be written stops the run while nobody has seen its diff;
// its size goes into the journal. Whoever may write DIFFPATH could plant a
// symlink there to have the line appended to another file: it is refused.
void PrepareFilesBbs(Run* state) {
  platform::File file;
  if (const int rc = OpenFilesBbs(state->settings.DiffPath, FilesBbsAccess::kAppend, &file); IoFailed(rc)) {
    log::FatalError("(21) " + FilesBbsPath(state->settings.DiffPath) + " konnte nicht erzeugt werden !", rc);
  }
  CheckIo(file.Size(&state->files_bbs_size));
  CheckIo(file.Close());
}

// The inode number of the entry at `path`; 0 when it cannot be looked at.
std::uint64_t InodeOf(const std::string& path) {
  const std::optional<platform::EntryVersion> version = platform::VersionOf(path);
  return version ? version->inode : 0;
}

MakeJob JobOf(const Run& state) {
  const frame::Settings& s = state.settings;
  MakeJob job;
  job.diff_path = s.DiffPath;
  job.diff_path_inode = InodeOf(JoinPath(s.DiffPath, "."));
  job.staging_name = state.staging_name;
  job.produced_name = state.ProducedName();
  job.produced_inode = InodeOf(JoinPath(state.StagingPath(), state.ProducedName()));
  job.kept_name = state.kept_name;
  job.list_time = state.list_time;
  job.list_day = state.list_day;
  job.complete = state.complete;
  job.files_bbs_size = s.FilesBbs ? state.files_bbs_size : -1;
  job.files_bbs_line = s.FilesBbs ? FilesBbsLine(state.ProducedName(), s.MyOwn, state.day_ext, s.Packer) : "";
  return job;
}

// The produced file of a job whose staged file is lost, made again as the
// run that made the job made it: from the job's new kept copy, against the
// kept copy unless the job's diff was complete, in the job's DIFFPATH and
// by the archiver its name says, whatever KOB.CFG says now.
void MakeProducedAgain(const frame::Settings& settings, MakeJob* job, UnpublishedJob* staged) {
  frame::Settings job_settings = settings;
  job_settings.DiffPath = job->diff_path;
  job_settings.Packer = ProducedArchiver(*job);
  Run state(job_settings);
  state.list_path = JoinPath(JobDir(settings), job->kept_name);
  state.list_time = job->list_time;
  state.list_date = platform::UnpackDateTime(job->list_time);
  state.list_day = job->list_day;
  ComputeNames(&state);
  platform::File new_copy;
  CheckIo(platform::File::OpenExisting(state.list_path, platform::OpenMode::kRead, &new_copy));
  state.new_copy = &new_copy;
  const bool has_kept = !job->complete && OpenKeptCopy(&state);
  WriteDiff(&state, has_kept, staged);
  if (job_settings.Packer != 0) PackDiff(&state, staged);
  FlushStaged(&state);
  CheckIo(new_copy.Close());
  job->staging_name = state.staging_name;
  job->produced_inode = InodeOf(JoinPath(state.StagingPath(), state.ProducedName()));
  job->complete = state.complete;
}

}  // namespace

void MakeRun(const frame::Settings& settings, const std::string& interval_argument) {
  const std::int32_t interval = interval_argument.empty() ? 0 : frame::StrToNum(interval_argument);
  const std::optional<sign::SecretKey> key = LoadSignKey(settings);
  const sign::SecretKey* signing_key = key ? &*key : nullptr;
  const bool resumed = ResumeJob(settings, signing_key, [&settings](MakeJob* job, UnpublishedJob* staged) {
    MakeProducedAgain(settings, job, staged);
  });
  const std::int32_t last_make_day = ReadLastMakeDay(settings);
  Run state(settings);
  UnpublishedJob unpublished(settings);
  if (!ReadOwnList(&state, last_make_day, interval, resumed)) return;
  WriteDiff(&state, state.kept.is_open() && !CompleteListDue(state), &unpublished);
  if (settings.Packer != 0) PackDiff(&state, &unpublished);
  if (settings.FilesBbs) PrepareFilesBbs(&state);
  FlushKeptCopy(&state);
  FlushStaged(&state);
  MakeJob job = JobOf(state);
  if (signing_key != nullptr) SignJob(settings, *signing_key, &job);
  WriteJournal(settings, job);
  const int published = PublishProduced(job);
  if (!IoFailed(published)) unpublished.Published();
  CheckIo(published);
  CompleteJob(settings, job);
}

}  // namespace kob::make
