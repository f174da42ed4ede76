/*
 * Sorts the entries of LISTPATH into lists and temporary files, and reads the time and size of a
 * list. The name test for temporary files serves both sides: ListFiles leaves out what it matches,
 * while TemporaryLeftovers collects the regular files among them for removal or for a report. Only
 * RemoveTemporaryLeftovers changes the directory; the other functions just look.
 */
#include "update/list_directory.h"

#include <algorithm>

#include "frame/config.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/replacement_file.h"
#include "frame/text.h"
#include "log/log.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "update/header_check.h"

namespace kob::update {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Sorting makes the order of log lines and reports independent of the order in which the directory
// yields its entries.
std::vector<std::string> SortedEntries(const std::string& directory) {
  std::vector<std::string> names = platform::SearchDirectory(directory, "*");
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string TemporaryListName(const std::string& list_name) {
  return list_name + frame::kTemporaryListSuffix;
}

bool IsTemporaryListName(const std::string& name) {
  const std::string_view suffix = frame::kTemporaryListSuffix;
  std::string_view rest = name;
  // The code below strips a single digit, so a tenth variant would need a different test.
  static_assert(frame::kTemporaryNameVariants == 9, "one digit names a variant");
  // At most one digit goes: FILES.BBS.KOB-TEMPORARY3 matches, but the same name ending in 12 keeps
  // its 1 and does not. A 0 is not stripped either.
  if (!rest.empty() && rest.back() >= '1' && rest.back() <= '9') rest.remove_suffix(1);
  // Strictly longer, because the suffix alone has no list name before it.
  return rest.size() > suffix.size() && rest.ends_with(suffix);
}

std::vector<std::string> TemporaryLeftovers(const std::string& list_path) {
  std::vector<std::string> leftovers;
  for (const std::string& name : SortedEntries(list_path)) {
    if (IsTemporaryListName(name) && platform::IsRegularFile(frame::JoinPath(list_path, name)))
      leftovers.push_back(name);
  }
  return leftovers;
}

void RemoveTemporaryLeftovers(const frame::Settings& settings) {
  for (const std::string& name : TemporaryLeftovers(settings.ListPath)) {
    const std::string path = frame::JoinPath(settings.ListPath, name);
    log::LogLine(' ', "Entferne Rest eines abgebrochenen Laufs: " + path, log::Echo::kYes);
    frame::CheckIo(platform::EraseFile(path));
  }
}

std::vector<ListFile> ListFiles(const frame::Settings& settings) {
  const bool program_dir = platform::SameDirectory(settings.ListPath, settings.ProgramDir);
  const std::vector<std::string> own_files = frame::ProgramFileNames(settings);
  std::vector<ListFile> lists;
  for (const std::string& name : SortedEntries(settings.ListPath)) {
    if (name.starts_with(".") || IsTemporaryListName(name)) continue;
    // The program's names are left out only when both directories are the same; elsewhere a file
    // of such a name is an ordinary list. The comparison is exact in letter case.
    if (program_dir && std::find(own_files.begin(), own_files.end(), name) != own_files.end()) continue;
    const std::string path = frame::JoinPath(settings.ListPath, name);
    // An entry for which no regular file's time is returned is dropped without a message.
    if (const std::optional<platform::PackedTime> time = platform::RegularFileTime(path))
      lists.push_back({name, *time});
  }
  return lists;
}

std::optional<ListState> PresentListState(const frame::Settings& settings, const std::string& list_name) {
  const std::string path = frame::JoinPath(settings.ListPath, list_name);
  const std::optional<platform::PackedTime> time = platform::RegularFileTime(path);
  if (!time) return std::nullopt;
  // Time and size come from two separate looks; if either yields nothing, no half-filled state is
  // returned.
  const std::optional<platform::EntryVersion> version = platform::VersionOf(path);
  if (!version) return std::nullopt;
  return ListState{*time, version->size};
}

std::vector<std::string> ListDirectoryProblems(const frame::Settings& settings, platform::PackedTime latest) {
  std::vector<std::string> problems;
  for (const std::string& name : TemporaryLeftovers(settings.ListPath)) {
    problems.push_back("Rest eines abgebrochenen Laufs: " + Quoted(frame::JoinPath(settings.ListPath, name)) +
                       " (der nächste Lauf entfernt ihn)");
  }
  for (const ListFile& list : ListFiles(settings)) {
    // A list dated exactly `latest` is accepted, the same bound that DatedAheadNote uses.
    if (list.time <= latest) continue;
    problems.push_back("Liste " + Quoted(frame::JoinPath(settings.ListPath, list.name)) + " ist vom " +
                       DateTimeText(list.time) + ", mehr als 48 Stunden in der Zukunft !");
  }
  return problems;
}

// The 48 hours exist here only as text; the limit itself is whatever the caller passes as
// `latest`, so the two must agree.
std::string DatedAheadNote(platform::PackedTime list_time, platform::PackedTime latest) {
  return list_time > latest ? "mehr als 48 Stunden in der Zukunft !" : "";
}

}  // namespace kob::update
