// The journal of a MAKE job, KOB.JOB/JOURNAL: what a rerun needs to finish
// the job of a run that stopped once its produced file was staged.
//
// The line "KOB MAKE JOURNAL 1", then one line "KEY=value" for each key,
// each ended by LF, every key once:
//   STEP           PUBLISH: the produced file is staged, whole and on the
//                  disk, and everything after it is to be done; PUBLISHED:
//                  it is in DIFFPATH with its FILES.BBS line, both on the
//                  disk, and the commit is to be done; DONE: finished
//   DIFFPATH       where the produced file is published
//   DIFFPATHINODE  DIFFPATH's inode number when the job was made, decimal;
//                  0 (or missing, in a journal of an earlier version):
//                  unknown
//   STAGING        the staging directory's name in DIFFPATH
//   PRODUCED       the produced file's name (the diff, or its archive)
//   PRODUCEDINODE  the produced file's inode number, which its rename into
//                  DIFFPATH keeps, decimal; 0 or missing: unknown
//   SIGNATURE      the produced file's signature file's name, staged and
//                  published beside it; empty (or missing, in a journal of
//                  an earlier version): the job signs nothing
//   SIGNATUREINODE the signature file's inode number, decimal; 0 or
//                  missing: unknown
//   KEPT           the kept copy's name in ProgramDir; its new version is
//                  KOB.JOB/KEPT
//   TIME           the new kept copy's packed file time, decimal
//   DAY            the list's day number, KOB.DAT's new value
//   COMPLETE       1 for a complete diff (with COMPLETEEVERY, DAY goes to
//                  KOB.CPL too), else 0
//   FILESBBS       FILES.BBS's size before the line, decimal; -1 without
//                  FILESBBS
//   LINE           the FILES.BBS line without its CR LF (code page 850
//                  bytes); empty without FILESBBS
// The journal is written beside its place and renamed into it whole, so a
// text that is cut anywhere is no journal. Every name in it must be one of
// this sender's job: a journal is trusted no further than that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/archivers.h"
#include "platform/date_time.h"

namespace kob::make {

inline constexpr char kJournalName[] = "JOURNAL";

// The staging directory of the series `series` (QX123456): "~KOB-" +
// series, and for `variant` 1 to 9 (its name held by something else) with
// "-" + variant behind it. No receiver takes such a name for a diff.
std::string StagingName(const std::string& series, int variant);

struct MakeJob {
  std::string diff_path;
  std::uint64_t diff_path_inode = 0;
  std::string staging_name;
  std::string produced_name;
  std::uint64_t produced_inode = 0;
  std::string signature_name;  // empty: none
  std::uint64_t signature_inode = 0;
  std::string kept_name;
  platform::PackedTime list_time = 0;
  std::int32_t list_day = 0;
  bool complete = false;
  std::int64_t files_bbs_size = -1;
  std::string files_bbs_line;

  bool operator==(const MakeJob&) const = default;
};

enum class JobStep { kPublish, kPublished, kDone };

// The journal's text for `job` at `step`.
std::string JournalText(const MakeJob& job, JobStep step);

// Whose job a journal may hold: ADRESSE and MYOWN's file name.
struct JobOwner {
  std::string adresse;
  std::string my_own;
};

// The job and step that `text` holds; nothing for a text that is no whole
// journal of this format or whose fields are not those of a job of
// `owner`: PRODUCED the diff's name for ADRESSE and the day of TIME (or an
// archive's of it), SIGNATURE empty or the signature file's name of
// PRODUCED, STAGING a staging directory of its series, KEPT the
// kept copy's name of MYOWN, DAY the day of TIME, LINE the FILES.BBS line
// of the produced file (empty with FILESBBS -1). *fault (when given) then
// says what is wrong, as a line for the operator: "Fehlt: KEY",
// "Ungültig: KEY=value", or "" when the text is not made of such lines.
std::optional<MakeJob> ParseJournal(const std::string& text, const JobOwner& owner, JobStep* step,
                                    std::string* fault = nullptr);

// Where the files of `job` lie: its staging directory in DIFFPATH, and its
// file `name` (the produced file, its signature) staged there or published
// in DIFFPATH.
std::string StagingPath(const MakeJob& job);
std::string StagedPath(const MakeJob& job, const std::string& name);
std::string PublishedPath(const MakeJob& job, const std::string& name);

// The day of the year of the job's list time, three digits: the diff's
// extension.
std::string DayExtOf(const MakeJob& job);

// The archiver of the produced file of `job` (a job ParseJournal gave or
// one that passes its checks): 0 when it is the diff itself.
frame::PackerIndex ProducedArchiver(const MakeJob& job);

}  // namespace kob::make
