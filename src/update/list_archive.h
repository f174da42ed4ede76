// The names of the archives that lists kept packed (PACKLISTS) lie in.
//
// Every list has an archive name of its own in LISTPATH, made of the list's
// name and the archiver's name (PackerNames):
//   - a list named NAME.BBS (NAME without a dot, BBS in capitals): NAME +
//     "." + archiver, FILES.ZIP for FILES.BBS with ZIP, the name earlier
//     versions gave it;
//   - any other list with a dot in its name: the whole name, "." and the
//     archiver, FILES.LST.ZIP for FILES.LST;
//   - a list without a dot: the name + ".ZIP.ZIP" (the archiver's name
//     twice), FILES.ZIP.ZIP for FILES, since FILES.ZIP is FILES.BBS's.
// No two lists share an archive, and no list can be named like an archive
// (IsListArchiveName, which the header check refuses as a list's Name).
//
// Earlier versions named the archive after the list's name up to its first
// dot (FILES.ZIP for FILES.LST as well) and gave a list without a dot the
// bare archiver name (ZIP). Such an archive is still read when a list has
// none of its own name yet; what it holds decides whether it is the list's.
#pragma once

#include <string>

#include "frame/config.h"

namespace kob::update {

// The archive name of the list `list_name` for `archiver` (1-5).
std::string ListArchiveName(const std::string& list_name, frame::PackerIndex archiver);

// The name that earlier versions gave the list's archive: the list's name
// up to and including its first ".", then the archiver's name; the bare
// archiver's name for a name without a dot.
std::string LegacyListArchiveName(const std::string& list_name, frame::PackerIndex archiver);

// True when `name` is, or could be, the archive of a list for `archiver`: it
// ends with "." and the archiver's name, or is that name alone, in any
// letter case.
bool IsListArchiveName(const std::string& name, frame::PackerIndex archiver);

// The archive that the list `list_name` lies in with PACKLISTS: its own
// name when a regular file has it, else the earlier name when a regular
// file has that; "" when neither exists.
std::string FindListArchive(const frame::Settings& settings, const std::string& list_name);

}  // namespace kob::update
