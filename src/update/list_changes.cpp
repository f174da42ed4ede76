/*
 * Compares lists in LISTPATH with the time and size their last diff gave them. RecoverListStates
 * adds states that a stopped run did not save, and CheckListChanges sorts the lists by comparing
 * present and recorded state. Recovery has to come first, or a list that such a run updated would
 * be reported as changed here.
 */
#include "update/list_changes.h"

#include <optional>

#include "diff/diff_file.h"
#include "diff/list_size.h"
#include "frame/config.h"
#include "frame/text.h"
#include "log/attention.h"
#include "update/diff_registry.h"
#include "update/list_directory.h"
#include "update/series_binding.h"

namespace kob::update {

void RecoverListStates(const frame::Settings& settings, const DiffRegistry& registry,
                       SeriesBindings* series) {
  for (const DiffEntry& entry : registry.entries()) {
    if (!entry.pending() || !entry.header) continue;
    const diff::DiffHeader& header = *entry.header;
    // A diff counts only if its series is the one bound to the list; another series naming the
    // same list must not set its state.
    if (series->SeriesOf(header.Name) != diff::AdresseOf(entry.name)) continue;
    const std::optional<ListState> list = PresentListState(settings, header.Name);
    if (list && list->time == header.NTime && diff::HasNSize(list->size, header.NSize)) {
      series->RecordListState(header.Name, *list);
    }
  }
}

ListChanges CheckListChanges(const frame::Settings& settings, const SeriesBindings& series) {
  ListChanges changes;
  for (const auto& [list_name, adresse] : series.kept()) {
    const std::optional<ListState> recorded = series.RecordedState(list_name);
    const std::optional<ListState> now = PresentListState(settings, list_name);
    // Without a recorded state, or without the file, there is nothing to compare, so the list
    // lands in neither set.
    if (!recorded || !now) continue;
    if (*now == *recorded) {
      changes.as_left.insert(list_name);
      continue;
    }
    changes.changed_here.insert(list_name);
    const std::string path = frame::JoinPath(settings.ListPath, list_name);
    // The key holds the path and a fixed word but not the states, so it stays the same when the
    // list changes again.
    log::NeedsAttention(log::FileProblemKey(path, "hier geändert"), ChangedHereText(path, *now, *recorded));
  }
  return changes;
}

std::string ChangedHereText(const std::string& path, const ListState& now, const ListState& recorded) {
  return path + " ist hier geändert worden (jetzt " + ListStateText(now) + "; der letzte Diff gab ihr " +
         ListStateText(recorded) + ") ! Neue Diffs passen nicht mehr.";
}

}  // namespace kob::update
