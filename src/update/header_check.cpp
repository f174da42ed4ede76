#include "update/header_check.h"

#include "frame/archivers.h"
#include "frame/config.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "platform/file.h"
#include "update/list_archive.h"

namespace kob::update {
namespace {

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

// True when MYOWN lies in LISTPATH and `list_name` is its file: a diff from
// elsewhere must not replace the list that this system sends to everybody.
bool NamesOwnList(const frame::Settings& settings, const std::string& list_name) {
  return !settings.MyOwn.empty() && frame::UpperStr(list_name) == frame::UpperStr(settings.MyOwn) &&
         platform::SameDirectory(settings.OwnListDir, settings.ListPath);
}

// True when lists are kept packed and `list_name` has the name of a list's
// archive (list_archive.h IsListArchiveName). Such a list would be
// unpacked from and packed into another list's archive.
bool NamesListArchive(const frame::Settings& settings, const std::string& list_name) {
  return settings.PackLists != 0 && IsListArchiveName(list_name, settings.PackLists);
}

// The problems of a usable header's Name: its length byte, then the name.
void AddNameProblems(const frame::Settings& settings, const std::string& not_a_diff,
                     const diff::DiffHeader& header, std::vector<std::string>* problems) {
  if (header.NameLength > diff::kNameCapacity) {
    problems->push_back(not_a_diff + "Namenslänge Ist/Höchstens: " + std::to_string(header.NameLength) + "/" +
                        std::to_string(diff::kNameCapacity));
  } else if (!diff::IsPlainListName(header.Name) || NamesOwnFile(settings, header.Name) ||
             NamesOwnList(settings, header.Name) || NamesListArchive(settings, header.Name)) {
    // The Name becomes a path in LISTPATH and a word in archiver commands.
    problems->push_back(not_a_diff + "Ungültiger Listenname: " + frame::VisibleName(header.Name));
  }
}

// The problems of a usable header's times.
void AddTimeProblems(const std::string& not_a_diff, const diff::DiffHeader& header,
                     std::vector<std::string>* problems) {
  const bool real_n_time = platform::IsRealDateTime(header.NTime);
  if (!real_n_time) problems->push_back(not_a_diff + "NTime ist kein Datum: " + DateTimeText(header.NTime));
  if (header.IsComplete()) return;
  if (!platform::IsRealDateTime(header.OTime)) {
    problems->push_back(not_a_diff + "OTime ist kein Datum: " + DateTimeText(header.OTime));
  } else if (real_n_time && header.NTime <= header.OTime) {
    problems->push_back(not_a_diff + "NTime " + DateTimeText(header.NTime) + " liegt nicht nach OTime " +
                        DateTimeText(header.OTime));
  }
}

}  // namespace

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
  } else {
    AddNameProblems(settings, not_a_diff, header, &problems);
    AddTimeProblems(not_a_diff, header, &problems);
  }
  return problems;
}

HeaderReading ReadHeaderOf(const frame::Settings& settings, platform::File* file, const std::string& name) {
  HeaderReading reading;
  diff::HeaderBytes bytes{};
  std::size_t got = 0;
  reading.read_result = file->Read(bytes.data(), bytes.size(), &got);
  if (frame::IoFailed(reading.read_result)) got = 0;
  reading.header = diff::DecodeHeader(bytes);
  reading.problems = HeaderProblems(settings, name, reading.header, reading.read_result, got);
  return reading;
}

platform::PackedTime LatestAcceptedTime() { return platform::PackedLocalTimeFromNow(kSecondsAheadAllowed); }

bool IsDatedAhead(const diff::DiffHeader& header, platform::PackedTime latest) {
  return header.NTime > latest;
}

std::string DatedAheadText(const std::string& name, const diff::DiffHeader& header) {
  return name + ": NTime " + DateTimeText(header.NTime) +
         " liegt mehr als 48 Stunden in der Zukunft ! Diff bleibt liegen, bis seine Zeit gekommen ist.";
}

std::string PlatformName(std::uint16_t platform) {
  if (platform == diff::kPlatformDos) return "DOS";
  if (platform == diff::kPlatformOs2) return "OS/2";
  return "?";
}

std::vector<std::string> DebugHeaderLines(const diff::DiffHeader& header, OldTimeLine old_time) {
  std::vector<std::string> lines = {
      "D  ID:           " + header.ID,
      "D  DiffVersion:  " + Version(header.DiffVersionMajor, header.DiffVersionMinor),
      "D  Name:         " + header.Name,
  };
  if (old_time == OldTimeLine::kShow) lines.push_back("D  OTime:        " + DateTimeText(header.OTime));
  lines.push_back("D  NTime:        " + DateTimeText(header.NTime));
  lines.push_back("D  NSize:        " + frame::NumToStr(header.NSize));
  lines.push_back("D  Erstellt mit: KOB V" + Version(header.ProgVersionMajor, header.ProgVersionMinor) +
                  " für " + PlatformName(header.Platform));
  return lines;
}

std::string DateTimeText(platform::PackedTime time) {
  const platform::DateTime t = platform::UnpackDateTime(time);
  return frame::DateText(t) + " " + frame::TimeText(t);
}

}  // namespace kob::update
