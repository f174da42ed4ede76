// Confining a program's writes to one directory, with the kernel's Landlock
// where it offers it: the program and everything it starts may create,
// write, rename and remove entries only below that directory (and write to
// /dev/null, where the command processor sends an archiver's output);
// reading and running programs stay allowed everywhere. Used by
// archiver_process.cpp for the archivers that unpack; the confinement is
// taken on in the child process before the command processor starts.
#pragma once

#include <string>

namespace kob::platform {

// The Landlock ABI version the kernel offers; 0 when it offers none (an old
// kernel, or Landlock not enabled at boot).
int WriteConfinementVersion();

// A set of rules that confines writes to below `directory`, ready for
// ConfineWrites. Returns kOk and sets *rules (-1 when the kernel offers no
// confinement: nothing can then be confined), or the error number of a
// failure to build it (the directory cannot be opened).
[[nodiscard]] int PrepareWriteConfinement(const std::string& directory, int* rules);

// Takes on the confinement `rules` for the calling process and all it
// starts from now on, for good. Only system calls: safe in a child process
// between fork and exec. Returns kOk or the error number of the failure.
[[nodiscard]] int ConfineWrites(int rules);

// Releases prepared rules (-1 does nothing); returns the error number of
// the failed close, kOk otherwise.
[[nodiscard]] int ReleaseWriteConfinement(int rules);

}  // namespace kob::platform
