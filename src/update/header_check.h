// What the update run says about a diff's header: whether it accepts it, and
// the fields it shows in debug mode.
//
// A header comes from another system. It is refused when it is no diff's
// header (cut short, a wrong ID), of another format version, when its Name
// could not safely name a list in LISTPATH, or when its times make no
// sense. One whose NTime lies too far ahead of this system's clock is not
// refused but left until its time has come (IsDatedAhead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "platform/date_time.h"

namespace kob::frame {
struct Settings;
}
namespace kob::platform {
class File;
}

namespace kob::update {

// The lines that refuse the header of the diff `name`, in the order they are
// logged; none for a usable header. `read_result` is the error number of the
// read that gave `got` bytes of `header`.
//   name + " ist kein Diff ! IOResult: " + number           a failed read
//   name + " ist kein Diff ! Header-Size: Ist/Soll: " + got + "/41"
//   name + " ist kein Diff ! Header-ID falsch !"
//   name + ": Falsche Version des Diffs ! Ist/Soll " + version + "/1.60"
//   name + " ist kein Diff ! Namenslänge Ist/Höchstens: " + length + "/12"
//   name + " ist kein Diff ! Ungültiger Listenname: " + Name
//   name + " ist kein Diff ! NTime ist kein Datum: " + NTime
//   name + " ist kein Diff ! OTime ist kein Datum: " + OTime
//   name + " ist kein Diff ! NTime " + NTime + " liegt nicht nach OTime " + OTime
// The length line when the Name's length byte is above 12 (a damaged
// header, whose Name would be cut). The Name line when the Name is not a
// plain file name (diff::IsPlainListName), names one of the program's own
// files while LISTPATH is the program directory, names the own list (MYOWN)
// while it lies in LISTPATH, or, with PACKLISTS, has the name of a list's
// archive (an extension, or a whole name without a dot, that is the
// archiver's name). Names compare in any letter case. Control characters of
// a Name are shown as <hex>. The time lines when NTime, or a change diff's
// OTime, is no real date (platform::IsRealDateTime; 0 is none), and when a
// change diff's NTime is not later than its OTime: no sender makes such a
// diff, and one that keeps the list's time would change its text unseen.
// Times are shown as DateTimeText shows them.
std::vector<std::string> HeaderProblems(const frame::Settings& settings, const std::string& name,
                                        const diff::DiffHeader& header, int read_result, std::size_t got);

// A diff's header as read from an open diff file.
struct HeaderReading {
  diff::DiffHeader header;
  int read_result = 0;                // the error number of the read
  std::vector<std::string> problems;  // HeaderProblems; none for a usable header
};

// Reads up to 41 bytes from the current position of `file`, the diff `name`,
// and checks them with HeaderProblems (a failed read counts as 0 bytes).
HeaderReading ReadHeaderOf(const frame::Settings& settings, platform::File* file, const std::string& name);

// How far a diff's NTime may lie ahead of this system's clock: DOS times
// are local times, and a sender's zone may be many hours ahead.
inline constexpr std::int64_t kSecondsAheadAllowed = std::int64_t{48} * 3600;

// The latest NTime a diff may have now: the clock + kSecondsAheadAllowed,
// as a packed local time.
platform::PackedTime LatestAcceptedTime();

// True when the accepted `header` has an NTime later than `latest`
// (LatestAcceptedTime): its list would get a time that every later diff of
// its series is older than. Such a diff waits until its time has come.
bool IsDatedAhead(const diff::DiffHeader& header, platform::PackedTime latest);

// The line for such a diff `name`:
//   name + ": NTime " + NTime + " liegt mehr als 48 Stunden in der Zukunft !
//   Diff bleibt liegen, bis seine Zeit gekommen ist."
std::string DatedAheadText(const std::string& name, const diff::DiffHeader& header);

enum class OldTimeLine { kOmit, kShow };

// The debug lines of a header, "D  ID:           KOB" to
// "D  Erstellt mit: KOB V1.73 für OS/2"; the OTime line only with kShow.
std::vector<std::string> DebugHeaderLines(const diff::DiffHeader& header, OldTimeLine old_time);

// A packed date-time as "dd.mm.yyyy hh:mm:ss", every field as it unpacks.
std::string DateTimeText(platform::PackedTime time);

}  // namespace kob::update
