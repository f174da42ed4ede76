#include "update/unpack_incoming.h"

#include <optional>

#include "diff/diff_file.h"
#include "external/archiver.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/text.h"
#include "log/attention.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace kob::update {
namespace {

// Like a damaged diff it needs the operator: it fails again in every run
// until it is replaced.
void ReportNotUnpacked(const frame::Settings& settings, const std::string& archive, const std::string& why) {
  const std::string text = archive + " konnte nicht entpackt werden ! " + why;
  log::NeedsAttention(log::FileProblemKey(frame::JoinPath(settings.InPath, archive), text), text);
}

// Why the unpacking of an archive failed, or "" when it gave diffs.
std::string FailureOf(const std::string& template_text, const platform::CommandResult& result,
                      const std::vector<std::string>& produced) {
  if (frame::IoFailed(result.start_error)) {
    return template_text + " lieferte Fehlercode #" + frame::NumToStr(result.start_error);
  }
  if (result.exit_status != 0)
    return template_text + " endete mit Status " + frame::NumToStr(result.exit_status);
  if (produced.empty()) return template_text + " hinterließ kein Diff";
  return "";
}

// Unpacks one archive; what it gave, or nothing when it failed.
std::optional<UnpackedArchive> UnpackArchive(const frame::Settings& settings, const std::string& name,
                                             frame::PackerIndex packer) {
  const ArchiveSnapshot before = SnapshotArchive(settings.InPath, name);
  const platform::CommandResult result =
      external::RunArchiver(settings, name, "", settings.InPath, packer, external::Direction::kUnpack);
  UnpackedArchive unpacked = CompareSnapshots(before, SnapshotArchive(settings.InPath, name));
  const std::string failure = FailureOf(settings.UnpackerCmd[packer], result, unpacked.diffs);
  if (failure.empty()) return unpacked;
  for (const std::string& diff_name : unpacked.diffs) {
    const std::string path = frame::JoinPath(settings.InPath, diff_name);
    if (platform::EntryKindOf(path) == platform::EntryKind::kFile) frame::CheckIo(platform::EraseFile(path));
  }
  ReportNotUnpacked(settings, name, failure);
  return std::nullopt;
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
  UnpackRecord unpacked;
  for (frame::PackerIndex packer = 1; packer <= frame::kPackerCount; ++packer) {
    const std::string mask = std::string("QX*.") + frame::PackerLetters[packer] + "*";
    for (const std::string& name : platform::SearchDirectory(settings.InPath, mask)) {
      if (!diff::IsPackedDiffName(name)) continue;
      const std::string path = frame::JoinPath(settings.InPath, name);
      if (const std::string reason = NotAFileReason(path); !reason.empty()) {
        const std::string text = std::string(name).append(" wird nicht entpackt ! ").append(reason);
        log::NeedsAttention(log::FileProblemKey(path, text), text);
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
