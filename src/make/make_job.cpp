#include "make/make_job.h"

#include <map>
#include <vector>

#include "external/after_make.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "make/make_state.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

using frame::CheckIo;
using frame::IoFailed;
using frame::JoinPath;

constexpr char kJournalHeader[] = "KOB MAKE JOURNAL 1";
constexpr char kStagingPrefix[] = "~KOB-";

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

std::string StagingName(const std::string& series, int variant) {
  std::string name = kStagingPrefix;
  name.append(series);
  if (variant != 0) name.append("-").append(std::to_string(variant));
  return name;
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

bool ParseDecimal(const std::string& text, std::int64_t* value) {
  if (text.empty()) return false;
  std::size_t at = text[0] == '-' ? 1 : 0;
  if (at == text.size()) return false;
  std::int64_t result = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9' || result > (INT64_MAX - 9) / 10) return false;
    result = result * 10 + (text[at] - '0');
  }
  *value = text[0] == '-' ? -result : result;
  return true;
}

// --- The steps after the publication ---------------------------------------

// The FILES.BBS line, once: the journal holds FILES.BBS's size before it.
// A line found behind that size is the one of an earlier try; a piece of
// it, or the zero bytes a power loss leaves in an extended file, is cut off
// and the line written again. A symlink at FILES.BBS is refused, as when
// the run prepared it.
void AddFilesBbsLineOnce(const MakeJob& job) {
  const std::string path = JoinPath(job.diff_path, "FILES.BBS");
  const std::string line = job.files_bbs_line + "\r\n";
  platform::File file;
  int rc =
      platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, &file, platform::Links::kRefuse);
  if (rc == platform::kFileNotFound) {
    bool created = false;
    rc = platform::File::OpenForAppendOrCreate(path, &file, &created, platform::Links::kRefuse);
  }
  log::RefuseIfNotARegularFile(path, rc);
  CheckIo(rc);
  std::int64_t size = 0;
  CheckIo(file.Size(&size));
  if (size > job.files_bbs_size) {
    std::string tail(static_cast<std::size_t>(size - job.files_bbs_size), '\0');
    CheckIo(file.Seek(job.files_bbs_size));
    CheckIo(file.ReadExact(tail.data(), tail.size()));
    if (tail.find(line) != std::string::npos) {
      CheckIo(file.Close());
      return;
    }
    bool torn = tail.size() < line.size() || tail.find_first_not_of('\0', line.size()) == std::string::npos;
    for (std::size_t i = 0; torn && i < tail.size() && i < line.size(); ++i)
      torn = tail[i] == line[i] || tail[i] == '\0';
    if (torn) CheckIo(file.Truncate(job.files_bbs_size));
  }
  CheckIo(file.Close());
  CheckIo(platform::File::OpenForAppend(path, &file, platform::Links::kRefuse));
  CheckIo(file.Write(line.data(), line.size()));
  CheckIo(file.Sync());
  CheckIo(file.Close());
}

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

void RemoveLeftoverStaging(const frame::Settings& settings) {
  const std::string series = "QX" + settings.Adresse;
  for (int variant = 0; variant <= frame::kTemporaryNameVariants; ++variant) {
    const std::string path = JoinPath(settings.DiffPath, StagingName(series, variant));
    // Tidying only: what cannot be removed now is tried again next time.
    if (platform::EntryKindOf(path) == platform::EntryKind::kDirectory) (void)EmptyAndRemove(path);
  }
}

}  // namespace

std::string JournalText(const MakeJob& job, JobStep step) {
  const std::vector<std::pair<const char*, std::string>> fields = {
      {"STEP", step == JobStep::kDone ? "DONE" : "PUBLISH"},
      {"DIFFPATH", job.diff_path},
      {"STAGING", job.staging_name},
      {"PRODUCED", job.produced_name},
      {"KEPT", job.kept_name},
      {"TIME", Decimal(job.list_time)},
      {"DAY", Decimal(job.list_day)},
      {"COMPLETE", job.complete ? "1" : "0"},
      {"FILESBBS", Decimal(job.files_bbs_size)},
      {"LINE", job.files_bbs_line},
  };
  std::string text = std::string(kJournalHeader) + "\n";
  for (const auto& [key, value] : fields) text += std::string(key) + "=" + value + "\n";
  return text;
}

std::optional<MakeJob> ParseJournal(const std::string& text, JobStep* step) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  bool header = true;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // a journal is written whole
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (header) {
      if (line != kJournalHeader) return std::nullopt;
      header = false;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  for (const char* key :
       {"STEP", "DIFFPATH", "STAGING", "PRODUCED", "KEPT", "TIME", "DAY", "COMPLETE", "FILESBBS", "LINE"}) {
    if (fields.count(key) == 0) return std::nullopt;
  }
  MakeJob job;
  std::int64_t time = 0;
  std::int64_t day = 0;
  const std::string& step_text = fields["STEP"];
  if (header || (step_text != "PUBLISH" && step_text != "DONE") || !ParseDecimal(fields["TIME"], &time) ||
      !ParseDecimal(fields["DAY"], &day) || !ParseDecimal(fields["FILESBBS"], &job.files_bbs_size) ||
      (fields["COMPLETE"] != "0" && fields["COMPLETE"] != "1") || fields["PRODUCED"].empty() ||
      fields["STAGING"].empty() || fields["KEPT"].empty() || time < 0 || time > UINT32_MAX ||
      day < INT32_MIN || day > INT32_MAX) {
    return std::nullopt;
  }
  *step = step_text == "DONE" ? JobStep::kDone : JobStep::kPublish;
  job.diff_path = fields["DIFFPATH"];
  job.staging_name = fields["STAGING"];
  job.produced_name = fields["PRODUCED"];
  job.kept_name = fields["KEPT"];
  job.list_time = static_cast<platform::PackedTime>(time);
  job.list_day = static_cast<std::int32_t>(day);
  job.complete = fields["COMPLETE"] == "1";
  job.files_bbs_line = fields["LINE"];
  return job;
}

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

void WriteJournal(const frame::Settings& settings, const MakeJob& job) {
  frame::ReplacementFile journal;
  CheckIo(journal.Create(JournalPath(settings), frame::NewVersionPath(JournalPath(settings))));
  const std::string text = JournalText(job, JobStep::kPublish);
  CheckIo(journal.file().Write(text.data(), text.size()));
  journal.Commit(std::nullopt);
  // The job directory itself may be new.
  CheckIo(platform::SyncDirectory(settings.ProgramDir));
}

int PublishProduced(const MakeJob& job) {
  const std::string staging = JoinPath(job.diff_path, job.staging_name);
  const std::string staged = JoinPath(staging, job.produced_name);
  if (platform::EntryKindOf(staged) == platform::EntryKind::kFile) {
    if (const int rc = platform::RenameFile(staged, JoinPath(job.diff_path, job.produced_name));
        IoFailed(rc)) {
      return rc;
    }
  }
  // Tidying only: a staging directory left here is removed by the next run.
  if (platform::EntryKindOf(staging) == platform::EntryKind::kDirectory) (void)EmptyAndRemove(staging);
  return platform::kOk;
}

void CompleteJob(const frame::Settings& settings, const MakeJob& job) {
  EraseWorkFiles(settings, job);
  if (job.files_bbs_size >= 0) AddFilesBbsLineOnce(job);
  CheckIo(platform::SyncDirectory(job.diff_path));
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

bool ResumeJob(const frame::Settings& settings) {
  bool finished = false;
  if (platform::EntryKindOf(JobDir(settings)) == platform::EntryKind::kDirectory) {
    const std::string path = JournalPath(settings);
    if (platform::EntryKindOf(path) != platform::EntryKind::kFile) {
      // Stopped before its journal: nothing of it was published.
      (void)EmptyAndRemove(JobDir(settings));
    } else {
      platform::File file;
      CheckIo(platform::File::OpenExisting(path, platform::OpenMode::kRead, &file));
      std::int64_t size = 0;
      CheckIo(file.Size(&size));
      std::string text(static_cast<std::size_t>(size), '\0');
      CheckIo(file.ReadExact(text.data(), text.size()));
      CheckIo(file.Close());
      JobStep step = JobStep::kPublish;
      const std::optional<MakeJob> job = ParseJournal(text, &step);
      if (!job) log::FatalError(path + " ist beschädigt !");
      if (step == JobStep::kDone) {
        CheckIo(EmptyAndRemove(JobDir(settings)));
      } else {
        log::LogLine(' ', "Beende unterbrochenen MAKE-Lauf: " + job->produced_name, log::Echo::kYes);
        CheckIo(PublishProduced(*job));
        CompleteJob(settings, *job);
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
  if (platform::EntryKindOf(journal) != platform::EntryKind::kMissing &&
      IoFailed(platform::EraseFile(journal))) {
    return;
  }
  if (!staging_path_.empty()) (void)EmptyAndRemove(staging_path_);
  if (platform::EntryKindOf(JobDir(settings_)) == platform::EntryKind::kDirectory) {
    (void)EmptyAndRemove(JobDir(settings_));
  }
}

}  // namespace kob::make
