#include "update/unpack_incoming.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "diff/diff_file.h"
#include "external/private_unpack.h"
#include "frame/archivers.h"
#include "frame/errors.h"
#include "frame/text.h"
#include "log/attention.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/private_directory.h"
#include "update/signature_check.h"
#include "update/trusted_keys.h"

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

// Keeps the version of the diff `name` that was just taken into INPATH as
// `taken`, when it is still the file `unpacked` was in the private
// directory: the same inode, size and time (a rename changes only its
// change time).
void KeepSignedVersion(const std::string& name, const std::optional<platform::EntryVersion>& unpacked,
                       const std::optional<platform::EntryVersion>& taken, UnpackedArchive* archive) {
  if (!unpacked || !taken || taken->inode != unpacked->inode || taken->device != unpacked->device ||
      taken->size != unpacked->size || taken->modified_ns != unpacked->modified_ns) {
    return;
  }
  archive->signed_versions[name] = *taken;
}

// Moves the diff `diff` out of the archive's directory into INPATH, never
// over an entry there: one with the same bytes is the same diff (left as
// it is, and counted as the archive's); any other keeps the archive. For an
// archive whose signature was good (`is_signed`) the version each diff has
// in INPATH is kept, so that the run takes only the file checked.
void TakeDiff(const frame::Settings& settings, const external::PrivateUnpack& unpack, const std::string& diff,
              bool is_signed, UnpackedArchive* unpacked) {
  const std::string from = frame::JoinPath(unpack.path(), diff);
  const std::string to = frame::JoinPath(settings.InPath, diff);
  const std::optional<platform::EntryVersion> in_private =
      is_signed ? platform::VersionOf(from) : std::nullopt;
  if (const int rc = platform::RenameNoReplace(from, to); rc != platform::kFileExists) {
    frame::CheckIo(rc);
    unpacked->diffs.push_back(diff);
    if (is_signed) KeepSignedVersion(diff, in_private, platform::VersionOf(to), unpacked);
    return;
  }
  const std::optional<platform::EntryVersion> before = platform::VersionOf(to);
  bool same = false;
  if (platform::SameContent(from, to, &same) == platform::kOk && same) {
    unpacked->diffs.push_back(diff);
    // Compared while it had this version, so these are the bytes checked.
    if (is_signed && before && platform::VersionOf(to) == before) unpacked->signed_versions[diff] = *before;
    return;
  }
  unpacked->incomplete = true;
  ReportArchiveProblem(settings, unpacked->archive,
                       unpacked->archive + ": " + diff + " liegt schon anders in " + settings.InPath +
                           " ! Das Archiv bleibt liegen.");
}

// With TRUST for the archive's series: whether its signature lets it be
// unpacked, checked on the copy in `unpack` (the bytes the archiver gets).
// Reported when it does not.
bool SignatureHolds(const frame::Settings& settings, const TrustedKey& trust, const std::string& name,
                    const std::string& text, SignatureCheck* check, const external::PrivateUnpack& unpack) {
  *check = CheckCopy(std::move(*check), trust, name, text, unpack.copy_path());
  if (check->state == SignatureState::kGood) return true;
  ReportUnsigned(settings, name, *check);
  return false;
}

// Unpacks one archive in a private directory and takes its diffs into
// INPATH; what it gave, or nothing when it failed. An archive of a series
// with TRUST is not even copied before a signature lies beside it.
std::optional<UnpackedArchive> UnpackArchive(const frame::Settings& settings, const TrustedKeys& trusted,
                                             const std::string& name, frame::PackerIndex archiver) {
  const std::string path = frame::JoinPath(settings.InPath, name);
  const TrustedKey* trust = trusted.Of(name);
  std::string signature_text;
  SignatureCheck signature;
  if (trust != nullptr) {
    signature = FindSignature(settings, *trust, name, &signature_text);
    if (signature.state != SignatureState::kGood) {
      ReportUnsigned(settings, name, signature);
      return std::nullopt;
    }
  }
  external::PrivateUnpack unpack;
  if (const int rc = unpack.Prepare(settings.InPath, path); frame::IoFailed(rc)) {
    // Gone, or replaced by something else, since the directory was read.
    if (rc == platform::kAccessDenied || platform::IsNotFound(rc)) {
      if (const std::string reason = NotAFileReason(path); !reason.empty()) {
        ReportNotAFile(settings, name, reason);
      }
      return std::nullopt;
    }
    frame::CheckIo(rc);
  }
  if (trust != nullptr && !SignatureHolds(settings, *trust, name, signature_text, &signature, unpack)) {
    frame::CheckIo(unpack.Remove());
    return std::nullopt;
  }
  unpack.Unpack(settings, archiver);
  const std::string& template_text = settings.UnpackerCmd[archiver];
  if (const std::string failure = unpack.Failure(template_text); !failure.empty()) {
    ReportNotUnpacked(settings, name, failure);
    return std::nullopt;
  }
  UnpackedArchive unpacked{name, {}, platform::VersionOf(path) != unpack.archive_version(), false, {}};
  std::vector<std::string> diffs;
  std::vector<platform::DirectoryEntry> foreign;
  for (const platform::DirectoryEntry& entry : unpack.Entries()) {
    if (IsTakenFromArchive(name, entry)) {
      diffs.push_back(entry.name);
    } else {
      foreign.push_back(entry);
    }
  }
  if (trust != nullptr && !diffs.empty()) {
    if (std::string mismatch =
            ArchiveListVersionMismatch(signature.signed_file, HeadersIn(unpack.path(), diffs));
        !mismatch.empty()) {
      ReportUnsigned(settings, name, Refused(std::move(signature), std::move(mismatch)));
      frame::CheckIo(unpack.Remove());
      return std::nullopt;
    }
  }
  for (const std::string& diff : diffs) TakeDiff(settings, unpack, diff, trust != nullptr, &unpacked);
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

bool IsTakenFromArchive(const std::string& archive, const platform::DirectoryEntry& entry) {
  return entry.kind == platform::EntryKind::kFile && entry.links == 1 && IsDiffOfArchive(archive, entry.name);
}

// A missing entry gives "" just as a regular file does, so an empty result does not prove that the
// file exists.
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

UnpackRecord UnpackIncoming(const frame::Settings& settings, const TrustedKeys& trusted) {
  external::RemoveUnpackLeftovers(settings.InPath);
  UnpackRecord unpacked;
  for (frame::PackerIndex archiver = 1; archiver <= frame::kArchiverCount; ++archiver) {
    const std::string mask = diff::ArchiveMask(frame::PackerLetters[archiver]);
    for (const std::string& name : platform::SearchDirectory(settings.InPath, mask)) {
      if (!diff::IsPackedDiffName(name)) continue;
      if (const std::string reason = NotAFileReason(frame::JoinPath(settings.InPath, name));
          !reason.empty()) {
        ReportNotAFile(settings, name, reason);
        continue;
      }
      if (std::optional<UnpackedArchive> archive = UnpackArchive(settings, trusted, name, archiver)) {
        unpacked.Add(std::move(*archive));
      }
    }
  }
  return unpacked;
}

}  // namespace kob::update
