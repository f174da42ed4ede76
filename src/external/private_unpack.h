// Unpacking an archive into a private directory of its own.
//
// An archive from outside (an incoming diff's, a list kept packed, the
// archive MAKE has just packed and tests) is never unpacked where other
// files lie. It is copied (a regular file only, never through a symlink,
// never waiting at a FIFO) into a fresh directory "~KOB-UNPACK-" + six
// letters and digits, mode 0700, inside a directory the caller names (on
// the file system where its contents are to go), and the unpack template
// runs there on that copy: confined to writing in that directory where the
// kernel offers Landlock, stopped as soon as what it unpacked takes more
// than UNPACKLIMIT megabytes, never outliving the run
// (platform/archiver_process.h). The caller looks at what it left and moves
// out what it wants; everything else goes with the directory, removed
// without following any link. A run killed meanwhile leaves the directory;
// the next run removes it (RemoveUnpackLeftovers).
#pragma once

#include <string>
#include <vector>

#include "frame/config.h"
#include "platform/file.h"
#include "platform/private_directory.h"
#include "platform/process.h"

namespace kob::external {

class PrivateUnpack {
 public:
  PrivateUnpack() = default;
  // Removes the directory, as Remove does; a failure is not reported.
  ~PrivateUnpack() = default;
  PrivateUnpack(const PrivateUnpack&) = delete;
  PrivateUnpack& operator=(const PrivateUnpack&) = delete;

  // Makes the private directory in `parent`, copies the archive at
  // `archive_path` into it under its own name (the last part of the path),
  // and runs the unpack template of `archiver` there on the copy (RunArchiver:
  // "Entpacke <name>"). Returns kOk once the archiver has run (Failure says
  // how), or the error number of the failure to make the directory or the
  // copy, with nothing run: kAccessDenied for an archive that is no regular
  // file, kFileNotFound for a missing one. A stop signal while the
  // archiver runs is a run-time error (frame::CheckStop).
  [[nodiscard]] int Run(const frame::Settings& settings, const std::string& parent,
                        const std::string& archive_path, frame::PackerIndex archiver);

  // Run in its two steps, for a caller that looks at the copy before it is
  // unpacked (a signature checked on the bytes that are unpacked): Prepare
  // makes the directory and the copy, as Run does and with its results;
  // Unpack then runs the unpack template on the copy.
  [[nodiscard]] int Prepare(const std::string& parent, const std::string& archive_path);
  void Unpack(const frame::Settings& settings, frame::PackerIndex archiver);

  // The path of the archive's copy, once Prepare has made it.
  std::string copy_path() const;

  // Why the unpacking failed, "" when the archiver ended with status 0
  // within its bound. `template_text` is the unpack template as configured:
  //   <template> lieferte Fehlercode #2           (the shell could not start)
  //   <template> endete mit Status 9
  //   <template> entpackte mehr als 1024 MB (UNPACKLIMIT)
  std::string Failure(const std::string& template_text) const;

  // What became of the archiver.
  const platform::CommandResult& result() const { return result_; }

  // The directory, and the name of the archive's copy in it.
  const std::string& path() const { return dir_.path(); }
  const std::string& archive_name() const { return archive_name_; }

  // The archive as it was when it was copied.
  const platform::EntryVersion& archive_version() const { return archive_version_; }

  // What the archiver left in the directory, the archive's copy aside, as it
  // is (a symlink as a symlink). A directory that cannot be read is a
  // run-time error.
  std::vector<platform::DirectoryEntry> Entries() const;

  // Removes the directory with all that is still in it; returns the error
  // number of the first failure.
  [[nodiscard]] int Remove() { return dir_.Remove(); }

 private:
  platform::PrivateDirectory dir_;
  std::string archive_name_;
  platform::EntryVersion archive_version_;
  platform::CommandResult result_;
  std::int64_t copy_bytes_ = 0;
  std::int32_t limit_mb_ = 0;
};

// Removes what killed runs left of their private directories in
// `directory`; one that a run still works in is left alone.
void RemoveUnpackLeftovers(const std::string& directory);

// The entries `entries` for one line: each name (control characters as
// <hex>), a symlink, directory or other non-file marked as such, and a
// hard-linked file too: "KOB.CFG, KOBCFG (symbolischer Link), sub
// (Verzeichnis)". Names in the order given.
std::string EntryNames(const std::vector<platform::DirectoryEntry>& entries);

}  // namespace kob::external
