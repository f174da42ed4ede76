#include "make/make_job.h"

#include <optional>

#include "external/after_make.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "make/files_bbs.h"
#include "make/make_state.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

using frame::CheckIo;
using frame::IoFailed;
using frame::JoinPath;

// A journal is a few hundred bytes; anything far larger is not one.
constexpr std::int64_t kJournalSizeLimit = 65536;

std::string JournalPath(const frame::Settings& settings) { return JoinPath(JobDir(settings), kJournalName); }

// Erases the files (and symlinks) in `directory`, then the directory. Returns
// the first error number; what is not a file is left, and so is the directory.
int EmptyAndRemove(const std::string& directory) {
  int first_error = platform::kOk;
  for (const std::string& name : platform::SearchDirectory(directory, "*")) {
    const std::string path = JoinPath(directory, name);
    const platform::EntryKind kind = platform::EntryKindOf(path);
    if (kind != platform::EntryKind::kFile && kind != platform::EntryKind::kSymlink) continue;
    if (const int rc = platform::EraseFile(path); IoFailed(rc) && !IoFailed(first_error)) first_error = rc;
  }
  if (const int rc = platform::RemoveDirectory(directory); IoFailed(rc) && !IoFailed(first_error)) {
    first_error = rc;
  }
  return first_error;
}

// Makes `path` an empty directory: creates it, or empties one that is
// there. kFileExists when something that is no directory holds the name.
int EmptyDirectory(const std::string& path) {
  switch (platform::EntryKindOf(path)) {
    case platform::EntryKind::kMissing:
      return platform::MakeDirectory(path);
    case platform::EntryKind::kDirectory:
      for (const std::string& name : platform::SearchDirectory(path, "*")) {
        const std::string entry = JoinPath(path, name);
        const platform::EntryKind kind = platform::EntryKindOf(entry);
        if (kind != platform::EntryKind::kFile && kind != platform::EntryKind::kSymlink) continue;
        if (const int rc = platform::EraseFile(entry); IoFailed(rc)) return rc;
      }
      return platform::kOk;
    default:
      return platform::kFileExists;
  }
}

std::string StagingPath(const MakeJob& job) { return JoinPath(job.diff_path, job.staging_name); }
std::string StagedPath(const MakeJob& job) { return JoinPath(StagingPath(job), job.produced_name); }
std::string PublishedPath(const MakeJob& job) { return JoinPath(job.diff_path, job.produced_name); }

// True when `path` is the job's produced file: a regular file with the
// inode it had when the journal was written (an older file of the same name,
// packed names repeat every hundred days, is not). A journal of an earlier
// version knows no inode: then the name alone tells.
bool IsProducedFile(const MakeJob& job, const std::string& path) {
  const std::optional<platform::EntryVersion> version = platform::VersionOf(path);
  return platform::EntryKindOf(path) == platform::EntryKind::kFile && version &&
         (job.produced_inode == 0 || version->inode == job.produced_inode);
}

// --- The steps after the publication ---------------------------------------

// The new kept copy goes in place; when it is gone without having been put
// in place (someone removed the job's files), the kept copy goes too, so
// that the next MAKE posts the complete list instead of a diff against a
// list nobody has.
void CommitKeptCopy(const frame::Settings& settings, const MakeJob& job) {
  const std::string kept_path = JoinPath(settings.ProgramDir, job.kept_name);
  log::LogLine(' ', "Lege Backup an: " + kept_path, log::Echo::kYes);
  const std::string new_version = JoinPath(JobDir(settings), job.kept_name);
  if (platform::EntryKindOf(new_version) == platform::EntryKind::kFile) {
    CheckIo(platform::RenameFile(new_version, kept_path));
    return;
  }
  platform::PackedTime kept_time = 0;
  if (!IoFailed(platform::GetFileTime(kept_path, &kept_time)) && kept_time == job.list_time) return;
  log::LogLine(' ', "Neue Fassung von " + kept_path + " fehlt: die nächste Liste wird komplett gepostet",
               log::Echo::kYes);
  if (platform::FileExists(kept_path)) CheckIo(platform::EraseFile(kept_path));
}

// Erases what the job directory holds besides the journal and the new kept
// copy: the unpacked diff a packer took, leftovers. Done before anything
// that cannot be done twice, so that a failure here leaves a journal that
// still says all that is to come.
void EraseWorkFiles(const frame::Settings& settings, const MakeJob& job) {
  for (const std::string& name : platform::SearchDirectory(JobDir(settings), "*")) {
    const std::string path = JoinPath(JobDir(settings), name);
    if (name == kJournalName || name == job.kept_name) continue;
    const platform::EntryKind kind = platform::EntryKindOf(path);
    if (kind == platform::EntryKind::kFile || kind == platform::EntryKind::kSymlink) {
      CheckIo(platform::EraseFile(path));
    }
  }
}

// A journal that cannot be erased says DONE instead, so that AFTERMAKE does
// not run again; the failure is reported all the same.
void RemoveJob(const frame::Settings& settings, const MakeJob& job) {
  if (const int rc = platform::EraseFile(JournalPath(settings)); IoFailed(rc)) {
    frame::ReplacementFile journal;
    if (!IoFailed(journal.Create(JournalPath(settings), frame::NewVersionPath(JournalPath(settings))))) {
      const std::string text = JournalText(job, JobStep::kDone);
      if (!IoFailed(journal.file().Write(text.data(), text.size()))) journal.Commit(std::nullopt);
    }
    CheckIo(rc);
  }
  // Gone with the job directory: once ProgramDir is on the disk, the
  // journal cannot come back.
  CheckIo(EmptyAndRemove(JobDir(settings)));
  CheckIo(platform::SyncDirectory(settings.ProgramDir));
}

// The commit, once the produced file and its line are on the disk.
void CommitJob(const frame::Settings& settings, const MakeJob& job) {
  CommitKeptCopy(settings, job);
  WriteDayFile(settings, frame::kStateFileName, job.list_day, JobDir(settings));
  if (job.complete && settings.CompleteEvery > 0) {
    WriteDayFile(settings, frame::kCompleteDayFileName, job.list_day, JobDir(settings));
  }
  CheckIo(platform::SyncDirectory(settings.ProgramDir));
  if (!settings.AfterMake.empty()) {
    external::RunAfterMake(settings.AfterMake, job.produced_name);
    frame::CheckStop();
  }
  RemoveJob(settings, job);
}

void RemoveLeftoverStaging(const frame::Settings& settings) {
  const std::string series = "QX" + settings.Adresse;
  for (int variant = 0; variant <= frame::kTemporaryNameVariants; ++variant) {
    const std::string path = JoinPath(settings.DiffPath, StagingName(series, variant));
    // Tidying only: what cannot be removed now is tried again next time.
    if (platform::EntryKindOf(path) == platform::EntryKind::kDirectory) (void)EmptyAndRemove(path);
  }
}

// --- Resuming ---------------------------------------------------------------

[[noreturn]] void JournalUnreadable(const std::string& path, int rc) {
  log::FatalError(path + " kann nicht gelesen werden !", rc);
}

// The journal's text. Anything that keeps it from being read stops the run
// with a message that names it.
std::string ReadJournalText(const std::string& path) {
  if (platform::EntryKindOf(path) != platform::EntryKind::kFile) {
    log::FatalError(path + " ist keine normale Datei !");
  }
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file); IoFailed(rc)) {
    JournalUnreadable(path, rc);
  }
  std::int64_t size = 0;
  if (const int rc = file.Size(&size); IoFailed(rc)) JournalUnreadable(path, rc);
  if (size > kJournalSizeLimit) log::FatalError(path + " ist beschädigt !");
  std::string text(static_cast<std::size_t>(size), '\0');
  if (const int rc = file.ReadExact(text.data(), text.size()); IoFailed(rc)) JournalUnreadable(path, rc);
  CheckIo(file.Close());
  return text;
}

MakeJob LoadJob(const frame::Settings& settings, JobStep* step) {
  const std::string path = JournalPath(settings);
  std::string fault;
  const std::optional<MakeJob> job =
      ParseJournal(ReadJournalText(path), {settings.Adresse, settings.MyOwn}, step, &fault);
  if (!job) log::FatalError(path + " ist beschädigt !", platform::kOk, fault);
  return *job;
}

// Stops the run unless the produced file of `job`, gone from its staging
// directory and from DIFFPATH, can be made again.
void RequireRemakeSources(const frame::Settings& settings, const MakeJob& job) {
  const std::string missing =
      job.produced_name + " fehlt in " + StagingPath(job) + " und in " + job.diff_path + " !";
  const std::optional<platform::EntryVersion> diff_path = platform::VersionOf(JoinPath(job.diff_path, "."));
  if (!platform::DirectoryExists(job.diff_path) || !diff_path) {
    log::FatalError(missing, platform::kOk, "Verzeichnis " + job.diff_path + " fehlt (nicht eingehängt?)");
  }
  // An empty mount point passes for a directory: only its inode tells.
  if (job.diff_path_inode != 0 && diff_path->inode != job.diff_path_inode) {
    log::FatalError(missing, platform::kOk,
                    job.diff_path + " ist nicht mehr das Verzeichnis des Laufs (nicht eingehängt?)");
  }
  const std::string new_copy = JoinPath(JobDir(settings), job.kept_name);
  platform::PackedTime time = 0;
  if (platform::EntryKindOf(new_copy) != platform::EntryKind::kFile ||
      IoFailed(platform::GetFileTime(new_copy, &time)) || time != job.list_time) {
    log::FatalError(missing, platform::kOk,
                    "Der Diff kann nicht neu erstellt werden: " + new_copy + " fehlt oder ist verändert");
  }
}

// The produced file of a job at PUBLISH made again, and the journal
// rewritten to name it.
void Remake(const frame::Settings& settings, const RemakeProduced& remake, MakeJob* job) {
  RequireRemakeSources(settings, *job);
  log::LogLine(' ', job->produced_name + " fehlt in " + StagingPath(*job) + ": erstelle den Diff neu",
               log::Echo::kYes);
  EraseWorkFiles(settings, *job);
  UnpublishedJob staged(settings, UndoOnFailure::kStaging);
  remake(job, &staged);
  WriteJournal(settings, *job);
  staged.Published();
}

void FinishJob(const frame::Settings& settings, const RemakeProduced& remake, MakeJob job, JobStep step) {
  log::LogLine(' ', "Beende unterbrochenen MAKE-Lauf: " + job.produced_name, log::Echo::kYes);
  if (step == JobStep::kPublish) {
    if (!IsProducedFile(job, StagedPath(job)) && !IsProducedFile(job, PublishedPath(job))) {
      Remake(settings, remake, &job);
    }
    CheckIo(PublishProduced(job));
    CompleteJob(settings, job);
  } else {
    CommitJob(settings, job);
  }
  if (!platform::SameDirectory(job.diff_path, settings.DiffPath)) {
    log::LogLine(' ',
                 job.produced_name + " steht im DIFFPATH des unterbrochenen Laufs: " + PublishedPath(job) +
                     " (DIFFPATH ist jetzt " + settings.DiffPath + ")",
                 log::Echo::kYes);
  }
}

}  // namespace

std::string JobDir(const frame::Settings& settings) {
  return JoinPath(settings.ProgramDir, frame::kJobDirName);
}

int PrepareJobDir(const frame::Settings& settings) { return EmptyDirectory(JobDir(settings)); }

int PrepareStagingDir(const frame::Settings& settings, const std::string& series, std::string* name) {
  int rc = platform::kFileExists;
  for (int variant = 0; variant <= frame::kTemporaryNameVariants && rc == platform::kFileExists; ++variant) {
    *name = StagingName(series, variant);
    rc = EmptyDirectory(JoinPath(settings.DiffPath, *name));
  }
  return rc;
}

void WriteJournal(const frame::Settings& settings, const MakeJob& job, JobStep step) {
  frame::ReplacementFile journal;
  CheckIo(journal.Create(JournalPath(settings), frame::NewVersionPath(JournalPath(settings))));
  const std::string text = JournalText(job, step);
  CheckIo(journal.file().Write(text.data(), text.size()));
  journal.Commit(std::nullopt);
  // The job directory itself may be new.
  CheckIo(platform::SyncDirectory(settings.ProgramDir));
}

int PublishProduced(const MakeJob& job) {
  if (IsProducedFile(job, StagedPath(job))) {
    if (const int rc = platform::RenameFile(StagedPath(job), PublishedPath(job)); IoFailed(rc)) return rc;
  } else if (!IsProducedFile(job, PublishedPath(job))) {
    return platform::kFileNotFound;
  }
  // Tidying only: a staging directory left here is removed by the next run.
  if (platform::EntryKindOf(StagingPath(job)) == platform::EntryKind::kDirectory) {
    (void)EmptyAndRemove(StagingPath(job));
  }
  return platform::kOk;
}

void CompleteJob(const frame::Settings& settings, const MakeJob& job) {
  EraseWorkFiles(settings, job);
  if (job.files_bbs_size >= 0) AddFilesBbsLinesOnce(job.diff_path, job.files_bbs_size, {job.files_bbs_line});
  CheckIo(platform::SyncDirectory(job.diff_path));
  WriteJournal(settings, job, JobStep::kPublished);
  CommitJob(settings, job);
}

bool ResumeJob(const frame::Settings& settings, const RemakeProduced& remake) {
  bool finished = false;
  if (platform::EntryKindOf(JobDir(settings)) == platform::EntryKind::kDirectory) {
    if (platform::EntryKindOf(JournalPath(settings)) == platform::EntryKind::kMissing) {
      // Stopped before its journal: nothing of it was published.
      (void)EmptyAndRemove(JobDir(settings));
    } else {
      JobStep step = JobStep::kPublish;
      const MakeJob job = LoadJob(settings, &step);
      if (step == JobStep::kDone) {
        CheckIo(EmptyAndRemove(JobDir(settings)));
      } else {
        FinishJob(settings, remake, job, step);
      }
      finished = true;
    }
  }
  RemoveLeftoverStaging(settings);
  return finished;
}

UnpublishedJob::~UnpublishedJob() {
  if (published_) return;
  const std::string journal = JournalPath(settings_);
  if (undo_ == UndoOnFailure::kJob && platform::EntryKindOf(journal) != platform::EntryKind::kMissing &&
      IoFailed(platform::EraseFile(journal))) {
    return;
  }
  if (!staging_path_.empty()) (void)EmptyAndRemove(staging_path_);
  if (undo_ == UndoOnFailure::kJob &&
      platform::EntryKindOf(JobDir(settings_)) == platform::EntryKind::kDirectory) {
    (void)EmptyAndRemove(JobDir(settings_));
  }
}

}  // namespace kob::make
