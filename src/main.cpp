// kob: keeps BBS file lists in step between systems by sending only their
// changes. `kob MAKE [days]` makes a diff of the own list; `kob` applies the
// incoming diffs to the local lists.
#include <new>
#include <stdexcept>
#include <string>

#include "frame/config.h"
#include "frame/errors.h"
#include "frame/program_files.h"
#include "frame/screen.h"
#include "frame/text.h"
#include "frame/version.h"
#include "log/fatal_error.h"
#include "log/log.h"
#include "log/message_file.h"
#include "make/make_run.h"
#include "platform/console.h"
#include "platform/error_number.h"
#include "platform/process.h"
#include "platform/run_lock.h"
#include "update/update_run.h"

namespace {

using namespace kob;

constexpr const char* kUsage[] = {
    "Aufruf: kob [MAKE [Tage]]",
    "  kob              aktualisiert die Filelisten in LISTPATH mit den Diffs aus INPATH",
    "  kob MAKE [Tage]  erstellt ein Diff der eigenen Liste (MYOWN), frühestens [Tage]",
    "                   Tage nach dem letzten",
    "  kob --help       zeigt diesen Text",
    "  kob --version    zeigt die Version",
    "Die Einstellungen stehen in KOB.CFG im Verzeichnis des Programms.",
};

void ReadConfiguration(const std::string& program_path, frame::Settings* settings) {
  const std::string problem = frame::LoadSettings(program_path, settings);
  if (!problem.empty()) log::FatalError(problem);
  log::OpenMainLog();
  if (settings->Debug) log::LogLine(' ', "Debug-Mode", log::Echo::kNo);
  if (platform::GetEnvironment("COMSPEC").value_or("").empty()) {
    log::FatalError("(19) Environmentvariable COMSPEC nicht gesetzt !");
  }
}

// Keeps a second run off this program directory until this one has ended.
platform::RunLock LockProgramDir(const frame::Settings& settings) {
  const std::string path = frame::JoinPath(settings.ProgramDir, frame::kLockFileName);
  platform::RunLock lock;
  if (const int rc = platform::RunLock::TryLock(path, &lock); frame::IoFailed(rc)) {
    log::FatalError("Kann Sperrdatei " + path + " nicht anlegen !", rc);
  }
  if (!lock.held()) log::FatalError("KOB läuft bereits, Sperrdatei " + path + " ist belegt !");
  return lock;
}

int RunProgram(const std::string& program_path, const std::string& argument1, const std::string& argument2) {
  frame::Settings settings;
  settings.ProgramDir = frame::ProgramDirOf(program_path);
  log::UseSettings(settings);
  platform::RunLock lock;  // held through the error reports as well
  try {
    frame::ScreenLine("");
    frame::ScreenLine(frame::BannerLine());
    frame::ScreenLine("");
    ReadConfiguration(program_path, &settings);
    lock = LockProgramDir(settings);
    if (!settings.MyOwn.empty() && frame::UpperStr(argument1) == "MAKE") {
      make::MakeRun(settings, argument2);
    } else {
      update::UpdateRun(settings);
    }
    log::CloseMainLog();
    log::CloseMessageFile();
    frame::ScreenEndLine();
    return 0;
  } catch (const frame::OrderlyStop& stop) {
    return stop.exit_code;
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

}  // namespace

int main(int argc, char** argv) {
  platform::InitProcess();
  const std::string argument1 = argc > 1 ? argv[1] : "";
  const std::string argument2 = argc > 2 ? argv[2] : "";
  if (argument1 == "--help" || argument1 == "-h") {
    for (const char* line : kUsage) {
      if (frame::IoFailed(platform::Screen::Standard().WriteLine(line))) return 1;
    }
    return 0;
  }
  if (argument1 == "--version") {
    return frame::IoFailed(platform::Screen::Standard().WriteLine(frame::BannerLine())) ? 1 : 0;
  }
  return RunProgram(platform::OwnProgramPath(argc > 0 ? argv[0] : nullptr), argument1, argument2);
}
