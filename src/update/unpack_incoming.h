// Unpacking the packed diffs that arrived in INPATH, first step of the
// update run.
//
// Each archive (an entry of the packed-diff shape, such as QX123456.Z42) is
// handed to the unpack template of its extension's letter, in the order A,
// J, L, Z, R, in a private directory of its own inside INPATH
// (external/private_unpack.h: a copy of the archive, the archiver confined
// to that directory and stopped beyond UNPACKLIMIT). From what it left,
// only the diffs of the archive's own name (unpacked_diffs.h
// IsDiffOfArchive) that are regular files with one link are moved into
// INPATH, never over an entry there: an entry with the same bytes is the
// same diff; any other entry keeps the archive in INPATH and is reported
//   QX123456.Z42: QX123456.042 liegt schon anders in in ! Das Archiv bleibt liegen.
// Everything else it held is removed, without following a link, and named
// in one line:
//   QX123456.Z42 enthielt 2 Einträge, die kein Diff des Archivs sind; entfernt: KOB.CFG, x (symbolischer
//   Link)
// Leftovers of a killed run's private directories are removed first.
//
// An archive that could not be unpacked (its archiver could not be started,
// ended with a status other than 0, unpacked more than UNPACKLIMIT, or left
// no diff) is reported as
//   QX123456.Z42 konnte nicht entpackt werden ! <template> lieferte Fehlercode #2
//   QX123456.Z42 konnte nicht entpackt werden ! <template> endete mit Status 9
//   QX123456.Z42 konnte nicht entpackt werden ! <template> entpackte mehr als 1024 MB (UNPACKLIMIT)
//   QX123456.Z42 konnte nicht entpackt werden ! <template> hinterließ kein Diff
// as a problem that needs a person (log/attention.h); the archive stays in
// INPATH for the next run, and the run goes on with the other archives and
// diffs. Nothing a failed archiver left reaches INPATH.
#pragma once

#include <string>

#include "frame/config.h"
#include "update/unpacked_diffs.h"

namespace kob::platform {
struct DirectoryEntry;
}

namespace kob::update {

class TrustedKeys;

// Unpacks every archive in INPATH as described above and returns the diffs
// each gave in this run (UnpackRecord): an archive that could not be
// unpacked has no entry, and entries that were in INPATH before and were
// left alone are in no list, so a clean-up that goes by the record erases
// only what this run unpacked. An archive that is no regular file is not
// handed to the archiver: name + " wird nicht entpackt ! " + NotAFileReason,
// a problem that needs a person. A directory that cannot be entered is a run-time error.
//
// An archive of a series `trusted` has a key for is neither copied nor
// unpacked before its signature lies beside it, nor when the key cannot be
// used (it waits, signature_check.h ReportUnsigned); the signature is
// checked on the archive's copy, so that what is unpacked is what was
// checked, and the archive is refused unless it is good and one of the
// diffs it gives has the list version (NSize, NTime) its trusted comment
// names. A refused archive gives nothing and stays in INPATH.
UnpackRecord UnpackIncoming(const frame::Settings& settings, const TrustedKeys& trusted);

// True when the entry that the archive `archive` left in its private
// directory is one of its diffs that is taken into INPATH: a regular file
// with one link, named as IsDiffOfArchive says.
bool IsTakenFromArchive(const std::string& archive, const platform::DirectoryEntry& entry);

// Why the INPATH entry `path` is not taken up as a diff or an archive; "" for
// a regular file (or a missing entry). A directory or a FIFO cannot be read
// as a file (a FIFO would hang the run), and a symlink may lead out of
// INPATH.
std::string NotAFileReason(const std::string& path);

}  // namespace kob::update
