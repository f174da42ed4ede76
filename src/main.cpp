// kob: keeps BBS file lists in step between systems by sending only their
// changes. `kob MAKE [days]` makes a diff of the own list; `kob` applies the
// incoming diffs to the local lists; `kob --check` and `kob --status` look
// at an instance without changing it; `kob --keygen DIR` writes a key pair
// for signing the diffs.
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame/command_line.h"
#include "frame/config.h"
#include "frame/config_check.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/version.h"
#include "log/attention.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "log/message_file.h"
#include "make/make_run.h"
#include "make/signing.h"
#include "platform/console.h"
#include "platform/directory.h"
#include "platform/error_number.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "sign/key_pair.h"
#include "update/header_check.h"
#include "update/list_directory.h"
#include "update/site_status.h"
#include "update/trusted_keys.h"
#include "update/update_run.h"

namespace {

using namespace kob;

// Stops the run with (1): the path looked at, and, when no -C named the
// instance (a bare `kob` from PATH looks in /usr/bin), how to name one.
[[noreturn]] void StopAtMissingConfiguration(const std::string& program_path, bool instance_given) {
  std::vector<std::string> details = {"Gesucht: \"" + frame::ConfigurationPath(program_path) + "\""};
  if (!instance_given) details.emplace_back(frame::kInstanceHint);
  log::FatalError(frame::kConfigurationMissing, platform::kOk, details);
}

// Reads KOB.CFG and shows what it warns about on standard error, at every
// run, where cron mails it (a mistyped key makes a sender send nothing); a
// KOB.CFG that fails its checks stops the run.
std::string LoadConfiguration(const std::string& program_path, bool instance_given, frame::Settings* settings,
                              std::vector<std::string>* warnings) {
  std::string text;
  const std::string problem = frame::LoadSettings(program_path, settings, &text);
  *warnings = frame::UnknownKeyWarnings(text);
  for (std::string& doubt : frame::DoubtfulValues(text)) warnings->push_back(std::move(doubt));
  for (const std::string& warning : *warnings) frame::ScreenErrorLine(warning);
  if (problem == frame::kConfigurationMissing) StopAtMissingConfiguration(program_path, instance_given);
  if (!problem.empty()) log::FatalError(problem);
  return text;
}

void StopAtMissingDirectories(const frame::Settings& settings) {
  for (const std::string& problem : frame::DirectoryProblems(settings)) log::FatalError(problem);
}

// What weakens the checks of incoming diffs: directories where an arriving
// file could replace a list.
void WarnAboutWeakSafeguards(const frame::Settings& settings) {
  for (const std::string& warning : frame::OverlapWarnings(settings)) {
    log::LogLine('?', warning, log::Echo::kError);
  }
}

// The keys of TRUST=, read once, so that the update checks with the keys
// that were warned about; a key that cannot be used is warned about at
// every run, as the lines of KOB.CFG are.
update::TrustedKeys LoadTrustedKeys(const frame::Settings& settings) {
  update::TrustedKeys trusted = update::TrustedKeys::Load(settings);
  for (const std::string& problem : trusted.Problems()) log::LogLine('?', problem, log::Echo::kError);
  return trusted;
}

void ReadConfiguration(const std::string& program_path, bool instance_given, frame::Settings* settings) {
  std::vector<std::string> warnings;
  LoadConfiguration(program_path, instance_given, settings, &warnings);
  if (const std::string problem = frame::LogDirectoryProblem(*settings); !problem.empty()) {
    log::FatalError(problem);
  }
  log::OpenMainLog();
  if (settings->Debug) log::LogLine(' ', "Debug-Mode", log::Echo::kNo);
  for (const std::string& warning : warnings) log::LogLine('?', warning, log::Echo::kNo);
  StopAtMissingDirectories(*settings);
  WarnAboutWeakSafeguards(*settings);
}

// The MAKE run or the update run, as the mode word and MYOWN choose; the
// exit code of a run that got to its end. Without MYOWN, MAKE runs the
// update, as scripts may rely on, and says so.
int RunMode(const frame::Settings& settings, const frame::CommandLine& command_line) {
  const bool make_word = frame::UpperStr(command_line.mode_word) == "MAKE";
  const bool make = make_word && !settings.MyOwn.empty();
  if (make_word && !make) {
    log::LogLine(' ', "MAKE ohne MYOWN in KOB.CFG: es läuft das Update", log::Echo::kYes);
  }
  const update::TrustedKeys trusted = LoadTrustedKeys(settings);
  log::StartAttention(make ? log::RunKind::kMake : log::RunKind::kUpdate);
  if (make) {
    make::MakeRun(settings, command_line.interval);
  } else {
    update::UpdateRun(settings, trusted);
  }
  return log::FinishAttention() ? frame::kAttentionExitCode : 0;
}

// Keeps a second run off this program directory until this one has ended.
platform::RunLock LockProgramDir(const frame::Settings& settings) {
  const std::string path = frame::JoinPath(settings.ProgramDir, frame::kLockFileName);
  platform::RunLock lock;
  // An error from TryLock means that the lock file could not be made. A lock held by another run
  // is no error: rc is then good and held() is false, which the next check reports.
  if (const int rc = platform::RunLock::TryLock(path, &lock); frame::IoFailed(rc)) {
    log::FatalError("Kann Sperrdatei " + path + " nicht anlegen !", rc);
  }
  if (!lock.held()) log::FatalError("KOB läuft bereits, Sperrdatei " + path + " ist belegt !");
  return lock;
}

// With -C the instance directory becomes the current directory, so that
// KOB.CFG is read there and relative paths start there. Returns the path of
// the program as it stands in its instance directory.
std::string EnterInstance(const std::string& program_path, const std::string& instance_dir,
                          frame::Settings* settings) {
  if (instance_dir.empty()) return program_path;
  if (const int rc = platform::ChangeDirectory(instance_dir); frame::IoFailed(rc)) {
    // The directory is looked at only after the change has failed, to tell one that is missing
    // from one that exists but cannot be entered.
    log::FatalError(platform::DirectoryExists(instance_dir)
                        ? "Kann nicht in das Verzeichnis \"" + instance_dir + "\" aus -C wechseln !"
                        : "Verzeichnis \"" + instance_dir + "\" aus -C existiert nicht !",
                    rc);
  }
  std::string here;
  frame::CheckIo(platform::CurrentDirectory(&here));
  // The root becomes an empty string because a slash is put behind ProgramDir below: in "/" the
  // result is "/kob", not "//kob".
  settings->ProgramDir = here == "/" ? "" : here;
  const std::size_t slash = program_path.rfind('/');
  // Only the file name of the program is kept. With "/opt/bin/kob" started for the instance
  // "/srv/a" this gives "/srv/a/kob", so the configuration is looked for in the instance.
  return settings->ProgramDir + "/" +
         (slash == std::string::npos ? program_path : program_path.substr(slash + 1));
}

// --check: every problem that can be seen without running; 1 when any.
int CheckInstance(const std::string& program_path, frame::Settings* settings) {
  std::string text;
  const std::string problem = frame::LoadSettings(program_path, settings, &text);
  frame::ScreenLine("Prüfe " + frame::ConfigurationPath(program_path));
  std::vector<std::string> problems;
  if (problem == frame::kConfigurationMissing) {
    problems = {problem + " Gesucht: \"" + frame::ConfigurationPath(program_path) + "\""};
  } else {
    if (!problem.empty()) frame::DeriveDirectories(settings);
    problems = frame::InstanceProblems(*settings, text);
    for (std::string& line : update::ListDirectoryProblems(*settings, update::LatestAcceptedTime()))
      problems.push_back(std::move(line));
    if (std::string key = make::SignKeyProblem(*settings); !key.empty()) problems.push_back(std::move(key));
    for (std::string& key : update::TrustedKeys::Load(*settings).Problems())
      problems.push_back(std::move(key));
  }
  for (const std::string& line : problems) frame::ScreenLine(line);
  if (problems.empty()) {
    frame::ScreenLine("Keine Probleme gefunden.");
  } else {
    frame::ScreenLine(std::to_string(problems.size()) + (problems.size() == 1 ? " Problem" : " Probleme") +
                      " gefunden.");
  }
  return problems.empty() ? 0 : frame::kFailureExitCode;
}

// --status: the lists and the waiting diffs; a TRUST= key that cannot be
// used is warned about as the update run does.
void ShowStatus(const std::string& program_path, bool instance_given, frame::Settings* settings) {
  std::vector<std::string> warnings;
  LoadConfiguration(program_path, instance_given, settings, &warnings);
  StopAtMissingDirectories(*settings);
  for (const std::string& problem : update::TrustedKeys::Load(*settings).Problems())
    frame::ScreenErrorLine(problem);
  for (const std::string& line : update::SiteStatusLines(*settings)) frame::ScreenLine(line);
}

// `path` as the caller means it: from the caller's directory, made absolute
// so that it still holds after -C.
std::string FromCallersDirectory(const std::string& path) {
  if (path.starts_with("/")) return path;
  std::string here;
  frame::CheckIo(platform::CurrentDirectory(&here));
  return frame::JoinPath(here == "/" ? "" : here, path);
}

// --keygen: a key pair in `key_dir` and the TRUST line for the receivers,
// with the instance's ADRESSE where its KOB.CFG has one.
void GenerateKeys(const std::string& program_path, const std::string& key_dir, frame::Settings* settings) {
  (void)frame::LoadSettings(program_path, settings);  // a KOB.CFG is not needed
  sign::KeyPairFiles files;
  if (const std::string problem = sign::WriteKeyPair(key_dir, &files); !problem.empty())
    log::FatalError(problem);
  for (const std::string& line : sign::KeyPairLines(files, settings->Adresse)) frame::ScreenLine(line);
}

int RunProgram(const std::string& program_path, const frame::CommandLine& command_line) {
  frame::Settings settings;
  settings.ProgramDir = frame::ProgramDirOf(program_path);
  log::UseSettings(settings);
  // --keygen writes its keys, and nothing of the instance.
  const bool look_only = command_line.action == frame::Action::kCheck ||
                         command_line.action == frame::Action::kStatus ||
                         command_line.action == frame::Action::kKeygen;
  if (look_only) log::KeepFilesUnchanged();
  platform::RunLock lock;  // held through the error reports as well
  try {
    frame::ScreenLine("");
    frame::ScreenLine(frame::BannerLine());
    frame::ScreenLine("");
    const std::string key_dir =
        command_line.action == frame::Action::kKeygen ? FromCallersDirectory(command_line.key_dir) : "";
    const std::string instance_program = EnterInstance(program_path, command_line.instance_dir, &settings);
    const bool instance_given = !command_line.instance_dir.empty();
    int exit_code = 0;
    if (command_line.action == frame::Action::kCheck) {
      exit_code = CheckInstance(instance_program, &settings);
    } else if (command_line.action == frame::Action::kStatus) {
      ShowStatus(instance_program, instance_given, &settings);
    } else if (command_line.action == frame::Action::kKeygen) {
      GenerateKeys(instance_program, key_dir, &settings);
    } else {
      ReadConfiguration(instance_program, instance_given, &settings);
      lock = LockProgramDir(settings);
      exit_code = RunMode(settings, command_line);
    }
    log::CloseMainLog();
    log::CloseMessageFile();
    frame::CheckIo(lock.Unlock());
    frame::ScreenEndLine();
    return exit_code;
  } catch (const frame::OrderlyStop& stop) {
    return stop.exit_code;
  } catch (const frame::StopSignalled& stop) {
    return log::SignalStopReport(stop.signal_number);
  } catch (const frame::RuntimeError& error) {
    return log::RuntimeErrorReport(error);
  } catch (const std::bad_alloc&) {
    return log::RuntimeErrorReport({platform::kHeapOverflow, 0});
  } catch (const std::length_error&) {
    return log::RuntimeErrorReport({platform::kHeapOverflow, 0});
  } catch (const std::out_of_range&) {
    return log::RuntimeErrorReport({platform::kRangeError, 0});
  }
}

// Writes lines to `screen`; false when that failed.
bool WriteLines(platform::Screen& screen, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (frame::IoFailed(screen.WriteLine(line))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const frame::CommandLine command_line = frame::ParseCommandLine(args);
  switch (command_line.action) {
    case frame::Action::kNotUnderstood:
      (void)WriteLines(platform::Screen::Errors(), frame::RefusalLines(command_line));
      return frame::kNotUnderstoodExitCode;
    case frame::Action::kHelp:
      return WriteLines(platform::Screen::Standard(), frame::UsageText()) ? 0 : 1;
    case frame::Action::kVersion:
      return WriteLines(platform::Screen::Standard(), {frame::BannerLine()}) ? 0 : 1;
    case frame::Action::kRun:
    case frame::Action::kCheck:
    case frame::Action::kStatus:
    case frame::Action::kKeygen:
      break;
  }
  return RunProgram(platform::OwnProgramPath(argc > 0 ? argv[0] : nullptr), command_line);
}
