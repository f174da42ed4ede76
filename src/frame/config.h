// The configuration: KOB.CFG in the program directory, read once at start
// into Settings, which the rest of the run only reads.
//
// KOB.CFG is a text file of lines ended by CR (an LF right after it belongs to
// the line end; a lone LF ends a line too, as Linux editors write them). A
// Ctrl-Z ends the text; a line is read up to its first 255 characters. Empty
// lines and lines beginning with ";" are comments. Every other line is a flag
// or a key and its value, from the first column, in any letter case; values
// are kept exactly as written, except that one trailing "/" is removed. Lines
// that match no key are ignored; a later line for a key replaces an earlier.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "frame/packers.h"

namespace kob::frame {

struct Settings {
  std::string InPath;                      // INPATH=: incoming diffs
  std::string ListPath;                    // LISTPATH=: the local lists
  std::string LogName;                     // LOGNAME=: the main log
  std::string MyOwn;                       // MYOWN=: the own list's file name (directory in OwnListDir)
  std::string Adresse;                     // ADRESSE=: the six-character code in diff names
  std::string DiffPath;                    // DIFFPATH=: where MAKE writes diffs and FILES.BBS
  std::string AfterMake;                   // AFTERMAKE=: command run after a MAKE that made a diff
  bool FilesBbs = false;                   // FILESBBS
  bool Debug = false;                      // DEBUG
  bool LogOneForEach = false;              // LOGSTYLE=ONEFOREACH
  bool WriteMsg = false;                   // WRITEMSG
  bool KeepUnpacked = false;               // KEEPUNPACKED
  PackerIndex Packer = 0;                  // PACKER=: archiver of the diffs MAKE makes
  PackerIndex PackLists = 0;               // PACKLISTS=: archiver the lists are kept in
  std::array<std::string, 6> PackerCmd;    // OS2PACKERARC= ... OS2PACKERRAR=, [1] to [5]
  std::array<std::string, 6> UnpackerCmd;  // OS2UNPACKERARC= ... OS2UNPACKERRAR=, [1] to [5]

  // Derived.
  std::string ProgramDir;   // holds KOB.CFG, KOB.MSG, KOB.DAT and the kept copy
  std::string ProgramName;  // the program's own file name in ProgramDir
  std::string OwnListDir;   // directory of the own list
  std::string LogDir;       // LOGNAME up to and including its last "/", or empty
};

// The directory part of the program's path without its last "/"; "." when
// there is none, so that "/kob" gives "" and joins to "/KOB.CFG".
std::string ProgramDirOf(const std::string& program_path);

// Reads ProgramDir + "/KOB.CFG" into *settings, checks it and derives the
// directories. Returns the fatal message of the first check that fails, (1)
// to (10) in their order, or an empty text. *settings holds what was read
// even when a check fails, so that the fatal error can see WRITEMSG. A read
// error inside the file raises a run-time error.
std::string LoadSettings(const std::string& program_path, Settings* settings);

// The parts of LoadSettings, for tests: the lines of a KOB.CFG text, the
// checks (2) to (10), and the derived OwnListDir and LogDir.
void ParseConfiguration(std::string_view text, Settings* settings);
std::string CheckSettings(const Settings& settings);
void DeriveDirectories(Settings* settings);

}  // namespace kob::frame
