// Fuzz target: the KOB.CFG reader on any bytes.
//
// Rules held: LoadSettings reads a file exactly as ParseConfiguration,
// CheckSettings and DeriveDirectories read its text; every field is what the
// last line for its key says, by the reader's rules (lines end at CR, LF or
// CR LF, a byte order mark at the start is no part of the first line, a
// Ctrl-Z ends the text, 255 characters per line, ";" comments, keys
// from the first column in any case, one trailing "/" removed, flags switched
// on by any line that begins with them, every SENDER= line of six digits, a
// blank and a name of 1 to 12 characters without "/" pinning a list, every
// TRUST= line of six digits, a blank and a path naming a key file); the
// check names the first setting
// that is missing or wrong; and the derived directories split MYOWN and
// LOGNAME at their last "/".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/config.h"
#include "frame/config_check.h"
#include "frame/errors.h"
#include "fuzz_util.h"

namespace kob::fuzz {
namespace {

using frame::Settings;

std::vector<std::string> Lines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // an editor's byte order mark
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size() && text[i] != '\x1a'; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line.substr(0, 255));
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line.substr(0, 255));
  return lines;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

frame::PackerIndex PackerOf(const std::string& value) {
  static const std::string kLetters = "AJLZR";
  const std::size_t at = value.empty() ? std::string::npos : kLetters.find(Upper(value.substr(0, 1))[0]);
  return at == std::string::npos ? frame::kUnknownArchiver : static_cast<frame::PackerIndex>(at + 1);
}

// The settings a KOB.CFG text gives, line by line from the rules.
Settings ModelSettings(std::string_view text) {
  Settings s;
  const std::vector<std::pair<std::string, std::string*>> keys = {{"INPATH=", &s.InPath},
                                                                  {"LISTPATH=", &s.ListPath},
                                                                  {"LOGNAME=", &s.LogName},
                                                                  {"MYOWN=", &s.MyOwn},
                                                                  {"ADRESSE=", &s.Adresse},
                                                                  {"DIFFPATH=", &s.DiffPath},
                                                                  {"AFTERMAKE=", &s.AfterMake},
                                                                  {"OS2PACKERARC=", &s.PackerCmd[1]},
                                                                  {"OS2PACKERARJ=", &s.PackerCmd[2]},
                                                                  {"OS2PACKERLHA=", &s.PackerCmd[3]},
                                                                  {"OS2PACKERZIP=", &s.PackerCmd[4]},
                                                                  {"OS2PACKERRAR=", &s.PackerCmd[5]},
                                                                  {"OS2UNPACKERARC=", &s.UnpackerCmd[1]},
                                                                  {"OS2UNPACKERARJ=", &s.UnpackerCmd[2]},
                                                                  {"OS2UNPACKERLHA=", &s.UnpackerCmd[3]},
                                                                  {"OS2UNPACKERZIP=", &s.UnpackerCmd[4]},
                                                                  {"OS2UNPACKERRAR=", &s.UnpackerCmd[5]}};
  const std::vector<std::pair<std::string, bool*>> flags = {{"FILESBBS", &s.FilesBbs},
                                                            {"DEBUG", &s.Debug},
                                                            {"LOGSTYLE=ONEFOREACH", &s.LogOneForEach},
                                                            {"WRITEMSG", &s.WriteMsg},
                                                            {"KEEPUNPACKED", &s.KeepUnpacked}};
  for (std::string line : Lines(text)) {
    if (line.empty() || line[0] == ';') continue;
    if (line.back() == '/') line.pop_back();
    const std::string upper = Upper(line);
    for (const auto& [flag, field] : flags) {
      if (upper.starts_with(flag)) *field = true;
    }
    for (const auto& [key, field] : keys) {
      if (upper.starts_with(key)) *field = line.substr(key.size());
    }
    if (upper.starts_with("SENDER=")) {
      const std::string value = line.substr(7);
      const std::string name = value.size() > 7 ? value.substr(7) : "";
      if (value.size() > 7 && value[6] == ' ' && value.find_first_not_of("0123456789") == 6 &&
          name.size() <= 12 && name.find('/') == std::string::npos) {
        s.Senders.push_back({value.substr(0, 6), name});
      }
    }
    if (upper.starts_with("TRUST=")) {
      const std::string value = line.substr(6);
      if (value.size() > 7 && value[6] == ' ' && value.find_first_not_of("0123456789") == 6)
        s.Trusts.push_back({value.substr(0, 6), value.substr(7)});
    }
    if (upper.starts_with("PACKER=")) s.Packer = PackerOf(line.substr(7));
    if (upper.starts_with("PACKLISTS=")) s.PackLists = PackerOf(line.substr(10));
  }
  return s;
}

void RequireSame(const Settings& got, const Settings& want, const std::string& what) {
  const auto same = [&](const std::string& a, const std::string& b, const char* field) {
    if (a != b) Fail(what + ": " + field + " is \"" + a + "\", expected \"" + b + "\"");
  };
  same(got.InPath, want.InPath, "InPath");
  same(got.ListPath, want.ListPath, "ListPath");
  same(got.LogName, want.LogName, "LogName");
  same(got.MyOwn, want.MyOwn, "MyOwn");
  same(got.Adresse, want.Adresse, "Adresse");
  same(got.DiffPath, want.DiffPath, "DiffPath");
  same(got.AfterMake, want.AfterMake, "AfterMake");
  same(got.OwnListDir, want.OwnListDir, "OwnListDir");
  same(got.LogDir, want.LogDir, "LogDir");
  for (std::size_t i = 1; i <= frame::kArchiverCount; ++i) {
    same(got.PackerCmd[i], want.PackerCmd[i], "PackerCmd");
    same(got.UnpackerCmd[i], want.UnpackerCmd[i], "UnpackerCmd");
  }
  if (got.FilesBbs != want.FilesBbs || got.Debug != want.Debug || got.LogOneForEach != want.LogOneForEach ||
      got.WriteMsg != want.WriteMsg || got.KeepUnpacked != want.KeepUnpacked) {
    Fail(what + ": a flag differs");
  }
  if (got.Packer != want.Packer || got.PackLists != want.PackLists)
    Fail(what + ": an archiver choice differs");
  if (got.Senders != want.Senders) Fail(what + ": the SENDER= pins differ");
  if (got.Trusts != want.Trusts) Fail(what + ": the TRUST= key files differ");
}

// The number of the first check that fails, as it stands in its message.
std::string FailedCheck(const Settings& s) {
  if (s.LogName.empty()) return "(2)";
  if (s.InPath.empty()) return "(3)";
  if (s.ListPath.empty()) return "(4)";
  for (std::size_t i = 1; i <= frame::kArchiverCount; ++i) {
    if (s.UnpackerCmd[i].empty()) return "(5)";
  }
  if (s.Packer > frame::kArchiverCount) return "(6)";
  if (s.PackLists > frame::kArchiverCount) return "(6.2)";
  if (s.MyOwn.empty()) return "";
  if (s.DiffPath.empty()) return "(7)";
  if (s.Adresse.empty()) return "(8)";
  if (s.Adresse.size() != 6) return "(9)";
  if (s.Packer != 0 && s.PackerCmd[s.Packer].empty()) return "(10)";
  return "";
}

void CheckDerived(const Settings& before, const Settings& after) {
  const std::size_t own_slash = before.MyOwn.rfind('/');
  if (own_slash == std::string::npos) {
    Require(after.MyOwn == before.MyOwn && after.OwnListDir == before.ListPath, "MYOWN without a directory");
  } else {
    Require(
        after.MyOwn.find('/') == std::string::npos && after.OwnListDir + "/" + after.MyOwn == before.MyOwn,
        "MYOWN is not split at its last /");
  }
  const std::size_t log_slash = before.LogName.rfind('/');
  Require(after.LogName == before.LogName, "DeriveDirectories changed LOGNAME");
  Require(log_slash == std::string::npos ? after.LogDir.empty()
                                         : after.LogDir == before.LogName.substr(0, log_slash + 1),
          "LogDir is not LOGNAME up to its last /");
}

}  // namespace
}  // namespace kob::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kob::fuzz::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kob::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Settings parsed;
  kob::frame::ParseConfiguration(text, &parsed);
  const Settings model = ModelSettings(text);
  RequireSame(parsed, model, "ParseConfiguration");

  const std::string problem = kob::frame::CheckSettings(parsed);
  const std::string failed = FailedCheck(parsed);
  if (failed.empty() ? !problem.empty() : !problem.starts_with(failed + " ")) {
    Fail("CheckSettings said \"" + problem + "\", expected check " + failed);
  }
  Settings derived = parsed;
  kob::frame::DeriveDirectories(&derived);
  CheckDerived(parsed, derived);

  // The closer look of --check and of the unknown-key warnings: one warning
  // per line that sets nothing, each naming a key that exists.
  const std::vector<kob::frame::ConfigLine> unknown = kob::frame::UnknownLines(text);
  Require(kob::frame::UnknownKeyWarnings(text).size() == unknown.size(), "one warning per unknown line");
  for (const kob::frame::ConfigLine& line : unknown) {
    Require(kob::frame::KeyOfLine(line.text) == nullptr, "an unknown line sets a key");
    Require(kob::frame::KeyOfLine(kob::frame::NearestKey(line.text)) != nullptr, "the nearest key is no key");
  }
  (void)kob::frame::DoubtfulValues(text);

  // The whole reader, from a file: the same settings, derived only when the
  // checks pass.
  WriteBytes(ScratchDir() + "/KOB.CFG", text);
  Settings loaded;
  const std::string load_problem = kob::frame::LoadSettings(ScratchDir() + "/kob", &loaded);
  Require(load_problem == problem, "LoadSettings and CheckSettings disagree");
  Settings expected = problem.empty() ? derived : parsed;
  expected.ProgramDir = ScratchDir();
  RequireSame(loaded, expected, "LoadSettings");
  Require(loaded.ProgramDir == ScratchDir(), "ProgramDir is not the program's directory");
  return 0;
}
