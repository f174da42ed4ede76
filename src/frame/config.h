// The configuration: KOB.CFG in the program directory, read once at start
// into Settings, which the rest of the run only reads.
//
// KOB.CFG is a text file of lines ended by CR (an LF right after it belongs to
// the line end; a lone LF ends a line too, as Linux editors write them). A
// UTF-8 byte order mark at its start is passed over, a Ctrl-Z ends the text;
// a line is read up to its first 255 characters. Empty lines and lines
// beginning with ";" are comments. Every other line is a flag or a key and
// its value, from the first column, in any letter case; values are kept
// exactly as written, except that one trailing "/" is removed. Lines that
// match no key are ignored (UnknownLines names them); a later line for a key
// replaces an earlier.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/archivers.h"

namespace kob::frame {

// A list pinned to the series of one sender by SENDER=<ADRESSE> <list name>:
// only that sender's diffs may create or change it.
struct SenderPin {
  std::string adresse;    // the series' six digits, as in the sender's ADRESSE=
  std::string list_name;  // the list's file name in LISTPATH, as a diff header names it
  bool operator==(const SenderPin&) const = default;
};

// The pin a SENDER= value gives: six decimal digits, one blank, a list name
// of 1 to 12 characters without "/" (the rest of the value, blanks kept);
// nothing for any other value.
std::optional<SenderPin> SenderPinOf(std::string_view value);

// The public key a series' files are checked against, by
// TRUST=<ADRESSE> <public key file>: its files are taken only with a good
// signature by that key.
struct TrustedKeyFile {
  std::string adresse;   // the series' six digits, as in the sender's ADRESSE=
  std::string key_file;  // the public key file, as written (relative to the instance directory)
  bool operator==(const TrustedKeyFile&) const = default;
};

// The key file a TRUST= value gives: six decimal digits, one blank, and a
// path of at least one character (the rest of the value, blanks kept);
// nothing for any other value.
std::optional<TrustedKeyFile> TrustedKeyFileOf(std::string_view value);

// The days a diff that cannot be applied may wait in INPATH, by its file
// time, before it is a problem that needs a person (WAITDAYS=; its row in
// ConfigKeys names the same number as its fallback).
inline constexpr std::int32_t kDefaultWaitDays = 3;

struct Settings {
  std::string InPath;               // INPATH=: incoming diffs
  std::string ListPath;             // LISTPATH=: the local lists
  std::string LogName;              // LOGNAME=: the main log
  std::string MyOwn;                // MYOWN=: the own list's file name (directory in OwnListDir)
  std::string Adresse;              // ADRESSE=: the six-character code in diff names
  std::string DiffPath;             // DIFFPATH=: where MAKE writes diffs and FILES.BBS
  std::string AfterMake;            // AFTERMAKE=: command run after a MAKE that made a diff
  std::string SignKey;              // SIGNKEY=: secret key file MAKE signs what it publishes with
  bool FilesBbs = false;            // FILESBBS
  bool Debug = false;               // DEBUG
  bool LogOneForEach = false;       // LOGSTYLE=ONEFOREACH
  bool DiffSmallest = false;        // DIFFSTYLE=SMALLEST: MAKE posts the smallest change diff it finds
  bool WriteMsg = false;            // WRITEMSG
  bool KeepUnpacked = false;        // KEEPUNPACKED
  std::int32_t CompleteEvery = 0;   // COMPLETEEVERY=: days between complete lists MAKE posts, 0 = none
  std::int32_t UnpackLimit = 1024;  // UNPACKLIMIT=: megabytes an archiver may unpack from one archive
  std::int32_t WaitDays = kDefaultWaitDays;  // WAITDAYS=: days a diff may wait before it needs a person
  std::int32_t KeepDays = 0;  // KEEPDAYS=: days before a diff that can never apply is erased, 0 = never
  PackerIndex Packer = 0;     // PACKER=: archiver of the diffs MAKE makes
  PackerIndex PackLists = 0;  // PACKLISTS=: archiver the lists are kept in
  std::array<std::string, 6> PackerCmd;    // OS2PACKERARC= ... OS2PACKERRAR=, [1] to [5]
  std::array<std::string, 6> UnpackerCmd;  // OS2UNPACKERARC= ... OS2UNPACKERRAR=, [1] to [5]
  std::vector<SenderPin> Senders;          // SENDER=, one per line that parses, in their order
  std::vector<TrustedKeyFile> Trusts;      // TRUST=, one per line that parses, in their order

  // Derived.
  std::string ProgramDir;   // holds KOB.CFG, KOB.MSG, KOB.DAT and the kept copy
  std::string ProgramName;  // the program's own file name in ProgramDir
  std::string OwnListDir;   // directory of the own list
  std::string LogDir;       // LOGNAME up to and including its last "/", or empty
};

// What a key's line sets.
enum class KeyKind {
  kFlag,      // switched on by a line that begins with the key; what follows is ignored
  kText,      // the rest of the line, as written
  kArchiver,  // an archiver, by the first letter of the rest of the line
  kNumber,    // a number above 0, of the key's unit; anything else leaves the key at its default
  kRepeated,  // every line adds one entry (SENDER=, TRUST=); a value that does not parse adds none
};

// One key of KOB.CFG. Every key a line can hold is in ConfigKeys; a new key
// joins by its row there and its field in Settings.
struct ConfigKey {
  const char* key;  // as it begins an upper-cased line: "INPATH=", "FILESBBS"
  KeyKind kind;
  // Sets the key's field from the rest of the line after the key.
  void (*apply)(Settings* settings, std::string_view value);
  // kNumber: what the number counts, as the warning about a value names it
  // ("Tagen"), and the value that holds when a line gives none above 0
  // ("1024"; nullptr: the key stays off).
  const char* unit = nullptr;
  const char* fallback = nullptr;
  // kRepeated: what the entry of a line's value is for (the list a SENDER=
  // line pins, the series of a TRUST= line), so that two lines for the same
  // can be told; nothing for a value that does not parse. `form` is the
  // form of a value, as the warning about one that does not parse shows it.
  std::optional<std::string> (*subject)(std::string_view value) = nullptr;
  const char* form = nullptr;
};

// Every key, in the order of the settings table. No line can begin with two
// of them.
std::span<const ConfigKey> ConfigKeys();

// One line of a KOB.CFG text as the reader splits it (cut at 255
// characters), numbered from 1 in the file.
struct ConfigLine {
  int number = 0;
  std::string text;
};

// The lines of a KOB.CFG text that are neither comments nor empty, with the
// one trailing "/" removed.
std::vector<ConfigLine> SettingLines(std::string_view text);

// The key that `line` (a setting line, any letter case) sets, or nullptr.
const ConfigKey* KeyOfLine(std::string_view line);

// The setting lines that match no key, in their order.
std::vector<ConfigLine> UnknownLines(std::string_view text);

// The directory part of the program's path without its last "/"; "." when
// there is none, so that "/kob" gives "" and joins to "/KOB.CFG".
std::string ProgramDirOf(const std::string& program_path);

// The message of a KOB.CFG that cannot be opened (check (1)).
inline constexpr char kConfigurationMissing[] = "(1) Konfigurationsdatei KOB.CFG fehlt !";
// The line after (1) and the path looked at, when no -C named the instance.
inline constexpr char kInstanceHint[] =
    "Mit KOB.CFG in einem Instanzverzeichnis: kob -C <Instanzverzeichnis> (kob --help zeigt mehr)";

// The KOB.CFG of a program at `program_path`: ProgramDirOf it + "/KOB.CFG".
std::string ConfigurationPath(const std::string& program_path);

// Reads ProgramDir + "/KOB.CFG" into *settings, checks it and derives the
// directories. Returns the fatal message of the first check that fails, (1)
// to (10) in their order, or an empty text. *settings holds what was read
// even when a check fails, so that the fatal error can see WRITEMSG. When
// `text` is given it receives the file's text, for a closer look at its
// lines. A read error inside the file raises a run-time error.
std::string LoadSettings(const std::string& program_path, Settings* settings, std::string* text = nullptr);

// The parts of LoadSettings: the lines of a KOB.CFG text, the checks (2) to
// (10) (SettingsProblems gives every check that fails, CheckSettings the
// first or ""), and the derived OwnListDir and LogDir.
void ParseConfiguration(std::string_view text, Settings* settings);
std::vector<std::string> SettingsProblems(const Settings& settings);
std::string CheckSettings(const Settings& settings);
void DeriveDirectories(Settings* settings);

}  // namespace kob::frame
