// The program's own files in its program directory, named in one place for
// the code that writes them and for the update run, which must never let a
// diff from elsewhere replace one of them.
#pragma once

#include <string>
#include <vector>

namespace kob::frame {

struct Settings;

inline constexpr char kConfigFileName[] = "KOB.CFG";       // the settings
inline constexpr char kStateFileName[] = "KOB.DAT";        // the day of the last MAKE
inline constexpr char kMessageFileName[] = "KOB.MSG";      // problems for the operator
inline constexpr char kLockFileName[] = "KOB.LCK";         // the run lock
inline constexpr char kCompleteDayFileName[] = "KOB.CPL";  // the day of the last complete diff
inline constexpr char kSeriesFileName[] = "KOB.SER";       // the series each received list belongs to
inline constexpr char kAttentionFileName[] = "KOB.ATT";    // the problems said, and the leftovers named
// The directory of a MAKE run's work in progress: its temporary files and,
// once its diff is published, the journal that lets a rerun finish the job.
inline constexpr char kJobDirName[] = "KOB.JOB";

// A file replaced whole was written beside it under its name + this suffix
// and then renamed over it (the MAKE run writes its files in kJobDirName
// now; a program directory may still hold such a leftover).
inline constexpr char kNewVersionSuffix[] = ".new";

// `path` + kNewVersionSuffix.
std::string NewVersionPath(const std::string& path);

// The update run writes a list's new version in LISTPATH under the list's
// name + this suffix (and the names made of that by appending "1" to "9",
// frame::TemporaryName::kReserved). At 14 characters beyond the name it is
// longer than any list's name can be (a diff header's Name has at most 12),
// so such a file is never a list: one that is there is a leftover of a
// stopped run.
inline constexpr char kTemporaryListSuffix[] = ".KOB-TEMPORARY";

// Every file of a diff series is named after the series: these two letters
// + ADRESSE (the series prefix, QX123456) + "." + an extension. So are its
// diffs and their archives (diff/diff_file.h) and, with LOGSTYLE=ONEFOREACH,
// its list log + kListLogExtension and the list log's marker +
// kListLogMarkerExtension in LOGDIR (log/log.h).
inline constexpr char kSeriesLetters[] = "QX";
inline constexpr char kListLogExtension[] = ".LOG";
inline constexpr char kListLogMarkerExtension[] = ".$$$";

// The directories the program makes for itself beside other people's files,
// all named "~KOB-" + what they are for, so that each run finds its own and
// takes no other program's, nor another kind of its own, for one:
//   the staging directory of a MAKE in DIFFPATH, + the series prefix
//   (make/journal.h StagingName);
inline constexpr char kStagingDirPrefix[] = "~KOB-";
//   an archive unpacked in a private directory, + six random characters
//   (external/private_unpack.h);
inline constexpr char kUnpackDirPrefix[] = "~KOB-UNPACK-";
//   a packed list unpacked in LISTPATH, + six random characters
//   (update/packed_lists.h).
inline constexpr char kPackDirPrefix[] = "~KOB-PACK-";

// The kept copy of the own list `my_own` (a file name): its name up to and
// including the first "." followed by "KOB"; FILES.BBS gives FILES.KOB.
std::string KeptName(const std::string& my_own);

// The names of every file the program keeps in ProgramDir: the files and
// the job directory above, the program itself, and with MYOWN the kept copy,
// each with the new version once written beside it where there was one.
std::vector<std::string> ProgramFileNames(const Settings& settings);

}  // namespace kob::frame
