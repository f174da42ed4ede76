// Which series each received list belongs to. Any system that can put a
// file into INPATH can send a diff in any series' name; what binds a list to
// its sender is that a list is only ever changed by the series (the ADRESSE
// digits of the diff's name) whose diff first created or changed it here, or
// to which SENDER=<ADRESSE> <list name> in KOB.CFG pins it. A pin wins over
// the binding kept; the first diff of the pinned series that is applied
// makes the pin the kept binding, so that a sysop moves a list to a new
// series with SENDER= and may remove the line afterwards.
//
// The bindings are kept in KOB.SER in the program directory, a text file a
// sysop can read and edit, one binding per line:
//   ; comment
//   123456 FILES.BBS
//   123456 OTHER.LST vom 01.03.2025 10:20:30, 1234 Bytes
// the series' six digits, one blank, the list's name (it may hold blanks),
// and, once a diff of its series was applied, the file time and the size
// that diff gave the list, LF ended; empty lines and lines beginning with
// ";" are passed over. A list whose time or size is no longer that was
// changed on this system: no further diff of its series fits it. It is
// replaced whole (frame/replacement_file.h).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "update/list_directory.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

class SeriesBindings {
 public:
  // Reads KOB.SER of `settings` (a missing file: no bindings) and takes
  // the SENDER= pins. A line that is not a binding stops the run with
  // FatalError "<path> Zeile <n> ist beschädigt: \"<line>\" !", one that
  // cannot be opened or read is a run-time error (a FIFO or a symlink
  // there stops it through log::RefuseIfNotARegularFile).
  static SeriesBindings Load(const frame::Settings& settings);

  // The six digits of the series `list_name` belongs to: its SENDER= pin
  // (the last line for it), else its kept binding; nothing when unbound.
  std::optional<std::string> SeriesOf(const std::string& list_name) const;

  // Records that a diff of the series `adresse` was applied to `list_name`:
  // when that is not its kept binding, it becomes it and KOB.SER is
  // replaced. A failing write is a run-time error.
  void Bind(const std::string& list_name, const std::string& adresse);

  // Records the state that a diff applied in this run, or one before it,
  // left the bound list `list_name` in; no effect for an unbound list. Kept
  // in memory until Save: a run stopped before finds the diff, whose result
  // the list is, in INPATH again.
  void RecordListState(const std::string& list_name, const ListState& state);

  // The state recorded for `list_name`; nothing when none is.
  std::optional<ListState> RecordedState(const std::string& list_name) const;

  // Replaces KOB.SER when a recorded state changed since it was read or
  // written. A failing write is a run-time error.
  void Save();

  // The kept bindings, by list name.
  const std::map<std::string, std::string>& kept() const { return kept_; }

 private:
  void Write();

  std::string path_;
  std::map<std::string, std::string> pinned_;  // from SENDER=
  std::map<std::string, std::string> kept_;    // from KOB.SER
  std::map<std::string, ListState> states_;    // from KOB.SER and this run
  bool states_changed_ = false;
};

// The text that shows a recorded state: "01.03.2025 10:20:30, 1234 Bytes".
std::string ListStateText(const ListState& state);

// The line for the diff `diff_name` of another series than the one its
// list `list_name` belongs to (`bound`, six digits):
//   diff_name + ": " + list_name + " gehört zur Serie QX" + bound + ", nicht
//   zu QX" + the diff's series + " ! Diff bleibt liegen."
std::string ForeignSeriesText(const std::string& diff_name, const std::string& list_name,
                              const std::string& bound);

}  // namespace kob::update
