// The run's logs: the main log (LOGNAME), and with LOGSTYLE=ONEFOREACH one
// list log per diff series, QX + ADRESSE + ".LOG" in LogDir. All other parts
// write to them through LogLine.
//
// A log line is the kind character, a blank, the time "hh:mm:ss", two blanks
// and the text, at most 255 characters, ended by CR LF. Kind " " is an
// ordinary line, "?" a fatal error, a run-time error or a sequencing finding.
//
// A list log's semaphore, its series prefix + ".$$$" in LogDir, records that
// the list log has had its run header in the current update run, so that a
// list log opened many times in one run gets one header.
#pragma once

#include <string>

namespace kob::frame {
struct Settings;
}

namespace kob::log {

// Whether a logged line is also shown: kYes on standard output, kError as an
// error line on standard error (a fatal error, a warning about KOB.CFG, a
// problem that needs a person, log/attention.h).
enum class Echo { kNo, kYes, kError };

// The settings the logs, the message file and the fatal errors go by. Until it
// is called, every flag is off and ProgramDir is ".". `settings` must outlive
// the run.
void UseSettings(const frame::Settings& settings);
const frame::Settings& CurrentSettings();

// "hh:mm:ss" and two blanks, the current local time.
std::string TimeStamp();

// "----------  dd.mm.yyyy KOB V1.73 für OS2" for the current local date.
std::string RunHeaderLine();

// Opens LOGNAME for appending and writes an empty line, or creates it when it
// does not exist; then writes the run header. When neither works it shows
// "Kann Logfile ... nicht öffnen !" and stops the run (OrderlyStop).
void OpenMainLog();
void CloseMainLog();

// Opens the list log of a series prefix (the first 8 characters of a diff
// name) and makes it the target of LogLine. An existing list log gets an empty
// line and the run header unless its semaphore exists; a new one gets the
// header and a semaphore. Stops the run when the list log cannot be created,
// and through FatalError when the semaphore cannot be.
void OpenListLog(const std::string& series_prefix);
void CloseListLog();

// Writes one line to the list log when LOGSTYLE=ONEFOREACH is set and a list
// log is open, else to the main log when it is open, else to no file; with
// kYes or kError also the text alone on the screen. A failing write is a
// run-time error.
void LogLine(char kind, const std::string& text, Echo echo);

// Erases every log semaphore ("*.$$$" in LogDir). A failing erase is a
// run-time error.
void RemoveLogSemaphores();

// Closes every log and the message file, errors ignored; for the end of a run
// that is already failing.
void CloseAllQuietly();

// For a run that must change nothing (--check, --status): from here on the
// message file is never opened or written, so that its errors reach the
// screen alone. Such a run opens no log.
void KeepFilesUnchanged();
bool FilesKeptUnchanged();

}  // namespace kob::log
