// The message file KOB.MSG in the program directory: the problems that need
// the operator, i.e. fatal errors (with WRITEMSG), sequencing findings (with
// WRITEMSG) and run-time errors (always). It is opened at the first message of
// a run; a run without problems leaves it untouched.
//
// Each run that writes appends a block: an empty line when the file existed,
// the run header, then lines of two blanks, "hh:mm:ss", two blanks and the
// text, at most 255 characters, ended by CR LF.
#pragma once

#include <string>

namespace kob::log {

// Writes one message line, opening the file first; does nothing in a run
// that keeps files unchanged (log::KeepFilesUnchanged). When it can be
// neither opened nor created, shows "Kann MsgFile ... nicht öffnen !" on
// standard error, closes the logs and stops the run (OrderlyStop). A failing
// write is a run-time error.
void WriteMessage(const std::string& text);

void CloseMessageFile();

}  // namespace kob::log
