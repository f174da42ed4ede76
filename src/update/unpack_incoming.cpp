#include "update/unpack_incoming.h"

#include <optional>

#include "diff/diff_file.h"
#include "external/archiver.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/text.h"
#include "log/log.h"
#include "log/message_file.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace kob::update {
namespace {

using Versions = std::map<std::string, platform::EntryVersion>;

// The entries of INPATH that have an unpacked diff's name, each with its
// version.
Versions DiffEntries(const std::string& in_path) {
  Versions versions;
  for (const std::string& name : platform::SearchDirectory(in_path, "QX*.*")) {
    if (!diff::IsDiffName(name)) continue;
    if (const std::optional<platform::EntryVersion> version =
            platform::VersionOf(frame::JoinPath(in_path, name))) {
      versions.emplace(name, *version);
    }
  }
  return versions;
}

// The entries of `after` that are not in `before`, or are in another version.
std::vector<std::string> Changed(const Versions& before, const Versions& after) {
  std::vector<std::string> names;
  for (const auto& [name, version] : after) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != version) names.push_back(name);
  }
  return names;
}

void ReportNotUnpacked(const std::string& archive, const std::string& why) {
  const std::string text = archive + " konnte nicht entpackt werden ! " + why;
  log::LogLine('?', text, log::Echo::kError);
  // Like a damaged diff it needs the operator whatever WRITEMSG says: it
  // fails again in every run until it is replaced.
  log::WriteMessage(text);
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

// Unpacks one archive; the diffs it gave, or nothing when it failed.
std::optional<std::vector<std::string>> UnpackArchive(const frame::Settings& settings,
                                                      const std::string& name, frame::PackerIndex packer) {
  const Versions before = DiffEntries(settings.InPath);
  const platform::CommandResult result =
      external::RunArchiver(settings, name, "", settings.InPath, packer, external::Direction::kUnpack);
  const std::vector<std::string> produced = Changed(before, DiffEntries(settings.InPath));
  const std::string failure = FailureOf(settings.UnpackerCmd[packer], result, produced);
  if (failure.empty()) return produced;
  for (const std::string& diff_name : produced) {
    const std::string path = frame::JoinPath(settings.InPath, diff_name);
    if (platform::EntryKindOf(path) == platform::EntryKind::kFile) frame::CheckIo(platform::EraseFile(path));
  }
  ReportNotUnpacked(name, failure);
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

UnpackedDiffs UnpackIncoming(const frame::Settings& settings) {
  UnpackedDiffs unpacked;
  for (frame::PackerIndex packer = 1; packer <= frame::kPackerCount; ++packer) {
    const std::string mask = std::string("QX*.") + frame::PackerLetters[packer] + "*";
    for (const std::string& name : platform::SearchDirectory(settings.InPath, mask)) {
      if (!diff::IsPackedDiffName(name)) continue;
      const std::string reason = NotAFileReason(frame::JoinPath(settings.InPath, name));
      if (!reason.empty()) {
        log::LogLine(' ', std::string(name).append(" wird nicht entpackt ! ").append(reason),
                     log::Echo::kError);
        continue;
      }
      if (std::optional<std::vector<std::string>> diffs = UnpackArchive(settings, name, packer)) {
        unpacked.emplace(name, std::move(*diffs));
      }
    }
  }
  return unpacked;
}

}  // namespace kob::update
