// The archivers' command processor, run so that no archiver outlives the
// run that started it, and an archiver that unpacks writes only where it is
// told to.
//
// The command processor runs as RunCommandProcessor starts it (process.h:
// "-c" and the command, the program's environment, standard output and
// error, a process group of its own, a terminal's input replaced by
// /dev/null, stop signals passed on as SIGTERM with SIGKILL after a few
// seconds), with these differences:
//   - A watcher, a process of the run in the command's process group, waits
//     for it. When the run's own process ends in any way (SIGKILL
//     included), the watcher kills the whole group at once; once the
//     command processor has ended, it kills whatever it left running in
//     its group. Nothing of the command outlives its call.
//   - Every process of the group holds the run lock (run_lock.h) until it
//     ends, so that no run can start before the last of them is gone.
//   - With ArchiverBounds::write_dir, the command is confined to writing
//     below that directory where the kernel offers it (write_confinement.h),
//     gets TMPDIR set to it (arc, for one, needs temporary files), and what
//     it writes there is measured every few milliseconds while it runs, and
//     once more after it has ended.
#pragma once

#include <cstdint>
#include <string>

#include "platform/process.h"

namespace kob::platform {

struct ArchiverBounds {
  // When not empty: the only directory the command may write below (an
  // existing directory).
  std::string write_dir;
  // With write_dir: the most bytes the entries below it may take
  // (private_directory.h TreeBytes); the whole group is ended with SIGKILL
  // as soon as they take more. Below 0: no bound.
  std::int64_t write_limit = -1;
};

// Runs `command` as described above and waits until nothing of it runs any
// more. The result is RunCommandProcessor's; over_limit is set when the
// bound was exceeded (exit_status is then that of the killed command). A
// confinement that the kernel offers but that cannot be built or taken on
// is a start error: nothing runs.
[[nodiscard]] CommandResult RunArchiverProcess(const std::string& command_processor,
                                               const std::string& command, const ArchiverBounds& bounds = {});

}  // namespace kob::platform
