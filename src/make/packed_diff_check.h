// The test of the archive that MAKE has just packed, before its journal is
// written and anything is published: an archiver may end with status 0 and
// leave an archive cut off (zip on a full disk does), and every receiver would
// then fail on it for good.
//
// The archive is unpacked as a receiver unpacks it: with the configured
// unpack template of the same archiver, in a private directory of
// ProgramDir (external/private_unpack.h), on a copy. The diff it gives must
// be the diff that was packed, byte for byte.
#pragma once

#include <string>

#include "frame/config.h"

namespace kob::make {

// Tests the archive `archive_path` (of the archiver PACKER) against the
// packed diff `diff_path`, whose file name is the name it must have in the
// archive (in any letter case). Returns "" when the archive gives that diff
// whole; otherwise why not, for the packing failure (20):
//   kein Entpacker (OS2UNPACKERZIP=) zum Prüfen des Archivs
//   unzip -o -qq -j %A endete mit Status 9
//     (or: lieferte Fehlercode #2, entpackte mehr als 1024 MB (UNPACKLIMIT))
//   QX123456.042 fehlt im Archiv
//   QX123456.042 im Archiv weicht vom gepackten Diff ab
// A failure to make the private directory, or to read what is compared, is
// a run-time error.
std::string PackedDiffProblem(const frame::Settings& settings, const std::string& archive_path,
                              const std::string& diff_path);

}  // namespace kob::make
