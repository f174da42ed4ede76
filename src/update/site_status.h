// The state of a site as `kob --status` shows it: each list in LISTPATH with
// its time, each diff waiting in INPATH with what it waits for, also the
// diffs inside its archives (unpacked privately outside INPATH,
// update/waiting_diffs.h), and the problems the last runs found lasting
// (KOB.ATT, log/attention.h). Nothing in the instance is written, unpacked
// or erased, and no log is opened.
//
//   Listen in "lists":
//     FILES.BBS     02.03.2025 10:20:30
//   Wartende Diffs in "in":
//     QX123456.003  Serie QX123456, FILES.BBS 02.03.2025 10:20:30 ->
//       03.03.2025 10:20:30: passt, wird angewandt
//     QX123456.007  Serie QX123456, in QX123456.Z07, FILES.BBS
//       06.03.2025 10:20:30 -> 07.03.2025 10:20:30: wartet auf Vorgänger: ...
//     QX123456.Z07  Serie QX123456, gepackt (ZIP) vom 07.03.2025 10:20:30:
//       enthält QX123456.007
//   Probleme, die einen Menschen brauchen (aus den letzten Läufen):
//     seit 05.03.2025: QX123456.005: Andere Diffs fehlen ! Wartet seit dem
//       01.03.2025 (WAITDAYS=3).
// (each entry on one line).
//
// A list is a file that a waiting diff names, a binding in KOB.SER or a
// SENDER= line names, or the own list; any other file in LISTPATH (a README)
// is not shown. With PACKLISTS a list kept packed shows as "gepackt in
// FILES.ZIP". A list whose time lies more than 48 hours ahead of the clock is
// marked "mehr als 48 Stunden in der Zukunft !", one that no longer has the
// time and size its last diff gave it "hier geändert: der letzte Diff gab
// ihr 01.03.2025 10:20:30, 1234 Bytes". An archive that cannot be unpacked
// says why, as the update run would ("kann nicht entpackt werden: ..."); a
// diff that the run holds back
// says why: "wartet, bis seine Zeit gekommen ist (...)" for an NTime too far
// ahead, "abgelehnt: die Liste gehört zur Serie QX..." for a list of
// another series (update/series_binding.h). A diff's body is read only when
// it is applied, so a damaged body shows here as fitting; the update run
// rejects it.
#pragma once

#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "platform/date_time.h"

namespace kob::frame {
struct Settings;
}

namespace kob::update {

// The report's lines for derived `settings`.
std::vector<std::string> SiteStatusLines(const frame::Settings& settings);

// What the accepted diff `header` waits for when its list has the time
// `list_time` (0: no list), in the words of the report: "passt, wird
// angewandt", "wartet auf Vorgänger: braucht ... vom <OTime>", "schon
// angewandt", "überflüssig", and the others below in the source.
std::string WaitState(const diff::DiffHeader& header, platform::PackedTime list_time);

}  // namespace kob::update
