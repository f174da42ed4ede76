// What the benchmark needs from the system: running a command as a child
// process and measuring it, and the few file operations that set up and reset
// the scratch directories between runs.
//
// Every helper either succeeds or ends the benchmark through Die(): a
// benchmark whose set-up failed has nothing to report. What kob itself gets
// wrong (a run that fails, a result that is not the new list) is thrown as a
// BenchFailure instead, so that the part of the benchmark it belongs to stops
// while the others still run.
#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace kob::bench {

// Prints "kob_bench: " + message to standard error and ends with exit code 2.
[[noreturn]] void Die(const std::string& message);

// A run of kob that failed or gave a wrong result.
struct BenchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string& message);    // throws BenchFailure
void Expect(bool condition, const std::string& what);  // Fail(what) unless condition

// One child process: argv[0] is the program's path; it runs in `cwd` with the
// benchmark's environment (PATH, COMSPEC=/bin/sh, TZ=UTC, LC_ALL=C) and `env`,
// and its standard output and error go to `out_path`.
struct Command {
  std::vector<std::string> argv{};
  std::string cwd = ".";
  std::string out_path = "/dev/null";
  std::vector<std::string> env{};  // "NAME=value" added to the benchmark's environment
};

// /bin/sh -c `script`, for the baselines that are shell lines.
Command ShellCommand(const std::string& script, const std::string& cwd);

// `text` in single quotes for a shell line.
std::string ShellQuote(const std::string& text);

struct Sample {
  double seconds = 0;           // wall time from fork to the reaped child
  std::int64_t max_rss_kb = 0;  // the child's peak resident set (with its own children)
  double user_seconds = 0;      // CPU time the child spent in user space (with its own children)
  int exit_code = -1;           // 128 + signal when it was killed
};

// Runs `command` once and waits for it.
Sample RunTimed(const Command& command);

// Runs every command, at most `jobs` at a time, and waits for all of them;
// the samples are in the order of `commands`.
std::vector<Sample> RunParallel(const std::vector<Command>& commands, int jobs);

// Runs `command` once; Fail() with `what` and its output unless it ends with 0.
Sample RunOk(const Command& command, const std::string& what);

// File helpers; paths are plain POSIX paths.
void MakeDirectory(const std::string& path);                    // also when it exists
void RemoveTree(const std::string& path);                       // also when it is missing
void RemoveFile(const std::string& path);                       // also when it is missing
void CopyFile(const std::string& from, const std::string& to);  // replaces `to`
void Symlink(const std::string& target, const std::string& link);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);  // "" when missing
bool Exists(const std::string& path);
std::string Canonical(const std::string& path);  // without "..", "." and links; as it is when missing
std::int64_t FileSize(const std::string& path);  // -1 when missing
bool SameBytes(const std::string& a, const std::string& b);
// True when the unpacked diff at `path` is a change diff: its header's OTime
// (4 bytes at offset 23) is not 0. A complete diff, or no diff, gives false.
bool IsChangeDiff(const std::string& path);

// Last-write times as seconds since the epoch.
void SetMTime(const std::string& path, std::time_t seconds);
std::time_t MTime(const std::string& path);  // -1 when missing
// A UTC date and time (the benchmark runs kob with TZ=UTC) as such seconds.
std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);
int DayOfYear(std::time_t seconds);  // 1 to 366, in UTC

// The names in a directory, but "." and "..", in the order readdir gives.
std::vector<std::string> ReaddirOrder(const std::string& path);

// Removes `path` with everything in it when the benchmark ends, also through
// Die().
void RemoveAtExit(const std::string& path);

// A new directory "<parent>/<prefix>XXXXXX".
std::string MakeTempDirectory(const std::string& parent, const std::string& prefix);

}  // namespace kob::bench
