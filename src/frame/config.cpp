/*
 * Turns the text of KOB.CFG into Settings by way of one table, kKeys, whose rows tie a key's
 * spelling to the function that stores its value. LoadSettings leads the way: it reads the file,
 * has ParseConfiguration apply the setting lines in file order, runs the checks, and derives the
 * directories only when no check fails. Line splitting and key matching sit in SettingLines and
 * KeyOfLine, which the parser shares with UnknownLines, so that warnings number and match lines
 * exactly as the parser does.
 */
#include "frame/config.h"

#include <algorithm>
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
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Splits the text into lines as the original text files did, with the lone
// LF of Linux files as a line end too. An editor's byte order mark is no
// part of the first line.
std::vector<std::string_view> ConfigurationLines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // The cut comes before the splitting, so a Ctrl-Z ends the text in the middle of a line too, and
  // the part before it still counts.
  if (const auto end = text.find(kCtrlZ); end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    lines.push_back(line.substr(0, kMaxLine));
    start = end;
    // CR LF is passed over as one line end, while LF LF leaves an empty line between: "a", CR, LF,
    // "b" gives 2 lines, "a", LF, LF, "b" gives 3.
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

// Gives kUnknownArchiver instead of 0 for an empty value or a strange letter, because 0 means no
// archiver and would pass the range check in SettingsProblems.
PackerIndex ArchiverChoice(std::string_view value) {
  if (value.empty()) return kUnknownArchiver;
  const PackerIndex index = ArchiverOfLetter(value[0]);
  return index == 0 ? kUnknownArchiver : index;
}

template <bool Settings::*Field>
void SetFlag(Settings* s, std::string_view /*value*/) {
  s->*Field = true;
}

// An empty value is stored as well: a later "INPATH=" clears what an earlier line set.
template <std::string Settings::*Field>
void SetText(Settings* s, std::string_view value) {
  s->*Field = std::string(value);
}

template <PackerIndex Settings::*Field>
void SetArchiver(Settings* s, std::string_view value) {
  s->*Field = ArchiverChoice(value);
}

// Writes the field whatever the value, with a negative number becoming 0, the off value; a later
// line can therefore switch the key off again, unlike with SetPositive.
template <std::int32_t Settings::*Field>
void SetDays(Settings* s, std::string_view value) {
  s->*Field = std::max(0, StrToNum(value));
}

// A value that does not parse adds nothing and is not reported here; RepeatedKeyWarnings in
// config_check.cpp names such lines. Two lines for one list both stay in Senders.
void AddSender(Settings* s, std::string_view value) {
  if (std::optional<SenderPin> pin = SenderPinOf(value)) s->Senders.push_back(std::move(*pin));
}

void AddTrust(Settings* s, std::string_view value) {
  if (std::optional<TrustedKeyFile> trust = TrustedKeyFileOf(value)) s->Trusts.push_back(std::move(*trust));
}

std::optional<std::string> PinnedList(std::string_view value) {
  const std::optional<SenderPin> pin = SenderPinOf(value);
  return pin ? std::optional<std::string>(pin->list_name) : std::nullopt;
}

std::optional<std::string> TrustedSeries(std::string_view value) {
  const std::optional<TrustedKeyFile> trust = TrustedKeyFileOf(value);
  return trust ? std::optional<std::string>(trust->adresse) : std::nullopt;
}

constexpr std::size_t kAdresseDigits = 6;

// Six decimal digits and a blank begin `value`.
bool StartsWithSeries(std::string_view value) {
  // The length is tested first, which keeps value[6] and the six-character range in bounds.
  // "123456 " with nothing behind the blank passes, so the callers test the rest themselves.
  return value.size() > kAdresseDigits && value[kAdresseDigits] == ' ' &&
         std::all_of(value.begin(), value.begin() + kAdresseDigits,
                     [](char c) { return c >= '0' && c <= '9'; });
}

// A value that is no number above 0 leaves the default.
template <std::int32_t Settings::*Field>
void SetPositive(Settings* s, std::string_view value) {
  // The field keeps whatever it held, which after an earlier good line is that line's number:
  // UNPACKLIMIT=500 followed by UNPACKLIMIT=0 leaves 500.
  if (const std::int32_t number = StrToNum(value); number > 0) s->*Field = number;
}

template <PackerIndex I>
void SetPackerCmd(Settings* s, std::string_view value) {
  s->PackerCmd[I] = std::string(value);
}

template <PackerIndex I>
void SetUnpackerCmd(Settings* s, std::string_view value) {
  s->UnpackerCmd[I] = std::string(value);
}

// The template keys are PlatformTag + "PACKER" or "UNPACKER" + the
// archiver's name + "=".
constexpr ConfigKey kKeys[] = {
    {"INPATH=", KeyKind::kText, SetText<&Settings::InPath>},
    {"LISTPATH=", KeyKind::kText, SetText<&Settings::ListPath>},
    {"LOGNAME=", KeyKind::kText, SetText<&Settings::LogName>},
    {"MYOWN=", KeyKind::kText, SetText<&Settings::MyOwn>},
    {"ADRESSE=", KeyKind::kText, SetText<&Settings::Adresse>},
    {"DIFFPATH=", KeyKind::kText, SetText<&Settings::DiffPath>},
    {"AFTERMAKE=", KeyKind::kText, SetText<&Settings::AfterMake>},
    {"SIGNKEY=", KeyKind::kText, SetText<&Settings::SignKey>},
    {"FILESBBS", KeyKind::kFlag, SetFlag<&Settings::FilesBbs>},
    {"DEBUG", KeyKind::kFlag, SetFlag<&Settings::Debug>},
    {"LOGSTYLE=ONEFOREACH", KeyKind::kFlag, SetFlag<&Settings::LogOneForEach>},
    {"DIFFSTYLE=SMALLEST", KeyKind::kFlag, SetFlag<&Settings::DiffSmallest>},
    {"WRITEMSG", KeyKind::kFlag, SetFlag<&Settings::WriteMsg>},
    {"KEEPUNPACKED", KeyKind::kFlag, SetFlag<&Settings::KeepUnpacked>},
    {"PACKER=", KeyKind::kArchiver, SetArchiver<&Settings::Packer>},
    {"PACKLISTS=", KeyKind::kArchiver, SetArchiver<&Settings::PackLists>},
    {"COMPLETEEVERY=", KeyKind::kNumber, SetDays<&Settings::CompleteEvery>, "Tagen"},
    {"UNPACKLIMIT=", KeyKind::kNumber, SetPositive<&Settings::UnpackLimit>, "MB", "1024"},
    {"WAITDAYS=", KeyKind::kNumber, SetPositive<&Settings::WaitDays>, "Tagen", "3"},
    {"KEEPDAYS=", KeyKind::kNumber, SetDays<&Settings::KeepDays>, "Tagen"},
    {"SENDER=", KeyKind::kRepeated, AddSender, nullptr, nullptr, PinnedList,
     "SENDER=<ADRESSE, 6 Ziffern> <Listenname, höchstens 12 Zeichen>"},
    {"TRUST=", KeyKind::kRepeated, AddTrust, nullptr, nullptr, TrustedSeries,
     "TRUST=<ADRESSE, 6 Ziffern> <Datei mit dem öffentlichen Schlüssel>"},
    {"OS2PACKERARC=", KeyKind::kText, SetPackerCmd<1>},
    {"OS2PACKERARJ=", KeyKind::kText, SetPackerCmd<2>},
    {"OS2PACKERLHA=", KeyKind::kText, SetPackerCmd<3>},
    {"OS2PACKERZIP=", KeyKind::kText, SetPackerCmd<4>},
    {"OS2PACKERRAR=", KeyKind::kText, SetPackerCmd<5>},
    {"OS2UNPACKERARC=", KeyKind::kText, SetUnpackerCmd<1>},
    {"OS2UNPACKERARJ=", KeyKind::kText, SetUnpackerCmd<2>},
    {"OS2UNPACKERLHA=", KeyKind::kText, SetUnpackerCmd<3>},
    {"OS2UNPACKERZIP=", KeyKind::kText, SetUnpackerCmd<4>},
    {"OS2UNPACKERRAR=", KeyKind::kText, SetUnpackerCmd<5>},
};

// Reads until a read brings less than a full buffer: 10000 bytes come as 4096, 4096 and 1808. A
// file of exactly 4096 bytes takes a second read that brings 0.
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

std::optional<SenderPin> SenderPinOf(std::string_view value) {
  constexpr std::size_t kLongestName = 12;  // a diff header's Name
  if (!StartsWithSeries(value)) return std::nullopt;
  const std::string_view list_name = value.substr(kAdresseDigits + 1);
  if (list_name.empty() || list_name.size() > kLongestName || list_name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return SenderPin{std::string(value.substr(0, kAdresseDigits)), std::string(list_name)};
}

std::optional<TrustedKeyFile> TrustedKeyFileOf(std::string_view value) {
  if (!StartsWithSeries(value) || value.size() == kAdresseDigits + 1) return std::nullopt;
  return TrustedKeyFile{std::string(value.substr(0, kAdresseDigits)),
                        std::string(value.substr(kAdresseDigits + 1))};
}

std::span<const ConfigKey> ConfigKeys() { return kKeys; }

std::vector<ConfigLine> SettingLines(std::string_view text) {
  std::vector<ConfigLine> lines;
  int number = 0;
  for (std::string_view line : ConfigurationLines(text)) {
    // Counted before the skip, so comments and empty lines keep their numbers and a warning points
    // at the line an editor shows.
    ++number;
    if (line.empty() || line[0] == ';') continue;
    // Only one slash goes: "INPATH=/in//" keeps "/in/". A line that is just "/" leaves an empty
    // text, which is still added and matches no key.
    if (line.back() == '/') line.remove_suffix(1);
    lines.push_back({number, std::string(line)});
  }
  return lines;
}

// Only the copy for comparing is upper-cased. The test is for a beginning, so "DEBUG=0" finds
// DEBUG; the first hit is enough because no key begins with another one.
const ConfigKey* KeyOfLine(std::string_view line) {
  const std::string upper = UpperStr(line);
  for (const ConfigKey& key : kKeys) {
    if (upper.starts_with(key.key)) return &key;
  }
  return nullptr;
}

std::vector<ConfigLine> UnknownLines(std::string_view text) {
  std::vector<ConfigLine> unknown;
  for (ConfigLine& line : SettingLines(text)) {
    if (KeyOfLine(line.text) == nullptr) unknown.push_back(std::move(line));
  }
  return unknown;
}

std::string ProgramDirOf(const std::string& program_path) {
  const std::size_t slash = program_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return program_path.substr(0, slash);
}

std::string ConfigurationPath(const std::string& program_path) {
  return JoinPath(ProgramDirOf(program_path), kConfigFileName);
}

void ParseConfiguration(std::string_view text, Settings* settings) {
  for (const ConfigLine& line : SettingLines(text)) {
    if (const ConfigKey* key = KeyOfLine(line.text)) {
      // The value is cut from the original line, not the upper-cased one, so "inpath=/In" stores
      // "/In".
      key->apply(settings, std::string_view(line.text).substr(std::string_view(key->key).size()));
    }
  }
}

// Pushes its messages in the order of their numbers, since CheckSettings returns the first as the
// fatal one. Without MYOWN the checks (7) to (10) do not apply.
std::vector<std::string> SettingsProblems(const Settings& s) {
  std::vector<std::string> problems;
  if (s.LogName.empty()) problems.emplace_back("(2) Angabe über LOGNAME fehlt !");
  if (s.InPath.empty()) problems.emplace_back("(3) Angabe über INPATH fehlt !");
  if (s.ListPath.empty()) problems.emplace_back("(4) Angabe über LISTPATH fehlt !");
  for (PackerIndex i = 1; i <= kArchiverCount; ++i) {
    if (s.UnpackerCmd[i].empty()) {
      problems.push_back(std::string("(5) Angabe über ") + PlatformTag + "UnPacker" + PackerNames[i] +
                         " fehlt !");
    }
  }
  if (s.Packer > kArchiverCount) problems.emplace_back("(6) Ungültige Packer-Angabe !");
  if (s.PackLists > kArchiverCount) problems.emplace_back("(6.2) Ungültige PackLists-Angabe !");
  if (s.MyOwn.empty()) return problems;
  if (s.DiffPath.empty()) problems.emplace_back("(7) Kein DIFFPATH definiert !");
  if (s.Adresse.empty()) {
    problems.emplace_back("(8) Angabe über ADRESSE fehlt !");
  } else if (s.Adresse.size() != 6) {
    problems.emplace_back("(9) ADRESSE muß 6-stellig sein !");
  }
  // PackerCmd ends at index 5, so kUnknownArchiver, 6, has to be kept from indexing it; (6) has
  // reported it already.
  if (s.Packer != 0 && s.Packer <= kArchiverCount && s.PackerCmd[s.Packer].empty()) {
    problems.push_back(std::string("(10) Angabe über ") + PlatformTag + "Packer" + PackerNames[s.Packer] +
                       " fehlt !");
  }
  return problems;
}

std::string CheckSettings(const Settings& s) {
  const std::vector<std::string> problems = SettingsProblems(s);
  return problems.empty() ? "" : problems.front();
}

// Splits MyOwn in place: "/own/MY.LST" leaves "/own" in OwnListDir and "MY.LST" in MyOwn. A second
// call would find no slash and set OwnListDir to ListPath, so it may run only once on the same
// Settings.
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

std::string LoadSettings(const std::string& program_path, Settings* settings, std::string* text) {
  *settings = Settings{};
  settings->ProgramDir = ProgramDirOf(program_path);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which takes the whole path as the
  // name.
  settings->ProgramName = program_path.substr(program_path.rfind('/') + 1);
  platform::File file;
  if (IoFailed(
          platform::File::OpenExisting(ConfigurationPath(program_path), platform::OpenMode::kRead, &file))) {
    return kConfigurationMissing;
  }
  const std::string content = ReadWholeFile(&file);
  CheckIo(file.Close());
  ParseConfiguration(content, settings);
  if (text != nullptr) *text = content;
  std::string problem = CheckSettings(*settings);
  // After a failed check OwnListDir and LogDir stay empty and MyOwn is as written.
  if (problem.empty()) DeriveDirectories(settings);
  return problem;
}

}  // namespace kob::frame
