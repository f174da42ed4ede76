/*
 * Builds the description lines for FILES.BBS and appends them so that a repeated try does not add
 * them twice. AddFilesBbsLinesOnce reads what lies behind the old end of the file, TailOf sorts it
 * into one of three cases, and the lines are then skipped, written over a cut-off piece or added
 * at the end. This holds only if each try passes the same lines and the size from before the first
 * one.
 */
#include "make/files_bbs.h"

#include "frame/errors.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::make {
namespace {

using frame::CheckIo;

// What an earlier try left behind FILES.BBS's old end: the whole `lines`
// (with anything another program added after them), a torn piece of them,
// or text that is not ours.
enum class Tail { kLinesThere, kTorn, kOther };

// A NUL matches any byte, since a file can have grown without its data reaching the disk. With
// lines "AB" CR LF, a tail of "A" or "A" NUL NUL is torn, "AX" is other text, and "XAB" CR LF has
// the lines there.
Tail TailOf(const std::string& tail, const std::string& lines) {
  if (tail.find(lines) != std::string::npos) return Tail::kLinesThere;
  // Past the length of `lines` only NULs may follow; anything else is foreign text that a
  // truncation would lose.
  bool torn = tail.size() < lines.size() || tail.find_first_not_of('\0', lines.size()) == std::string::npos;
  for (std::size_t i = 0; torn && i < tail.size() && i < lines.size(); ++i)
    torn = tail[i] == lines[i] || tail[i] == '\0';
  return torn ? Tail::kTorn : Tail::kOther;
}

std::string DescriptionLine(const std::string& name, const std::string& my_own, const std::string& day_ext,
                            const std::string& kind) {
  return frame::PadRight(name, 12) + " Pendrak f\x81r " + frame::PadLeft(my_own, 12) + "   Tag: " + day_ext +
         " (" + kind + ")";
}

}  // namespace

std::string FilesBbsPath(const std::string& diff_path) { return frame::JoinPath(diff_path, kFilesBbsName); }

std::string FilesBbsLine(const std::string& produced_name, const std::string& my_own,
                         const std::string& day_ext, frame::PackerIndex archiver) {
  return DescriptionLine(produced_name, my_own, day_ext, frame::PackerNames[archiver]);
}

std::string FilesBbsSignatureLine(const std::string& signature_name, const std::string& my_own,
                                  const std::string& day_ext) {
  return DescriptionLine(signature_name, my_own, day_ext, "Signatur");
}

int OpenFilesBbs(const std::string& diff_path, FilesBbsAccess access, platform::File* file) {
  const std::string path = FilesBbsPath(diff_path);
  // A symlink at FILES.BBS is refused: whoever may write DIFFPATH would
  // otherwise have MAKE append to any file it may write.
  int rc = access == FilesBbsAccess::kAppend
               ? platform::File::OpenForAppend(path, file, platform::Links::kRefuse)
               : platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, file,
                                              platform::Links::kRefuse);
  if (rc == platform::kFileNotFound) {
    bool created = false;
    rc = platform::File::OpenForAppendOrCreate(path, file, &created, platform::Links::kRefuse);
  }
  // Does not return for a symlink, FIFO or device; other errors come back to the caller in `rc`.
  log::RefuseIfNotARegularFile(path, rc);
  return rc;
}

void AddFilesBbsLinesOnce(const std::string& diff_path, std::int64_t size_before,
                          const std::vector<std::string>& lines) {
  std::string ended;
  for (const std::string& line : lines) ended.append(line).append("\r\n");
  platform::File file;
  CheckIo(OpenFilesBbs(diff_path, FilesBbsAccess::kAppend, &file));
  std::int64_t size = 0;
  CheckIo(file.Size(&size));
  if (size > size_before) {
    platform::File mend;
    CheckIo(OpenFilesBbs(diff_path, FilesBbsAccess::kMend, &mend));
    std::string tail(static_cast<std::size_t>(size - size_before), '\0');
    CheckIo(mend.Seek(size_before));
    CheckIo(mend.ReadExact(tail.data(), tail.size()));
    const Tail found = TailOf(tail, ended);
    // The append handle writes at the current end, so after the cut the lines start at
    // size_before: with 100 bytes before and 30 torn ones, the file shrinks from 130 to 100. Other
    // text stays, and the lines follow it.
    if (found == Tail::kTorn) CheckIo(mend.Truncate(size_before));
    CheckIo(mend.Close());
    if (found == Tail::kLinesThere) {
      CheckIo(file.Close());
      return;
    }
  }
  CheckIo(file.Write(ended.data(), ended.size()));
  CheckIo(file.Sync());
  CheckIo(file.Close());
}

}  // namespace kob::make
