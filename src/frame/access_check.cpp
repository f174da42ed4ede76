#include "frame/access_check.h"

#include "frame/program_files.h"
#include "frame/text.h"
#include "platform/access.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"

namespace kob::frame {
namespace {

// A file a run opens, how, and where it comes from: "aus LOGNAME" (a key
// that names it), "in LISTPATH" (a directory that holds it), or nothing (a
// file of the instance directory, which its path shows).
struct RunFile {
  std::string path;
  platform::OpenMode mode;
  std::string source;
};

std::string Reason(const std::string& path) {
  const std::optional<platform::Ownership> owner = platform::OwnershipOf(path);
  if (!owner) return "nicht zu untersuchen";
  if (!owner->regular) return "keine normale Datei";
  return "Besitzer " + owner->user + ":" + owner->group + ", " + PermissionText(owner->permissions);
}

std::string Problem(const RunFile& file) {
  return "Datei \"" + file.path + "\"" + (file.source.empty() ? "" : " " + file.source) + " ist nicht " +
         (file.mode == platform::OpenMode::kRead ? "lesbar" : "beschreibbar") + " (" + Reason(file.path) +
         ") !";
}

// Each list log or marker in LogDir (which ends with its "/", or is empty
// for the current directory), named as the run names it.
void AddListLogs(const Settings& s, const std::string& mask, std::vector<RunFile>* files) {
  for (const std::string& name : platform::SearchDirectory(s.LogDir, mask)) {
    files->push_back({s.LogDir + name, platform::OpenMode::kWrite, "aus LOGSTYLE=ONEFOREACH"});
  }
}

std::vector<RunFile> RunFiles(const Settings& s) {
  using platform::OpenMode;
  std::vector<RunFile> files = {
      {s.LogName, OpenMode::kWrite, "aus LOGNAME"},
      {JoinPath(s.ProgramDir, kMessageFileName), OpenMode::kWrite, ""},
      {JoinPath(s.ProgramDir, kLockFileName), OpenMode::kRead, ""},
  };
  if (s.LogOneForEach) {
    AddListLogs(s, std::string(kSeriesLetters) + "*" + kListLogExtension, &files);
    AddListLogs(s, std::string(kSeriesLetters) + "*" + kListLogMarkerExtension, &files);
  }
  for (const std::string& name : platform::SearchDirectory(s.ListPath, "*")) {
    const std::string path = JoinPath(s.ListPath, name);
    if (platform::IsRegularFile(path)) {
      files.push_back({path, OpenMode::kRead, "in LISTPATH"});
    }
  }
  if (!s.MyOwn.empty()) {
    files.push_back({JoinPath(s.OwnListDir, s.MyOwn), OpenMode::kRead, "aus MYOWN"});
    for (const std::string& name :
         {KeptName(s.MyOwn), std::string(kStateFileName), std::string(kCompleteDayFileName)}) {
      files.push_back({JoinPath(s.ProgramDir, name), OpenMode::kRead, ""});
    }
    if (s.FilesBbs) files.push_back({JoinPath(s.DiffPath, "FILES.BBS"), OpenMode::kWrite, "in DIFFPATH"});
  }
  return files;
}

}  // namespace

std::vector<std::string> AccessProblems(const Settings& settings) {
  std::vector<std::string> problems;
  for (const RunFile& file : RunFiles(settings)) {
    if (file.path.empty()) continue;
    const int rc = platform::MayOpen(file.path, file.mode);
    if (rc != platform::kOk && !platform::IsNotFound(rc)) problems.push_back(Problem(file));
  }
  return problems;
}

std::string PermissionText(unsigned permissions) {
  std::string text = "rwxrwxrwx";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((permissions & (0400u >> i)) == 0) text[i] = '-';
  }
  return text;
}

}  // namespace kob::frame
