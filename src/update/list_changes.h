// Lists changed on the receiver. Every applied diff gives its list the time
// and size of the sender's version, and KOB.SER keeps them
// (series_binding.h). A list that no longer has them was edited, touched or
// copied without its time here: no later diff of its series fits it
// ("Andere Diffs fehlen !", "Diff überflüssig !", or none at all), and that
// needs a person.
#pragma once

#include <string>
#include <unordered_set>

namespace kob::frame {
struct Settings;
}

namespace kob::update {

class DiffRegistry;
class SeriesBindings;
struct ListState;

// For each diff still pending in `registry` whose bound list has exactly its
// result (NTime and the size NSize says) and belongs to its series: records
// that state. A run stopped after it applied the diff, before it saved the
// state, left it so; the diff lies in INPATH still.
void RecoverListStates(const frame::Settings& settings, const DiffRegistry& registry, SeriesBindings* series);

struct ListChanges {
  std::unordered_set<std::string> as_left;       // still as their last diff left them
  std::unordered_set<std::string> changed_here;  // changed since
};

// Looks at every list with a recorded state that is a regular file in
// LISTPATH, and reports each that was changed (log::NeedsAttention) with
// ChangedHereText.
ListChanges CheckListChanges(const frame::Settings& settings, const SeriesBindings& series);

// The line for the list at `path`, now in state `now`, to which its last
// diff gave `recorded`:
//   path + " ist hier geändert worden (jetzt " + now + "; der letzte Diff gab
//   ihr " + recorded + ") ! Neue Diffs passen nicht mehr."
// each state as "01.03.2025 10:20:30, 1234 Bytes".
std::string ChangedHereText(const std::string& path, const ListState& now, const ListState& recorded);

}  // namespace kob::update
