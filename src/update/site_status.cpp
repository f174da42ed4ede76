/*
 * Builds the lines of a status report: the lists with their times, the waiting diffs and archives
 * with what each waits for, and the lasting problems. SiteStatusLines loads the bindings and looks
 * at the incoming directory once, then hands the results to helpers that only return text. For an
 * accepted diff HeldBackState comes first; only if it finds nothing does DiffLine look at the
 * list's time and let WaitState say how the two fit. One `latest` serves the whole report, so that
 * its times are judged by the same limit.
 */
#include "update/site_status.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "frame/archivers.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "log/attention.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "update/diff_registry.h"
#include "update/header_check.h"
#include "update/list_archive.h"
#include "update/list_directory.h"
#include "update/packed_lists.h"
#include "update/series_binding.h"
#include "update/signature_check.h"
#include "update/trusted_keys.h"
#include "update/unpack_incoming.h"
#include "update/waiting_diffs.h"

namespace kob::update {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "Signatur QS123456.057 gut, " for a file whose signature is good.
std::string GoodSignature(const std::optional<SignatureCheck>& signature) {
  // The other states are left to HeldBackState, whose text ends the line.
  if (!signature || signature->state != SignatureState::kGood) return "";
  return SignatureStateText(*signature) + ", ";
}

// ", Signatur QS123456.Z57 gut" for an archive whose signature is good.
std::string ArchiveSignature(const std::optional<SignatureCheck>& signature) {
  if (!signature || signature->state != SignatureState::kGood) return "";
  return ", " + SignatureStateText(*signature);
}

// "in QX123456.Z57, " for a diff inside an archive.
std::string InArchive(const std::string& archive) { return archive.empty() ? "" : "in " + archive + ", "; }

// Sets *list_time to the list's time, or to 0 when no regular file is there. The text returned is
// for a packed list: its time is unknown before unpacking, and the 0 alone would pass for a
// missing list.
std::string ListTimeState(const frame::Settings& settings, const std::string& list_name,
                          platform::PackedTime* list_time) {
  const std::string path = frame::JoinPath(settings.ListPath, list_name);
  if (const std::optional<platform::PackedTime> time = platform::RegularFileTime(path)) {
    *list_time = *time;
    return "";
  }
  *list_time = 0;
  if (settings.PackLists != 0) {
    if (const std::string archive = FindListArchive(settings, list_name); !archive.empty()) {
      return "Liste gepackt in " + archive + ", ihre Zeit zeigt erst das Entpacken";
    }
  }
  return "";
}

// What the run holds a waiting diff back for: its signature, its time, or
// its list's series; empty when nothing.
std::string HeldBackState(const WaitingDiff& diff, const SeriesBindings& series,
                          platform::PackedTime latest) {
  // The first reason found is the only one shown: signature, then time, then series. A diff whose
  // `signature` is not set passes this test.
  if (diff.signature && diff.signature->state != SignatureState::kGood)
    return SignatureStateText(*diff.signature);
  if (IsDatedAhead(diff.header, latest))
    return "wartet, bis seine Zeit gekommen ist (mehr als 48 Stunden in der Zukunft)";
  const std::optional<std::string> bound = series.SeriesOf(diff.header.Name);
  // An unbound list holds nothing back, so its first diff may come from any series.
  if (bound && *bound != diff::AdresseOf(diff.name))
    return "abgelehnt: die Liste gehört zur Serie " + diff::SeriesPrefixOf(*bound);
  return "";
}

std::string DiffLine(const frame::Settings& settings, const WaitingDiff& diff,
                     const std::vector<WaitingDiff>& all, const std::string& held_back) {
  const diff::DiffHeader& h = diff.header;
  std::string line = "  " + frame::PadRight(diff.name, 12) + "  Serie " + diff::SeriesPrefix(diff.name) +
                     ", " + GoodSignature(diff.signature) + InArchive(diff.archive) + h.Name + " " +
                     (h.IsComplete() ? std::string("komplett") : DateTimeText(h.OTime)) + " -> " +
                     DateTimeText(h.NTime) + ": ";
  // WaitState knows only the times and could say that a held back diff fits, so this returns
  // before it.
  if (!held_back.empty()) return line + held_back;
  platform::PackedTime list_time = 0;
  if (const std::string packed = ListTimeState(settings, h.Name, &list_time); !packed.empty()) {
    return line + packed;
  }
  line += WaitState(h, list_time);
  // A list_time of 0 is left out because a missing list needs a complete diff, not a predecessor.
  if (!h.IsComplete() && list_time != 0 && list_time < h.OTime) {
    // Which waiting diff brings the list to the time this one needs.
    for (const WaitingDiff& other : all) {
      // With the list at 01.03., this diff going from 02.03. to 03.03. and another one ending at
      // 02.03., the other is named. Only the direct predecessor is; in a longer chain each line
      // points one step back.
      if (other.header.Name == h.Name && other.header.NTime == h.OTime)
        return line + " (kommt mit " + other.name + ")";
    }
  }
  return line;
}

// The names of the lists: those a waiting diff names, a binding in KOB.SER
// or a SENDER= line names, and the own list when it lies in LISTPATH. Any
// other file there (a README) is no list.
std::set<std::string> ListNames(const frame::Settings& settings, const SeriesBindings& series,
                                const std::vector<WaitingDiff>& waiting) {
  std::set<std::string> names;
  // The set lets a list that several of these sources name appear once.
  for (const WaitingDiff& diff : waiting) names.insert(diff.header.Name);
  for (const auto& [list_name, adresse] : series.kept()) names.insert(list_name);
  for (const frame::SenderPin& pin : settings.Senders) names.insert(pin.list_name);
  if (!settings.MyOwn.empty() && platform::SameDirectory(settings.OwnListDir, settings.ListPath))
    names.insert(settings.MyOwn);
  return names;
}

// "hier geändert: der letzte Diff gab ihr <state>" for a list that no
// longer has the state its last diff gave it; empty otherwise.
std::string ChangedHereNote(const frame::Settings& settings, const SeriesBindings& series,
                            const std::string& list_name) {
  const std::optional<ListState> recorded = series.RecordedState(list_name);
  const std::optional<ListState> now = PresentListState(settings, list_name);
  // Without a recorded state or a present list there is nothing to compare, which does not count
  // as a change.
  if (!recorded || !now || *now == *recorded) return "";
  return "hier geändert: der letzte Diff gab ihr " + ListStateText(*recorded);
}

std::vector<std::string> ListLines(const frame::Settings& settings, const SeriesBindings& series,
                                   const std::set<std::string>& names, platform::PackedTime latest) {
  std::vector<std::string> lines = {"Listen in " + Quoted(settings.ListPath) + ":"};
  std::set<std::string> shown;
  for (const ListFile& list : ListFiles(settings)) {
    if (names.count(list.name) == 0) continue;
    shown.insert(list.name);
    std::string line = "  " + frame::PadRight(list.name, 12) + "  " + DateTimeText(list.time);
    for (const std::string& note :
         {DatedAheadNote(list.time, latest), ChangedHereNote(settings, series, list.name)}) {
      if (!note.empty()) line += "  " + note;
    }
    lines.push_back(line);
  }
  if (settings.PackLists != 0) {
    for (const std::string& name : names) {
      const std::string archive = ListArchiveName(name, settings.PackLists);
      // A list that lies there unpacked was shown above with its time, so its archive gets no
      // second line.
      if (shown.count(name) == 0 && platform::IsRegularFile(frame::JoinPath(settings.ListPath, archive)))
        lines.push_back("  " + frame::PadRight(name, 12) + "  gepackt in " + archive);
    }
  }
  if (lines.size() == 1) lines.emplace_back("  (keine)");
  return lines;
}

// The problems that the last runs found lasting (KOB.ATT).
std::vector<std::string> ProblemLines(const frame::Settings& settings) {
  std::vector<std::string> lines = {"Probleme, die einen Menschen brauchen (aus den letzten Läufen):"};
  int damaged_line = 0;
  for (const log::AttentionEntry& problem : log::LastingProblems(settings.ProgramDir, &damaged_line)) {
    lines.push_back("  seit " + problem.first_seen + ": " + problem.text);
  }
  // Still 0 unless LastingProblems reported a damaged line, which is told after the problems that
  // were read.
  if (damaged_line != 0) {
    lines.push_back("  " + frame::JoinPath(settings.ProgramDir, frame::kAttentionFileName) + " Zeile " +
                    std::to_string(damaged_line) + " ist beschädigt");
  }
  if (lines.size() == 1) lines.emplace_back("  (keine)");
  return lines;
}

std::string ArchiveLine(const std::string& in_path, const ArchiveLook& archive) {
  const frame::PackerIndex archiver = frame::ArchiverOfLetter(archive.name[diff::kArchiverLetterAt]);
  std::string line = "  " + archive.name + "  Serie " + diff::SeriesPrefix(archive.name) + ", gepackt (" +
                     frame::PackerNames[archiver] + ")";
  // The date is left out when the file has no time to give, for instance because it went away
  // since LookAtIncoming.
  if (const std::optional<platform::PackedTime> time =
          platform::RegularFileTime(frame::JoinPath(in_path, archive.name)))
    line += " vom " + DateTimeText(*time);
  if (!archive.problem.empty()) return line + ": " + archive.problem;
  line += ArchiveSignature(archive.signature);
  line += ": enthält";
  // The line ends with "enthält" only before the first name, which therefore gets a blank and the
  // later ones ", ".
  for (const std::string& diff : archive.diffs) line += (line.ends_with("enthält") ? " " : ", ") + diff;
  return line;
}

std::string RefusedLine(const RefusedDiff& diff) {
  std::string line = "  " + diff.name + "  " + InArchive(diff.archive) + "abgelehnt:";
  // A copy, since the diff's name is cut from it below. For QX123456.057 the problem
  // "QX123456.057: zu alt" loses 12 + 2 characters and becomes "zu alt"; without the colon it
  // loses 13.
  for (std::string problem : diff.problems) {
    // Before the first problem the line still ends with "abgelehnt:", so no ";" is put there.
    if (!line.ends_with(":")) line += ";";
    // The header's lines begin with the diff's name, shown once here.
    if (problem.starts_with(diff.name))
      problem.erase(0, problem.starts_with(diff.name + ": ") ? diff.name.size() + 2 : diff.name.size() + 1);
    line += " " + problem;
  }
  return line;
}

}  // namespace

// Tests the fitting cases itself and leaves the rest to ClassifyPendingDiff. A list_time of 0
// means that there is no list, so a caller has to sort out a packed list beforehand, as DiffLine
// does.
std::string WaitState(const diff::DiffHeader& header, platform::PackedTime list_time) {
  if (header.IsComplete()) {
    if (list_time == 0) return "passt, legt die Liste an";
    // A complete diff replaces a list of any older time; a list as new or newer goes on to the
    // classification.
    if (list_time < header.NTime) return "passt, ersetzt die ältere Liste";
  } else if (list_time == header.OTime && list_time != 0) {
    // The test for 0 keeps a missing list from matching an OTime of 0.
    return "passt, wird angewandt";
  }
  switch (ClassifyPendingDiff(list_time, header)) {
    case PendingFinding::kListMissing:
      return "wartet auf die Bezugsliste (ein komplettes Diff)";
    case PendingFinding::kOthersMissing:
      return "wartet auf Vorgänger: braucht die Liste vom " + DateTimeText(header.OTime) + ", sie ist vom " +
             DateTimeText(list_time);
    case PendingFinding::kSuperfluous:
      return "überflüssig: die Liste ist neuer, vom " + DateTimeText(list_time);
    case PendingFinding::kAlreadyDone:
      return "schon angewandt";
    case PendingFinding::kNone:
      break;
  }
  // Reached for kNone. An example is a diff from 01.03. to 03.03. and a list of 02.03., which is
  // past the old version but not yet the new one.
  return "passt nicht: die Liste vom " + DateTimeText(list_time) +
         " liegt zwischen Alt und Neu (hier geändert oder berührt?)";
}

std::vector<std::string> SiteStatusLines(const frame::Settings& settings) {
  const platform::PackedTime latest = LatestAcceptedTime();
  const SeriesBindings series = SeriesBindings::Load(settings);
  const IncomingDiffs incoming = LookAtIncoming(settings, TrustedKeys::Load(settings));
  // By name; a diff inside an archive and one in INPATH never share one.
  std::multimap<std::string, std::string> diff_lines;
  // The map sorts by name, so that accepted diffs, refused diffs and archives stand in one
  // sequence and not in three groups.
  for (const WaitingDiff& diff : incoming.accepted) {
    diff_lines.emplace(diff.name,
                       DiffLine(settings, diff, incoming.accepted, HeldBackState(diff, series, latest)));
  }
  for (const RefusedDiff& diff : incoming.refused) diff_lines.emplace(diff.name, RefusedLine(diff));
  for (const ArchiveLook& archive : incoming.archives)
    diff_lines.emplace(archive.name, ArchiveLine(settings.InPath, archive));
  // Only accepted diffs add list names here; a refused one gets its line below but brings no list
  // into the report.
  std::vector<std::string> lines =
      ListLines(settings, series, ListNames(settings, series, incoming.accepted), latest);
  lines.push_back("Wartende Diffs in " + Quoted(settings.InPath) + ":");
  for (const auto& [name, line] : diff_lines) lines.push_back(line);
  if (diff_lines.empty()) lines.emplace_back("  (keine)");
  for (std::string& line : ProblemLines(settings)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace kob::update
