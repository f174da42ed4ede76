// Unpacking the packed diffs that arrived in INPATH, first step of the
// update run.
//
// Each archive (an entry of the packed-diff shape, such as QX123456.Z42) is
// handed to the unpack template of its extension's letter, inside INPATH, in
// the order A, J, L, Z, R. Its name does not tell which diff it holds
// (QX123456.Z42 may hold QX123456.042, .142, .242 or .342), so what it gave
// is found by looking at those names in INPATH before and after
// (unpacked_diffs.h): each that appeared or was written meanwhile.
//
// An archive that could not be unpacked (its unpacker could not be started,
// ended with a status other than 0, or left no diff) is reported as
//   QX123456.Z42 konnte nicht entpackt werden ! <template> lieferte Fehlercode #2
//   QX123456.Z42 konnte nicht entpackt werden ! <template> endete mit Status 9
//   QX123456.Z42 konnte nicht entpackt werden ! <template> hinterließ kein Diff
// as a problem that needs a person (log/attention.h); the archive stays in
// INPATH for the next run, and the run goes on with the other archives and
// diffs. What a failed unpacker
// left may be cut short or damaged and is erased unread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frame/config.h"
#include "update/unpacked_diffs.h"

namespace kob::update {

// The diffs each archive gave in this run (UnpackRecord): archives that
// could not be unpacked have no entry. Entries that were in INPATH before
// and were left alone are in no list, so a clean-up that goes by this
// record erases only what this run unpacked.

// Unpacks every archive in INPATH as described above and returns what each
// gave. An archive that is no regular file is not handed to the unpacker:
// name + " wird nicht entpackt ! " + NotAFileReason, a problem that needs a
// person. A directory that cannot be entered is a run-time error.
UnpackRecord UnpackIncoming(const frame::Settings& settings);

// Why the INPATH entry `path` is not taken up as a diff or an archive; "" for
// a regular file (or a missing entry). A directory or a FIFO cannot be read
// as a file (a FIFO would hang the run), and a symlink may lead out of
// INPATH.
std::string NotAFileReason(const std::string& path);

}  // namespace kob::update
