#include "frame/config.h"

#include <vector>

#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "frame/version.h"
#include "platform/file.h"

namespace kob::frame {
namespace {

constexpr std::size_t kMaxLine = 255;
constexpr char kCtrlZ = 26;

// Splits the text into lines as the original text files did, with the lone
// LF of Linux files as a line end too.
std::vector<std::string_view> ConfigurationLines(std::string_view text) {
  if (const auto end = text.find(kCtrlZ); end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    lines.push_back(line.substr(0, kMaxLine));
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void KeyValue(std::string_view upper_line, std::string_view line, std::string_view key, std::string* target) {
  if (StartsWith(upper_line, key)) *target = std::string(line.substr(key.size()));
}

PackerIndex PackerChoice(std::string_view value) {
  if (value.empty()) return kUnknownPacker;
  const PackerIndex index = PackerOfLetter(value[0]);
  return index == 0 ? kUnknownPacker : index;
}

void ParseLine(std::string_view line, Settings* s) {
  if (line.empty() || line[0] == ';') return;
  if (line.back() == '/') line.remove_suffix(1);
  const std::string upper = UpperStr(line);

  if (StartsWith(upper, "FILESBBS")) s->FilesBbs = true;
  if (StartsWith(upper, "DEBUG")) s->Debug = true;
  if (StartsWith(upper, "LOGSTYLE=ONEFOREACH")) s->LogOneForEach = true;
  if (StartsWith(upper, "WRITEMSG")) s->WriteMsg = true;
  if (StartsWith(upper, "KEEPUNPACKED")) s->KeepUnpacked = true;

  KeyValue(upper, line, "INPATH=", &s->InPath);
  KeyValue(upper, line, "LISTPATH=", &s->ListPath);
  KeyValue(upper, line, "LOGNAME=", &s->LogName);
  KeyValue(upper, line, "MYOWN=", &s->MyOwn);
  KeyValue(upper, line, "ADRESSE=", &s->Adresse);
  KeyValue(upper, line, "DIFFPATH=", &s->DiffPath);
  KeyValue(upper, line, "AFTERMAKE=", &s->AfterMake);

  if (StartsWith(upper, "PACKER=")) s->Packer = PackerChoice(line.substr(7));
  if (StartsWith(upper, "PACKLISTS=")) s->PackLists = PackerChoice(line.substr(10));

  for (PackerIndex i = 1; i <= kPackerCount; ++i) {
    KeyValue(upper, line, std::string("OS2PACKER") + PackerNames[i] + "=", &s->PackerCmd[i]);
  }
  for (PackerIndex i = 1; i <= kPackerCount; ++i) {
    KeyValue(upper, line, std::string("OS2UNPACKER") + PackerNames[i] + "=", &s->UnpackerCmd[i]);
  }
}

std::string ReadWholeFile(platform::File* file) {
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  do {
    CheckIo(file->Read(buffer, sizeof buffer, &got));
    text.append(buffer, got);
  } while (got == sizeof buffer);
  return text;
}

}  // namespace

std::string ProgramDirOf(const std::string& program_path) {
  const std::size_t slash = program_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return program_path.substr(0, slash);
}

void ParseConfiguration(std::string_view text, Settings* settings) {
  for (std::string_view line : ConfigurationLines(text)) ParseLine(line, settings);
}

std::string CheckSettings(const Settings& s) {
  if (s.LogName.empty()) return "(2) Angabe über LOGNAME fehlt !";
  if (s.InPath.empty()) return "(3) Angabe über INPATH fehlt !";
  if (s.ListPath.empty()) return "(4) Angabe über LISTPATH fehlt !";
  for (PackerIndex i = 1; i <= kPackerCount; ++i) {
    if (s.UnpackerCmd[i].empty()) {
      return std::string("(5) Angabe über ") + PlatformTag + "UnPacker" + PackerNames[i] + " fehlt !";
    }
  }
  if (s.Packer > kPackerCount) return "(6) Ungültige Packer-Angabe !";
  if (s.PackLists > kPackerCount) return "(6.2) Ungültige PackLists-Angabe !";
  if (s.MyOwn.empty()) return "";
  if (s.DiffPath.empty()) return "(7) Kein DIFFPATH definiert !";
  if (s.Adresse.empty()) return "(8) Angabe über ADRESSE fehlt !";
  if (s.Adresse.size() != 6) return "(9) ADRESSE muß 6-stellig sein !";
  if (s.Packer != 0 && s.PackerCmd[s.Packer].empty()) {
    return std::string("(10) Angabe über ") + PlatformTag + "Packer" + PackerNames[s.Packer] + " fehlt !";
  }
  return "";
}

void DeriveDirectories(Settings* s) {
  if (const std::size_t slash = s->MyOwn.rfind('/'); slash == std::string::npos) {
    s->OwnListDir = s->ListPath;
  } else {
    s->OwnListDir = s->MyOwn.substr(0, slash);
    s->MyOwn = s->MyOwn.substr(slash + 1);
  }
  const std::size_t slash = s->LogName.rfind('/');
  s->LogDir = slash == std::string::npos ? "" : s->LogName.substr(0, slash + 1);
}

std::string LoadSettings(const std::string& program_path, Settings* settings) {
  *settings = Settings{};
  settings->ProgramDir = ProgramDirOf(program_path);
  settings->ProgramName = program_path.substr(program_path.rfind('/') + 1);
  platform::File file;
  if (IoFailed(platform::File::OpenExisting(JoinPath(settings->ProgramDir, kConfigFileName),
                                            platform::OpenMode::kRead, &file))) {
    return "(1) Konfigurationsdatei KOB.CFG fehlt !";
  }
  ParseConfiguration(ReadWholeFile(&file), settings);
  CheckIo(file.Close());
  std::string problem = CheckSettings(*settings);
  if (problem.empty()) DeriveDirectories(settings);
  return problem;
}

}  // namespace kob::frame
