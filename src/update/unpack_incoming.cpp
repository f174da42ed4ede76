#include "update/unpack_incoming.h"

#include <algorithm>
#include <optional>

#include "diff/diff_file.h"
#include "external/private_unpack.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/text.h"
#include "log/attention.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/private_directory.h"

namespace kob::update {
namespace {

// A problem of the archive `name` in INPATH: it lasts from run to run until
// the archive is replaced or removed, and needs the operator.
void ReportArchiveProblem(const frame::Settings& settings, const std::string& name, const std::string& text) {
  log::NeedsAttention(log::FileProblemKey(frame::JoinPath(settings.InPath, name), text), text);
}

void ReportNotUnpacked(const frame::Settings& settings, const std::string& archive, const std::string& why) {
  ReportArchiveProblem(settings, archive, archive + " konnte nicht entpackt werden ! " + why);
}

void ReportNotAFile(const frame::Settings& settings, const std::string& name, const std::string& reason) {
  ReportArchiveProblem(settings, name, std::string(name).append(" wird nicht entpackt ! ").append(reason));
}

// Moves the diff `diff` out of the archive's directory into INPATH, never
// over an entry there: one with the same bytes is the same diff (left as
// it is, and counted as the archive's); any other keeps the archive.
void TakeDiff(const frame::Settings& settings, const external::PrivateUnpack& unpack, const std::string& diff,
              UnpackedArchive* unpacked) {
  const std::string from = frame::JoinPath(unpack.path(), diff);
  const std::string to = frame::JoinPath(settings.InPath, diff);
  if (const int rc = platform::RenameNoReplace(from, to); rc != platform::kFileExists) {
    frame::CheckIo(rc);
    unpacked->diffs.push_back(diff);
    return;
  }
  bool same = false;
  if (platform::SameContent(from, to, &same) == platform::kOk && same) {
    unpacked->diffs.push_back(diff);
    return;
  }
  unpacked->incomplete = true;
  ReportArchiveProblem(settings, unpacked->archive,
                       unpacked->archive + ": " + diff + " liegt schon anders in " + settings.InPath +
                           " ! Das Archiv bleibt liegen.");
}

// Unpacks one archive in a private directory and takes its diffs into
// INPATH; what it gave, or nothing when it failed.
std::optional<UnpackedArchive> UnpackArchive(const frame::Settings& settings, const std::string& name,
                                             frame::PackerIndex packer) {
  const std::string path = frame::JoinPath(settings.InPath, name);
  external::PrivateUnpack unpack;
  if (const int rc = unpack.Run(settings, settings.InPath, path, packer); frame::IoFailed(rc)) {
    // Gone, or replaced by something else, since the directory was read.
    if (rc == platform::kAccessDenied || platform::IsNotFound(rc)) {
      if (const std::string reason = NotAFileReason(path); !reason.empty()) {
        ReportNotAFile(settings, name, reason);
      }
      return std::nullopt;
    }
    frame::CheckIo(rc);
  }
  const std::string& template_text = settings.UnpackerCmd[packer];
  if (const std::string failure = unpack.Failure(template_text); !failure.empty()) {
    ReportNotUnpacked(settings, name, failure);
    return std::nullopt;
  }
  UnpackedArchive unpacked{name, {}, platform::VersionOf(path) != unpack.archive_version()};
  std::vector<platform::DirectoryEntry> foreign;
  for (const platform::DirectoryEntry& entry : unpack.Entries()) {
    if (entry.kind == platform::EntryKind::kFile && entry.links == 1 && IsDiffOfArchive(name, entry.name)) {
      TakeDiff(settings, unpack, entry.name, &unpacked);
    } else {
      foreign.push_back(entry);
    }
  }
  if (!foreign.empty()) {
    ReportArchiveProblem(
        settings, name,
        name + " enthielt " + std::to_string(foreign.size()) +
            " Einträge, die kein Diff des Archivs sind; entfernt: " + external::EntryNames(foreign));
  }
  frame::CheckIo(unpack.Remove());
  if (unpacked.diffs.empty() && !unpacked.incomplete) {
    ReportNotUnpacked(settings, name, template_text + " hinterließ kein Diff");
    return std::nullopt;
  }
  std::sort(unpacked.diffs.begin(), unpacked.diffs.end());
  return unpacked;
}

}  // namespace

std::string NotAFileReason(const std::string& path) {
  switch (platform::EntryKindOf(path)) {
    case platform::EntryKind::kDirectory:
      return "Keine normale Datei: Verzeichnis";
    case platform::EntryKind::kSymlink:
      return "Keine normale Datei: symbolischer Link";
    case platform::EntryKind::kOther:
      return "Keine normale Datei: Gerät, Pipe oder Socket";
    case platform::EntryKind::kFile:
    case platform::EntryKind::kMissing:
      break;
  }
  return "";
}

UnpackRecord UnpackIncoming(const frame::Settings& settings) {
  external::RemoveUnpackLeftovers(settings.InPath);
  UnpackRecord unpacked;
  for (frame::PackerIndex packer = 1; packer <= frame::kPackerCount; ++packer) {
    const std::string mask = std::string("QX*.") + frame::PackerLetters[packer] + "*";
    for (const std::string& name : platform::SearchDirectory(settings.InPath, mask)) {
      if (!diff::IsPackedDiffName(name)) continue;
      if (const std::string reason = NotAFileReason(frame::JoinPath(settings.InPath, name));
          !reason.empty()) {
        ReportNotAFile(settings, name, reason);
        continue;
      }
      if (std::optional<UnpackedArchive> archive = UnpackArchive(settings, name, packer)) {
        unpacked.Add(std::move(*archive));
      }
    }
  }
  return unpacked;
}

}  // namespace kob::update
