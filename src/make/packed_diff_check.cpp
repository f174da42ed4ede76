/*
 * Proves a fresh archive by unpacking it and comparing the result with the source diff. The
 * unpacker runs in a private directory, whose entries are then searched for the diff's name, and
 * the first match decides. Findings about the archive come back as text, while failing file
 * operations go through CheckIo.
 */
#include "make/packed_diff_check.h"

#include "external/private_unpack.h"
#include "frame/archivers.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "frame/version.h"
#include "platform/file.h"
#include "platform/private_directory.h"

namespace kob::make {
namespace {

// Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is returned.
std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string PackedDiffProblem(const frame::Settings& settings, const std::string& archive_path,
                              const std::string& diff_path) {
  const frame::PackerIndex archiver = settings.Packer;
  const std::string& template_text = settings.UnpackerCmd[archiver];
  if (template_text.empty()) {
    return std::string("kein Entpacker (") + frame::PlatformTag + "UNPACKER" + frame::PackerNames[archiver] +
           "=) zum Prüfen des Archivs";
  }
  external::RemoveUnpackLeftovers(settings.ProgramDir);
  external::PrivateUnpack unpack;
  frame::CheckIo(unpack.Run(settings, settings.ProgramDir, archive_path, archiver));
  if (std::string failure = unpack.Failure(template_text); !failure.empty()) return failure;
  const std::string diff_name = LastPart(diff_path);
  for (const platform::DirectoryEntry& entry : unpack.Entries()) {
    if (entry.kind != platform::EntryKind::kFile || frame::UpperStr(entry.name) != frame::UpperStr(diff_name))
      continue;
    bool same = false;
    frame::CheckIo(platform::SameContent(frame::JoinPath(unpack.path(), entry.name), diff_path, &same));
    // Removed only after the comparison, which still reads the unpacked file there.
    frame::CheckIo(unpack.Remove());
    return same ? "" : diff_name + " im Archiv weicht vom gepackten Diff ab";
  }
  frame::CheckIo(unpack.Remove());
  return diff_name + " fehlt im Archiv";
}

}  // namespace kob::make
