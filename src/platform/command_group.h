// Inside the platform: the process group of the command processor that is
// running, which the stop-signal handler of process.cpp asks to end, and
// how long it gives it. Used by process.cpp and archiver_process.cpp.
#pragma once

namespace kob::platform {

// Makes `group` the process group that a stop signal asks to end
// (SIGTERM); 0 while none runs.
void SetCommandGroup(int group);

// How long a stopped command processor's group may take to end on
// SIGTERM before it gets SIGKILL.
inline constexpr int kStopGraceMs = 3000;

}  // namespace kob::platform
