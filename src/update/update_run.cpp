#include "update/update_run.h"

#include <optional>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "frame/errors.h"
#include "frame/packers.h"
#include "frame/program_files.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "update/apply_diff.h"
#include "update/diff_registry.h"
#include "update/header_check.h"
#include "update/packed_lists.h"
#include "update/unpack_incoming.h"

namespace kob::update {
namespace {

struct Run {
  const frame::Settings& settings;
  DiffRegistry registry;
  ListNameTable lists;
  UnpackedDiffs unpacked_diffs;  // archive name -> the unpacked diffs it gave in this run
};

// Reads and checks the header of the open diff; logs why it is rejected.
std::optional<diff::DiffHeader> ReadAcceptedHeader(const frame::Settings& settings, platform::File* diff,
                                                   const std::string& name) {
  diff::HeaderBytes bytes{};
  std::size_t got = 0;
  const int read_result = diff->Read(bytes.data(), bytes.size(), &got);
  if (frame::IoFailed(read_result)) got = 0;
  const diff::DiffHeader header = diff::DecodeHeader(bytes);
  const std::vector<std::string> problems = HeaderProblems(settings, name, header, read_result, got);
  if (problems.empty()) return header;
  for (const std::string& problem : problems) log::LogLine(' ', problem, log::Echo::kError);
  return std::nullopt;
}

// Takes up one directory entry; true when it was applied.
bool TakeUpDiff(Run* run, const std::string& name) {
  const frame::Settings& settings = run->settings;
  if (!diff::IsDiffName(name) || !run->registry.RegisterDiff(name)) return false;
  if (settings.LogOneForEach) {
    log::CloseListLog();
    log::OpenListLog(diff::SeriesPrefix(name));
  }
  const std::string path = frame::JoinPath(settings.InPath, name);
  if (const std::string reason = NotAFileReason(path); !reason.empty()) {
    log::LogLine(' ', name + " ist kein Diff ! " + reason, log::Echo::kError);
    run->registry.SetDiffState(name, DiffState::kRejected);
    return false;
  }
  platform::File diff;
  if (const int rc = platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, &diff);
      frame::IoFailed(rc)) {
    log::FatalError("(25) Kann Datei " + path + " nicht öffnen !", rc);
  }
  const std::optional<diff::DiffHeader> header = ReadAcceptedHeader(settings, &diff, name);
  if (!header) {
    frame::CheckIo(diff.Close());
    run->registry.SetDiffState(name, DiffState::kRejected);
    return false;
  }
  frame::CheckIo(diff.Seek(header->HeaderSize));
  const ApplyContext context{&settings, &run->registry, &run->lists};
  const ApplyOutcome outcome = header->IsComplete() ? ApplyCompleteDiff(context, &diff, name, *header)
                                                    : ApplyChangeDiff(context, &diff, name, *header);
  return outcome == ApplyOutcome::kApplied;
}

// One pass over INPATH; true when it applied at least one diff.
bool RunPass(Run* run) {
  bool applied = false;
  for (const std::string& name : platform::SearchDirectory(run->settings.InPath, "QX*.*")) {
    if (TakeUpDiff(run, name)) applied = true;
  }
  return applied;
}

bool IsRegularFile(const std::string& directory, const std::string& name) {
  return platform::EntryKindOf(frame::JoinPath(directory, name)) == platform::EntryKind::kFile;
}

// The archive an unpacked diff came from, in any letter case; of several,
// the one of the last letter in the order A, J, L, Z, R.
std::optional<std::string> FindArchive(const std::string& in_path, const std::string& name) {
  std::optional<std::string> archive;
  for (frame::PackerIndex packer = 1; packer <= frame::kPackerCount; ++packer) {
    const std::string candidate = diff::ArchiveNameOf(name, frame::PackerLetters[packer]);
    const std::optional<std::string> found = platform::FindNameAnyCase(in_path, candidate);
    if (found && IsRegularFile(in_path, *found)) archive = found;
  }
  return archive;
}

void EraseIncoming(const std::string& in_path, const std::string& name) {
  frame::CheckIo(platform::EraseFile(frame::JoinPath(in_path, name)));
}

// An unpacked diff with an archive goes (the archive brings it back); an
// applied one goes on a system without an own list, with its archive.
void CleanUpEntry(const Run& run, const std::string& name) {
  const std::string& in_path = run.settings.InPath;
  const std::optional<std::string> archive = FindArchive(in_path, name);
  if (!run.settings.MyOwn.empty() || !run.registry.IsAppliedDiff(name)) {
    if (archive) EraseIncoming(in_path, name);
    return;
  }
  EraseIncoming(in_path, name);
  if (archive) EraseIncoming(in_path, *archive);
}

void CleanUpIncoming(Run* run) {
  // Only regular files are erased: a directory, symlink or FIFO of such a
  // name was never a diff of this run, and is left for the operator to see.
  const std::string& in_path = run->settings.InPath;
  for (const std::string& name : platform::SearchDirectory(in_path, "QX*.*")) {
    if (diff::HasUnpackedDiffShape(name) && IsRegularFile(in_path, name)) {
      CleanUpEntry(*run, name);
    }
  }
  run->registry.Clear();
  log::RemoveLogSemaphores();
  RepackLists(run->settings, run->lists);
}

}  // namespace

void UpdateRun(const frame::Settings& settings) {
  log::LogLine(' ', "Aktualisiere Filelisten", log::Echo::kNo);
  frame::ScreenLine("Aktualisiere Filelisten ...");
  Run run{settings, {}, {}, UnpackIncoming(settings)};
  while (RunPass(&run)) {
  }
  if (settings.LogOneForEach) log::CloseListLog();
  ReportPendingDiffs(settings, run.registry);
  CleanUpIncoming(&run);
}

}  // namespace kob::update
