#include "update/waiting_diffs.h"

#include <algorithm>
#include <optional>
#include <set>

#include "external/private_unpack.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/text.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/process.h"
#include "update/header_check.h"
#include "update/unpack_incoming.h"
#include "update/unpacked_diffs.h"

namespace kob::update {
namespace {

// Where an archive is unpacked to be looked at: the system's temporary
// directory, never INPATH.
std::string ScratchParent() {
  const std::string tmp = platform::GetEnvironment("TMPDIR").value_or("");
  return tmp.starts_with("/") && platform::DirectoryExists(tmp) ? tmp : "/tmp";
}

// The header of the diff at `path`; the problems that refuse it otherwise.
std::optional<diff::DiffHeader> ReadHeader(const frame::Settings& settings, const std::string& path,
                                           const std::string& name, std::vector<std::string>* problems) {
  platform::File file;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kRead, &file);
      frame::IoFailed(rc)) {
    problems->push_back("kann nicht geöffnet werden (#" + frame::NumToStr(rc) + ")");
    return std::nullopt;
  }
  HeaderReading reading = ReadHeaderOf(settings, &file, name);
  (void)file.Close();  // only read from, and --status changes nothing
  *problems = std::move(reading.problems);
  if (!problems->empty()) return std::nullopt;
  return reading.header;
}

void LookAtDiff(const frame::Settings& settings, const std::string& path, const std::string& name,
                const std::string& archive, IncomingDiffs* incoming) {
  std::vector<std::string> problems;
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    problems.push_back(reason);
  } else if (std::optional<diff::DiffHeader> header = ReadHeader(settings, path, name, &problems)) {
    incoming->accepted.push_back({name, *header, archive});
    return;
  }
  incoming->refused.push_back({name, std::move(problems), archive});
}

// Unpacks the archive `name` privately and looks at its diffs, but for
// those of `in_inpath`.
ArchiveLook LookInto(const frame::Settings& settings, const std::string& name,
                     const std::set<std::string>& in_inpath, IncomingDiffs* incoming) {
  ArchiveLook look{name, "", {}};
  const std::string path = frame::JoinPath(settings.InPath, name);
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    look.problem = "abgelehnt: " + reason;
    return look;
  }
  const frame::PackerIndex packer = frame::PackerOfLetter(name[diff::kArchiverLetterAt]);
  const std::string parent = ScratchParent();
  external::PrivateUnpack unpack;
  if (const int rc = unpack.Run(settings, parent, path, packer); frame::IoFailed(rc)) {
    look.problem =
        "kann nicht entpackt werden: kein Verzeichnis dafür in " + parent + " (#" + frame::NumToStr(rc) + ")";
    return look;
  }
  const std::string& template_text = settings.UnpackerCmd[packer];
  if (const std::string failure = unpack.Failure(template_text); !failure.empty()) {
    look.problem = "kann nicht entpackt werden: " + failure;
  } else {
    for (const platform::DirectoryEntry& entry : unpack.Entries()) {
      if (entry.kind != platform::EntryKind::kFile || entry.links != 1 || !IsDiffOfArchive(name, entry.name))
        continue;
      look.diffs.push_back(entry.name);
      if (in_inpath.count(entry.name) == 0)
        LookAtDiff(settings, frame::JoinPath(unpack.path(), entry.name), entry.name, name, incoming);
    }
    std::sort(look.diffs.begin(), look.diffs.end());
    if (look.diffs.empty())
      look.problem = "kann nicht entpackt werden: " + template_text + " hinterließ kein Diff";
  }
  frame::CheckIo(unpack.Remove());
  return look;
}

}  // namespace

IncomingDiffs LookAtIncoming(const frame::Settings& settings) {
  std::vector<std::string> names = platform::SearchDirectory(settings.InPath, "QX*.*");
  std::sort(names.begin(), names.end());
  IncomingDiffs incoming;
  std::set<std::string> in_inpath;
  for (const std::string& name : names) {
    if (!diff::IsDiffName(name)) continue;
    in_inpath.insert(name);
    LookAtDiff(settings, frame::JoinPath(settings.InPath, name), name, "", &incoming);
  }
  for (const std::string& name : names) {
    if (diff::IsPackedDiffName(name))
      incoming.archives.push_back(LookInto(settings, name, in_inpath, &incoming));
  }
  return incoming;
}

}  // namespace kob::update
