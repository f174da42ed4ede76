// FILES.BBS in DIFFPATH, the description file of the produced files: one
// line for each, CR LF ended. It is BBS data in code page 850, where "ü" is
// the byte 0x81. This module is the one place that opens it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/archivers.h"

namespace kob::platform {
class File;
}

namespace kob::make {

inline constexpr char kFilesBbsName[] = "FILES.BBS";

// DIFFPATH/FILES.BBS.
std::string FilesBbsPath(const std::string& diff_path);

// The line for the produced file `produced_name` of the own list `my_own`
// on the day of the year `day_ext` (three digits), packed by `archiver`
// (0: not packed), without its CR LF: the name padded to 12 characters,
// " Pendrak für ", `my_own` right-aligned in 12 columns, "   Tag: ",
// `day_ext`, " (", the archiver's name, ")".
std::string FilesBbsLine(const std::string& produced_name, const std::string& my_own,
                         const std::string& day_ext, frame::PackerIndex archiver);

// The line for the signature file `signature_name` of that produced file:
// the same layout, with "Signatur" in place of the archiver's name.
std::string FilesBbsSignatureLine(const std::string& signature_name, const std::string& my_own,
                                  const std::string& day_ext);

enum class FilesBbsAccess {
  kAppend,  // for writing at its end, created empty when it is missing
  kMend,    // for reading and cutting back what an earlier try left
};

// Opens FILES.BBS of `diff_path`. With kAppend every write goes to the end
// as it is at that moment, so that other programs that add lines never
// lose one or overwrite ours. Returns kOk or the error number of the failed
// open (or create). Anything there that is no regular file, a symlink
// included, stops the run with "... ist keine normale Datei ...".
[[nodiscard]] int OpenFilesBbs(const std::string& diff_path, FilesBbsAccess access, platform::File* file);

// Adds `lines`, each with CR LF, to FILES.BBS of `diff_path` once, creating
// the file when it is missing: `size_before` is its size before they were
// first tried. Lines found behind that size are those of an earlier try and
// are left alone; a piece of them, or the zero bytes a power loss leaves in
// an extended file, is cut off and the lines written again. The lines are
// forced to the disk. A failing step is a run-time error.
void AddFilesBbsLinesOnce(const std::string& diff_path, std::int64_t size_before,
                          const std::vector<std::string>& lines);

}  // namespace kob::make
