#include "update/update_run.h"

#include <optional>
#include <string>
#include <vector>

#include "diff/diff_file.h"
#include "external/archiver.h"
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
#include "update/packed_lists.h"

namespace kob::update {
namespace {

struct Run {
  const frame::Settings& settings;
  DiffRegistry registry;
  ListNameTable lists;
};

// Why an entry of INPATH with a diff's name is not taken up; "" for a
// regular file. A directory or a FIFO cannot be read as a file (a FIFO
// would hang the run), and a symlink may lead out of INPATH.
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

void UnpackIncoming(const frame::Settings& settings) {
  for (frame::PackerIndex packer = 1; packer <= frame::kPackerCount; ++packer) {
    const std::string mask = std::string("QX*.") + frame::PackerLetters[packer] + "*";
    for (const std::string& name : platform::SearchDirectory(settings.InPath, mask)) {
      if (!diff::IsPackedDiffName(name)) continue;
      const std::string reason = NotAFileReason(frame::JoinPath(settings.InPath, name));
      if (!reason.empty()) {
        log::LogLine(' ', name + " wird nicht entpackt ! " + reason, log::Echo::kYes);
        continue;
      }
      const int result =
          external::RunArchiver(settings, name, "", settings.InPath, packer, external::Direction::kUnpack);
      if (frame::IoFailed(result)) {
        log::FatalError("(24) " + settings.UnpackerCmd[packer] + " lieferte Fehlercode #" +
                        frame::NumToStr(result));
      }
    }
  }
}

// A Name from another system is shown with its control characters as <hex>.
std::string VisibleName(const std::string& name) {
  std::string visible;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      visible.append("<").append(frame::HexByte(byte)).append(">");
    } else {
      visible += c;
    }
  }
  return visible;
}

std::string Version(std::uint16_t major, std::uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

// True when LISTPATH is the program directory and `list_name` is one of the
// program's own files there: a diff from elsewhere must not replace the
// configuration (and with it the commands it runs), the program or its state.
bool NamesOwnFile(const frame::Settings& settings, const std::string& list_name) {
  if (!platform::SameDirectory(settings.ListPath, settings.ProgramDir)) return false;
  const std::string upper = frame::UpperStr(list_name);
  for (const std::string& file : frame::ProgramFileNames(settings)) {
    if (upper == frame::UpperStr(file)) return true;
  }
  return false;
}

// The lines that reject a header, in the order they are logged; none for a
// usable header.
std::vector<std::string> HeaderProblems(const frame::Settings& settings, const std::string& name,
                                        const diff::DiffHeader& header, int read_result, std::size_t got) {
  const std::string not_a_diff = name + " ist kein Diff ! ";
  std::vector<std::string> problems;
  if (frame::IoFailed(read_result))
    problems.push_back(not_a_diff + "IOResult: " + frame::NumToStr(read_result));
  if (got < diff::kHeaderSize) {
    problems.push_back(not_a_diff + "Header-Size: Ist/Soll: " + std::to_string(got) + "/" +
                       std::to_string(diff::kHeaderSize));
  }
  if (!header.HasDiffId()) problems.push_back(not_a_diff + "Header-ID falsch !");
  if (!problems.empty()) return problems;
  if (header.DiffVersionMajor != diff::kDiffVersionMajor ||
      header.DiffVersionMinor != diff::kDiffVersionMinor) {
    problems.push_back(name + ": Falsche Version des Diffs ! Ist/Soll " +
                       Version(header.DiffVersionMajor, header.DiffVersionMinor) + "/" +
                       Version(diff::kDiffVersionMajor, diff::kDiffVersionMinor));
  } else if (!diff::IsPlainListName(header.Name) || NamesOwnFile(settings, header.Name)) {
    // The Name becomes a path in LISTPATH and a word in archiver commands.
    problems.push_back(not_a_diff + "Ungültiger Listenname: " + VisibleName(header.Name));
  }
  return problems;
}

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
  for (const std::string& problem : problems) log::LogLine(' ', problem, log::Echo::kYes);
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
    log::LogLine(' ', name + " ist kein Diff ! " + reason, log::Echo::kYes);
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
  UnpackIncoming(settings);
  Run run{settings, {}, {}};
  while (RunPass(&run)) {
  }
  if (settings.LogOneForEach) log::CloseListLog();
  ReportPendingDiffs(settings, run.registry);
  CleanUpIncoming(&run);
}

}  // namespace kob::update
