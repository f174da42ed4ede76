#include "make/make_job.h"

#include <optional>
#include <vector>

#include "diff/diff_file.h"
#include "external/after_make.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/attention.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "make/files_bbs.h"
#include "make/make_state.h"
#include "make/signing.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "sign/trusted_comment.h"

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

// The produced file, and its signature, where they wait and where they go.
std::string ProducedStaged(const MakeJob& job) { return StagedPath(job, job.produced_name); }
std::string ProducedPublished(const MakeJob& job) { return PublishedPath(job, job.produced_name); }
std::string SignatureStaged(const MakeJob& job) { return StagedPath(job, job.signature_name); }
std::string SignaturePublished(const MakeJob& job) { return PublishedPath(job, job.signature_name); }

bool IsProducedFile(const MakeJob& job, const std::string& path) {
  return IsJobFile(path, job.produced_inode);
}

bool HasSignature(const MakeJob& job) {
  return !job.signature_name.empty() && (IsJobFile(SignatureStaged(job), job.signature_inode) ||
                                         IsJobFile(SignaturePublished(job), job.signature_inode));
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
  if (platform::IsRegularFile(new_version)) {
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
// copy: the unpacked diff an archiver took, leftovers. Done before anything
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
    const platform::CommandResult result =
        external::RunAfterMake(settings.AfterMake, job.produced_name, job.signature_name);
    frame::CheckStop();
    // The diff was made, but it may not have reached the distribution.
    const std::string command =
        external::AfterMakeCommand(settings.AfterMake, job.produced_name, job.signature_name);
    if (const std::string failure = external::AfterMakeFailure(result, command); !failure.empty()) {
      log::NeedsAttention("AFTERMAKE " + job.produced_name + " " + failure, failure);
    }
  }
  RemoveJob(settings, job);
}

void RemoveLeftoverStaging(const frame::Settings& settings) {
  const std::string series = diff::SeriesPrefixOf(settings.Adresse);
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
  if (!platform::IsRegularFile(path)) {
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

// The message that the job's file `name` is in neither of its places.
std::string MissingFromBoth(const MakeJob& job, const std::string& name) {
  return name + " fehlt in " + StagingPath(job) + " und in " + job.diff_path + " !";
}

// Stops the run unless the produced file of `job`, gone from its staging
// directory and from DIFFPATH, can be made again.
void RequireRemakeSources(const frame::Settings& settings, const MakeJob& job) {
  const std::string missing = MissingFromBoth(job, job.produced_name);
  const std::optional<platform::EntryVersion> diff_path = platform::VersionOf(JoinPath(job.diff_path, "."));
  if (!platform::DirectoryExists(job.diff_path) || !diff_path) {
    log::FatalError(missing, platform::kOk, "Verzeichnis " + job.diff_path + " fehlt (nicht eingehängt?)");
  }
  // An empty mount point passes for a directory: only its inode tells.
  if (job.diff_path_inode != 0 && diff_path->inode != job.diff_path_inode) {
    log::FatalError(missing, platform::kOk,
                    job.diff_path + " ist nicht mehr das Verzeichnis des Laufs (nicht eingehängt?)");
  }
  if (!NewKeptCopySize(settings, job)) {
    log::FatalError(missing, platform::kOk,
                    "Der Diff kann nicht neu erstellt werden: " + JoinPath(JobDir(settings), job.kept_name) +
                        " fehlt oder ist verändert");
  }
}

// Stops the run when the job's signature must be made again and SIGNKEY is
// not set: `missing` says what is missing.
void RequireSignKey(const sign::SecretKey* key, const MakeJob& job, const std::string& missing) {
  if (key != nullptr || job.signature_name.empty()) return;
  log::FatalError(missing, platform::kOk,
                  "Ohne SIGNKEY kann " + job.produced_name + " nicht neu signiert werden");
}

// The produced file of a job at PUBLISH made again, signed with `key`, and
// the journal rewritten to name them.
void Remake(const frame::Settings& settings, const sign::SecretKey* key, const RemakeProduced& remake,
            MakeJob* job) {
  RequireRemakeSources(settings, *job);
  RequireSignKey(key, *job, MissingFromBoth(*job, job->produced_name));
  log::LogLine(' ', job->produced_name + " fehlt in " + StagingPath(*job) + ": erstelle den Diff neu",
               log::Echo::kYes);
  EraseWorkFiles(settings, *job);
  UnpublishedJob staged(settings, UndoOnFailure::kStaging);
  remake(job, &staged);
  if (key != nullptr) SignJob(settings, *key, job);
  WriteJournal(settings, *job);
  staged.Published();
}

// A job at PUBLISH whose produced file is there but whose signature is in
// neither place (taken away, or never made: the job began without SIGNKEY)
// is signed now, before anything is published.
void EnsureSignature(const frame::Settings& settings, const sign::SecretKey* key, MakeJob* job) {
  if (HasSignature(*job)) return;
  RequireSignKey(key, *job, MissingFromBoth(*job, job->signature_name));
  if (key == nullptr) return;
  log::LogLine(' ',
               sign::SignatureFileName(job->produced_name) + " fehlt in " + StagingPath(*job) +
                   ": signiere " + job->produced_name + " neu",
               log::Echo::kYes);
  SignJob(settings, *key, job);
  WriteJournal(settings, *job);
}

void FinishJob(const frame::Settings& settings, const sign::SecretKey* key, const RemakeProduced& remake,
               MakeJob job, JobStep step) {
  log::LogLine(' ', "Beende unterbrochenen MAKE-Lauf: " + job.produced_name, log::Echo::kYes);
  if (step == JobStep::kPublish) {
    if (!IsProducedFile(job, ProducedStaged(job)) && !IsProducedFile(job, ProducedPublished(job))) {
      Remake(settings, key, remake, &job);
    } else {
      EnsureSignature(settings, key, &job);
    }
    CheckIo(PublishProduced(job));
    CompleteJob(settings, job);
  } else {
    CommitJob(settings, job);
  }
  if (!platform::SameDirectory(job.diff_path, settings.DiffPath)) {
    log::LogLine(' ',
                 job.produced_name + " steht im DIFFPATH des unterbrochenen Laufs: " +
                     ProducedPublished(job) + " (DIFFPATH ist jetzt " + settings.DiffPath + ")",
                 log::Echo::kYes);
  }
}

}  // namespace

std::string JobDir(const frame::Settings& settings) {
  return JoinPath(settings.ProgramDir, frame::kJobDirName);
}

int PrepareJobDir(const frame::Settings& settings) { return EmptyDirectory(JobDir(settings)); }

std::optional<std::int64_t> NewKeptCopySize(const frame::Settings& settings, const MakeJob& job) {
  const std::string path = JoinPath(JobDir(settings), job.kept_name);
  const std::optional<platform::PackedTime> time = platform::RegularFileTime(path);
  const std::optional<platform::EntryVersion> version = platform::VersionOf(path);
  if (!time || !version || *time != job.list_time) return std::nullopt;
  return version->size;
}

bool IsJobFile(const std::string& path, std::uint64_t inode) {
  const std::optional<platform::EntryVersion> version = platform::VersionOf(path);
  return platform::IsRegularFile(path) && version && (inode == 0 || version->inode == inode);
}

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
  bool signature_moved = false;
  int rc = platform::kOk;
  if (!job.signature_name.empty()) {
    if (IsJobFile(SignatureStaged(job), job.signature_inode)) {
      rc = platform::RenameFile(SignatureStaged(job), SignaturePublished(job));
      signature_moved = !IoFailed(rc);
      if (signature_moved) rc = platform::SyncDirectory(job.diff_path);
    } else if (!IsJobFile(SignaturePublished(job), job.signature_inode)) {
      rc = platform::kFileNotFound;
    }
  }
  if (!IoFailed(rc)) {
    if (IsProducedFile(job, ProducedStaged(job))) {
      rc = platform::RenameFile(ProducedStaged(job), ProducedPublished(job));
    } else if (!IsProducedFile(job, ProducedPublished(job))) {
      rc = platform::kFileNotFound;
    }
  }
  if (IoFailed(rc)) {
    // Back to wait beside its file, for the rerun or the undo of the run.
    if (signature_moved) (void)platform::RenameFile(SignaturePublished(job), SignatureStaged(job));
    return rc;
  }
  // Tidying only: a staging directory left here is removed by the next run.
  if (platform::EntryKindOf(StagingPath(job)) == platform::EntryKind::kDirectory) {
    (void)EmptyAndRemove(StagingPath(job));
  }
  return platform::kOk;
}

void CompleteJob(const frame::Settings& settings, const MakeJob& job) {
  EraseWorkFiles(settings, job);
  if (job.files_bbs_size >= 0) {
    std::vector<std::string> lines = {job.files_bbs_line};
    if (!job.signature_name.empty())
      lines.push_back(FilesBbsSignatureLine(job.signature_name, settings.MyOwn, DayExtOf(job)));
    AddFilesBbsLinesOnce(job.diff_path, job.files_bbs_size, lines);
  }
  CheckIo(platform::SyncDirectory(job.diff_path));
  WriteJournal(settings, job, JobStep::kPublished);
  CommitJob(settings, job);
}

bool ResumeJob(const frame::Settings& settings, const sign::SecretKey* key, const RemakeProduced& remake) {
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
        FinishJob(settings, key, remake, job, step);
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
