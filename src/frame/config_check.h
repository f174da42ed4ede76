// What can be seen wrong in an instance without running it: lines of KOB.CFG
// that set nothing or not what they seem to, settings that are missing,
// directories that are not there, and programs that cannot be started. The
// normal run stops at the directory problems and warns about the unknown
// keys; `kob --check` shows all of them, and the files of the instance that
// the user running it may not open (access_check.h). Nothing here writes
// anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/config.h"

namespace kob::frame {

// The known key nearest to the key word of a line (its text up to and
// including the first "=", or all of it), by the number of characters to
// change, insert, delete or swap, in any letter case.
std::string NearestKey(std::string_view line);

// The warning for a line that matched no key:
//   KOB.CFG Zeile 4 wird ignoriert: unbekannter Schlüssel "MYONW=" (nächster bekannter: "MYOWN=")
//   KOB.CFG Zeile 4 wird ignoriert: Leerzeichen vor dem Schlüssel "INPATH="
std::string UnknownKeyWarning(const ConfigLine& line);

// One warning per unknown line of the KOB.CFG text, in their order.
std::vector<std::string> UnknownKeyWarnings(std::string_view text);

// Lines whose key is known but whose value does not do what it seems to: a
// flag followed by anything (FILESBBS=NO switches it on), an archiver given
// by more than its letter or name (PACKER=ARJ selects ARC), a value that
// ends with a blank, a key set a second time (the later line counts), a
// SENDER= or TRUST= line that does not parse (RepeatedKeyWarnings), one
// that pins a list an earlier line pins already, and one for a series an
// earlier TRUST= line names already (the later line counts):
//   KOB.CFG Zeile 9: TRUST= für "123456" steht schon in Zeile 8; es gilt die spätere Zeile
std::vector<std::string> DoubtfulValues(std::string_view text);

// The SENDER= and TRUST= lines that set nothing because their value does
// not parse, which every run warns about: a list meant to be pinned is not,
// a series meant to be signed is not checked.
//   KOB.CFG Zeile 7 wird ignoriert: "SENDER=12345 FILES.BBS" ist keine Angabe
//   SENDER=<ADRESSE, 6 Ziffern> <Listenname, höchstens 12 Zeichen>
//   KOB.CFG Zeile 8 wird ignoriert: "TRUST=123456" ist keine Angabe
//   TRUST=<ADRESSE, 6 Ziffern> <Datei mit dem öffentlichen Schlüssel>
std::vector<std::string> RepeatedKeyWarnings(std::string_view text);

// Directories that overlap so that what arrives in INPATH could replace a
// list; every run warns about them. For derived settings whose directories
// exist:
//   INPATH "in" und LISTPATH "in" sind dasselbe Verzeichnis: was dort
//   ankommt, kann Listen ersetzen !
//   LISTPATH "in/lists" liegt in INPATH "in": was dort ankommt, kann Listen
//   ersetzen !
//   MYOWN "in/FILES.BBS" liegt in INPATH "in": was dort ankommt, kann die
//   eigene Liste ersetzen !
std::vector<std::string> OverlapWarnings(const Settings& settings);

// The missing directory problem of the main log's directory (LogDir), or "":
//   Verzeichnis "log" aus LOGNAME existiert nicht !
//   "log" aus LOGNAME ist kein Verzeichnis !
// The path is shown in quotes, so that a trailing blank can be seen. An
// empty LogDir (the current directory) has none.
std::string LogDirectoryProblem(const Settings& settings);

// The same for INPATH and LISTPATH, and with MYOWN for DIFFPATH and the own
// list's directory, in this order; derived settings.
std::vector<std::string> DirectoryProblems(const Settings& settings);

// Everything --check reports for derived `settings` read from `text`, in the
// order: unknown keys, doubtful values, the numbered setting checks,
// directories that are missing or may not be written, files the run may not
// open as it would (access_check.h), overlapping directories, the own list,
// the command processor and the first program of every template that will be
// used (the five unpack templates, PACKER's and PACKLISTS' pack templates,
// with MYOWN AFTERMAKE).
std::vector<std::string> InstanceProblems(const Settings& settings, std::string_view text);

// The first program a template starts: its first word, after blanks and
// variable assignments, without the quotes around it; "" for a template that
// starts none (empty, or a shell builtin such as "cd").
std::string FirstProgram(std::string_view command);

}  // namespace kob::frame
