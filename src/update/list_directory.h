// What LISTPATH holds: the lists, and the temporary files in which the
// update run builds a list's new version before it renames it over the
// list (frame/replacement_file.h).
//
// A temporary list is named the list's name + frame::kTemporaryListSuffix,
// or that + one digit from 1 to 9, which is longer than any list's name can
// be; FILES.BBS is built as FILES.BBS.KOB-TEMPORARY. A file of such a name
// is a leftover of a run that was stopped before its rename, and the next
// run removes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

// The temporary name of the list `list_name`: FILES.BBS gives
// FILES.BBS.KOB-TEMPORARY.
std::string TemporaryListName(const std::string& list_name);

// True when `name` is a temporary name of some list: a name of one
// character or more + the suffix, with or without a digit from 1 to 9.
bool IsTemporaryListName(const std::string& name);

// The regular files of `list_path` with a temporary name, sorted. A
// symlink, a directory or a FIFO of such a name is not the program's and is
// not among them.
std::vector<std::string> TemporaryLeftovers(const std::string& list_path);

// Erases the leftovers in LISTPATH, each with the line (log, screen)
//   "Entferne Rest eines abgebrochenen Laufs: " + its path
// A failing erase is a run-time error.
void RemoveTemporaryLeftovers(const frame::Settings& settings);

struct ListFile {
  std::string name;
  platform::PackedTime time = 0;
};

// A list's file time and size: what tells whether it is still the version
// its last diff left.
struct ListState {
  platform::PackedTime time = 0;
  std::int64_t size = 0;
  bool operator==(const ListState&) const = default;
};

// The state of the list `list_name` in LISTPATH when it is a regular file
// there (a symlink is not followed); nothing otherwise, also when it cannot
// be looked at.
std::optional<ListState> PresentListState(const frame::Settings& settings, const std::string& list_name);

// The lists in LISTPATH, sorted by name: its regular files except hidden
// ones (.keep), temporary ones and, when LISTPATH is the program directory,
// the program's own files.
std::vector<ListFile> ListFiles(const frame::Settings& settings);

// What --check says about LISTPATH, for derived settings:
//   Rest eines abgebrochenen Laufs: "lists/FILES.BBS.KOB-TEMPORARY" (der
//   nächste Lauf entfernt ihn)
//   Liste "lists/FILES.BBS" ist vom 01.01.2100 10:20:30, mehr als 48
//   Stunden in der Zukunft !
// The second for a list whose time lies beyond `latest` (an accepted
// diff's latest NTime, update::LatestAcceptedTime).
std::vector<std::string> ListDirectoryProblems(const frame::Settings& settings, platform::PackedTime latest);

// The words --status adds to a list whose time lies beyond `latest`:
// "mehr als 48 Stunden in der Zukunft !"; empty for any other.
std::string DatedAheadNote(platform::PackedTime list_time, platform::PackedTime latest);

}  // namespace kob::update
