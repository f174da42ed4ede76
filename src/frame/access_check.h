// Whether the user running `kob --check` may open each file that a run of
// the instance would open: the files it appends to or rewrites in place must
// be writable, the files it reads and then replaces readable. (Replacing a
// file needs its directory writable, which config_check.h looks at; so does
// creating a missing one.) After a run as another user, root say, these are
// the files that user left behind. Nothing here writes anything.
#pragma once

#include <string>
#include <vector>

#include "frame/config.h"

namespace kob::frame {

// One line for each such file that exists and may not be opened as the run
// opens it, in the order below, naming the file, the setting it comes from,
// and the reason:
//   Datei "log/kob.log" aus LOGNAME ist nicht beschreibbar (Besitzer root:root, rw-r--r--) !
//   Datei "lists/FILES.BBS" in LISTPATH ist nicht lesbar (Besitzer root:root, rw-------) !
//   Datei "log" aus LOGNAME ist nicht beschreibbar (keine normale Datei) !
// Written: the main log, KOB.MSG, with LOGSTYLE=ONEFOREACH the list logs and
// their markers, with MYOWN and FILESBBS DIFFPATH's FILES.BBS. Read: the
// lock KOB.LCK (opened for reading), every file in LISTPATH, and with MYOWN
// the own list, the kept copy, KOB.DAT and KOB.CPL. For derived `settings`.
std::vector<std::string> AccessProblems(const Settings& settings);

// The permission bits as ls shows them: 0640 gives "rw-r-----".
std::string PermissionText(unsigned permissions);

}  // namespace kob::frame
