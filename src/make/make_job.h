// The job of a MAKE run once its diff is made: publishing the produced file
// in DIFFPATH, describing it in FILES.BBS, committing the new kept copy and
// the state files, and running AFTERMAKE; and finishing a job that a run
// left half done.
//
// A run works in its job directory, ProgramDir/KOB.JOB: the new version of
// the kept copy, the unpacked diff when it is packed, the state files' new
// versions. The produced file waits in a staging directory of DIFFPATH
// (journal.h StagingName) under its final name, so that an archiver treats
// it exactly as the final name. Until the produced file is published nobody
// can see the run's work, and a failed run removes it all. Just before, the
// journal (journal.h) is written in the job directory and forced to the
// disk: from then on each step can be done again or is seen done, and the
// next MAKE finishes the job before anything else. Once the produced file
// and its FILES.BBS line are on the disk, the journal says so (PUBLISHED),
// so that a produced file taken away from DIFFPATH after that is not made
// again. The journal goes once AFTERMAKE has run, so AFTERMAKE runs again
// only for a run that died while it ran (a second hatch of a file is
// harmless, a missing one is not).
//
// With SIGNKEY the produced file's signature (signing.h) is made in the
// staging directory from the staged file, named in the journal with it,
// and published before it: DIFFPATH never holds the produced file without
// its signature, and a rerun that finds the signature missing, or makes
// the produced file again, signs it again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame/config.h"
#include "make/journal.h"
#include "sign/key_files.h"

namespace kob::make {

// ProgramDir/KOB.JOB.
std::string JobDir(const frame::Settings& settings);

// Makes the job directory, or empties one left by an earlier run. Returns
// the error number of the failure; kFileExists when something that is no
// directory holds its name.
[[nodiscard]] int PrepareJobDir(const frame::Settings& settings);

// Makes a staging directory in DIFFPATH for the series prefix `series`
// (QX123456), or empties a leftover one: StagingName(series, 0), or when
// that name is held by something else, the next variant. Sets *name to its
// name. Returns the error number of the failure.
[[nodiscard]] int PrepareStagingDir(const frame::Settings& settings, const std::string& series,
                                    std::string* name);

// Writes the journal of `job` at `step` and forces it to the disk. A
// failing step is a run-time error.
void WriteJournal(const frame::Settings& settings, const MakeJob& job, JobStep step = JobStep::kPublish);

// The size of the new kept copy in the job directory (the list the job's
// diff was made from, and its NSize); nothing when it is not there with the
// job's list time.
std::optional<std::int64_t> NewKeptCopySize(const frame::Settings& settings, const MakeJob& job);

// True when `path` is a file of the job: a regular file with the inode
// `inode` it had when the journal was written (an older file of the same
// name, packed names repeat every hundred days, is not). A journal of an
// earlier version knows no inode (0): then the name alone tells.
bool IsJobFile(const std::string& path, std::uint64_t inode);

// Renames the staged signature (when the job has one) and then the staged
// produced file to their final names in DIFFPATH, each unless it is there
// already, and removes the staging directory. Between the two renames
// DIFFPATH is forced to the disk, so that the produced file cannot be there
// without its signature after a power loss either. Returns the error number
// of a failed rename or sync, or kFileNotFound when a file is in neither
// place; the signature renamed by this call is then taken back to the
// staging directory. The caller records the publication before it looks
// at anything else (a stop signal that came meanwhile included).
[[nodiscard]] int PublishProduced(const MakeJob& job);

// Everything after the publication, each step done only when it was not
// done before: the FILES.BBS line, DIFFPATH forced to the disk, the journal
// at PUBLISHED, the new kept copy ("Lege Backup an: ..."), KOB.DAT and, for
// a complete diff with COMPLETEEVERY set, KOB.CPL, ProgramDir forced to the
// disk, AFTERMAKE, then the journal and the job directory removed. A failing
// step is a run-time error; the journal then stays for the next run. With a
// signature FILES.BBS gets its line too, after the produced file's, and
// AFTERMAKE its name as %SIG. An AFTERMAKE that could not start or ended
// with a status other than 0 is a problem that needs a person
// (log/attention.h, external::AfterMakeFailure): the diff may not have
// reached the distribution.
void CompleteJob(const frame::Settings& settings, const MakeJob& job);

class UnpublishedJob;

// Makes the produced file of *job again, whole and on the disk, in a
// staging directory of job->diff_path, from the new kept copy in the job
// directory (the list as the job read it) and, for a change diff, the kept
// copy. Records the staging directory in *job and in `staged`, and sets
// job->produced_inode (until the journal has it, a part of the file made
// again is never taken for the staged file) and job->complete. Stops the
// run through FatalError or a run-time error when it cannot.
using RemakeProduced = std::function<void(MakeJob* job, UnpublishedJob* staged)>;

// At the start of a MAKE run: finishes a job whose journal is in the job
// directory and returns true; also true for a journal that says DONE,
// whose files are then removed. A journal that is no regular file, cannot
// be read or holds no job of this sender stops the run through FatalError
// before anything is made.
//
// A journal at PUBLISH whose produced file is neither staged nor in
// DIFFPATH (a cleaner removed the staging directory, DIFFPATH is a mount
// point that is not back after a reboot) is never committed without it:
// `remake` makes the file again when DIFFPATH is still the directory the
// job was made in and the new kept copy is in the job directory; otherwise
// the run stops through FatalError with a message that names what is
// missing, and the job stays for the next run.
//
// `key` is SIGNKEY's secret key, or null without SIGNKEY. A job at PUBLISH
// is signed with it (SignJob) when its signature is in neither place, or
// when it was made without one (a journal of an earlier version), and
// always when its produced file is made again. A signed job whose signature
// must be made again while SIGNKEY is not set stops the run through
// FatalError: nothing is published without it.
//
// A job finished in another DIFFPATH than KOB.CFG's now says where its
// file went. Without a journal, removes what a run left that stopped
// before it had one and returns false. After a finished job, or without
// one, leftover staging directories of this ADRESSE in DIFFPATH go.
bool ResumeJob(const frame::Settings& settings, const sign::SecretKey* key, const RemakeProduced& remake);

// What a failed run undoes of a job that is not published yet.
enum class UndoOnFailure {
  kJob,      // the journal first, then the staging directory and the job directory
  kStaging,  // the staging directory only: the job is being made again
};

// Undoes a job that is not published yet when the run ends before. When
// the journal cannot be removed, the rest stays for the next run to publish.
class UnpublishedJob {
 public:
  explicit UnpublishedJob(const frame::Settings& settings, UndoOnFailure undo = UndoOnFailure::kJob)
      : settings_(settings), undo_(undo) {}
  ~UnpublishedJob();
  UnpublishedJob(const UnpublishedJob&) = delete;
  UnpublishedJob& operator=(const UnpublishedJob&) = delete;

  // The staging directory in use, a path.
  void StagedIn(const std::string& staging_path) { staging_path_ = staging_path; }

  // The produced file is published, or its journal names it: nothing is
  // undone any more.
  void Published() { published_ = true; }

 private:
  const frame::Settings& settings_;
  UndoOnFailure undo_;
  std::string staging_path_;
  bool published_ = false;
};

}  // namespace kob::make
