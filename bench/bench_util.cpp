/*
 * Runs commands as child processes, measures them, and wraps the file operations used around those
 * runs. Start forks and execs one command, and Reap collects its exit status and resource use;
 * RunTimed and RunParallel put clock readings around that pair, and RunOk turns a non-zero exit
 * into a BenchFailure. Helpers that change files end the process through Die on an error, while
 * the ones that only query a file mostly return a fallback value such as "" or -1. The one state
 * kept between calls is the list of paths to remove at exit.
 */
#include "bench_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kob::bench {
namespace fs = std::filesystem;

namespace {

// The same environment for kob and the baselines. TZ=UTC keeps the packed
// file times free of daylight-saving gaps; LC_ALL=C spares diff and patch
// multibyte handling that the lists do not need.
const std::vector<std::string> kEnvironment = {"PATH=/usr/local/bin:/usr/bin:/bin", "COMSPEC=/bin/sh",
                                               "TZ=UTC", "LC_ALL=C"};

// The pointers lead into the strings' own buffers, so `strings` must stay alive and unchanged
// until the exec. The closing null pointer is how execve finds the end of the list.
std::vector<char*> CStrings(std::vector<std::string>* strings) {
  std::vector<char*> pointers;
  for (std::string& s : *strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The monotonic clock does not jump when the system time is set, so the difference of two readings
// is a true duration.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// In the child: only async-signal-safe calls between fork and exec.
[[noreturn]] void ExecChild(const Command& command, char* const* argv, char* const* envp) {
  // Opened before the chdir, so a relative out_path counts from the benchmark's directory, where
  // RunOk later reads it. A relative argv[0] counts from command.cwd instead, and execve does not
  // search PATH for it.
  const int out = open(command.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
  if (chdir(command.cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  // Reached only when execve failed. _exit skips the atexit handlers: with exit, the child would
  // run RemoveRegistered and delete directories the benchmark still works in.
  _exit(127);
}

std::vector<std::string>& RemovedAtExit() {
  static std::vector<std::string> paths;
  return paths;
}

void RemoveRegistered() {
  for (const std::string& path : RemovedAtExit()) {
    // Errors are dropped because this runs inside exit, where Die must not call exit a second
    // time; the remaining paths still get their turn.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace

void Die(const std::string& message) {
  std::fprintf(stderr, "kob_bench: %s\n", message.c_str());
  // exit runs the atexit handlers, so registered directories go away on this path too.
  std::exit(2);
}

void Fail(const std::string& message) { throw BenchFailure(message); }

void Expect(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

Command ShellCommand(const std::string& script, const std::string& cwd) {
  return Command{.argv = {"/bin/sh", "-c", script}, .cwd = cwd};
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

// The child for `command`, forked; its argument and environment strings are
// prepared before the fork, so that the child only calls exec.
pid_t Start(const Command& command) {
  std::vector<std::string> args = command.argv;
  std::vector<std::string> env = kEnvironment;
  env.insert(env.end(), command.env.begin(), command.env.end());
  const std::vector<char*> argv = CStrings(&args);
  const std::vector<char*> envp = CStrings(&env);
  std::fflush(nullptr);
  // A child's peak RSS counts the pages it shares with the benchmark until
  // its exec: heap the benchmark freed goes back to the system first.
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid < 0) Die("fork: " + std::string(std::strerror(errno)));
  if (pid == 0) ExecChild(command, argv.data(), envp.data());
  return pid;
}

// Waits for `pid` (or, with -1, any child) and fills in what it measured but
// the time; returns the pid reaped.
pid_t Reap(pid_t pid, Sample* sample) {
  int status = 0;
  rusage usage{};
  pid_t reaped = 0;
  // A signal can interrupt the wait before any child has ended; only then is it tried again.
  while ((reaped = wait4(pid, &status, 0, &usage)) < 0) {
    if (errno != EINTR) Die("wait4: " + std::string(std::strerror(errno)));
  }
  sample->max_rss_kb = usage.ru_maxrss;
  sample->user_seconds =
      static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  // A child killed by signal 9 gives 137, as a shell would report it.
  sample->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return reaped;
}

}  // namespace

Sample RunTimed(const Command& command) {
  const double start = Now();
  const pid_t pid = Start(command);
  Sample sample;
  Reap(pid, &sample);
  // Read after Reap, so the time covers the child's whole life. The first reading comes before
  // Start, which puts its preparations and the fork into the time as well.
  sample.seconds = Now() - start;
  return sample;
}

// Fills the free places first and waits only when all are taken or no command is left. With 3
// commands and 2 jobs, 0 and 1 start at once and 2 starts when either has ended. A `jobs` below 1
// counts as 1, since otherwise nothing would ever start.
std::vector<Sample> RunParallel(const std::vector<Command>& commands, int jobs) {
  std::vector<Sample> samples(commands.size());
  std::vector<double> started(commands.size());
  std::vector<std::pair<pid_t, std::size_t>> running;
  std::size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    if (next < commands.size() && static_cast<int>(running.size()) < std::max(jobs, 1)) {
      started[next] = Now();
      running.emplace_back(Start(commands[next]), next);
      ++next;
      continue;
    }
    Sample sample;
    // Takes whichever child ends first, so no child started elsewhere may be running now: its
    // result would be used up here and dropped.
    const pid_t reaped = Reap(-1, &sample);
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->first != reaped) continue;
      sample.seconds = Now() - started[it->second];
      // Stored by the command's index, not by the order of ending.
      samples[it->second] = sample;
      running.erase(it);
      break;
    }
  }
  return samples;
}

Sample RunOk(const Command& command, const std::string& what) {
  const Sample sample = RunTimed(command);
  if (sample.exit_code != 0) {
    // With the default out_path, /dev/null, the message carries no output.
    Fail(what + " ended with exit code " + std::to_string(sample.exit_code) + "; its output:\n" +
         ReadText(command.out_path));
  }
  return sample;
}

void MakeDirectory(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) Die("cannot create " + path + ": " + error.message());
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) Die("cannot remove " + path + ": " + error.message());
}

void RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) Die("cannot remove " + path);
}

void CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) Die("cannot copy " + from + " to " + to + ": " + error.message());
}

void Symlink(const std::string& target, const std::string& link) {
  // symlink fails when the name is taken, so an earlier link goes first.
  RemoveFile(link);
  if (symlink(target.c_str(), link.c_str()) != 0) Die("cannot link " + link);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) Die("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  // lstat looks at the link itself, so a link whose target is missing still exists here, while
  // FileSize and MTime follow it and give -1.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string Canonical(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? path : canonical.string();
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool IsChangeDiff(const std::string& path) {
  const std::string header = ReadText(path).substr(0, 41);
  // The size is tested first, so a file shorter than 41 bytes gives false and substr stays within
  // the header.
  return header.size() == 41 && header.substr(23, 4) != std::string(4, '\0');
}

bool SameBytes(const std::string& a, const std::string& b) {
  // Two missing files pass this test, as both give -1, but their streams do not open, the loop is
  // skipped and the eof test at the end gives false.
  if (FileSize(a) != FileSize(b)) return false;
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  std::vector<char> buf_a(1 << 20);
  std::vector<char> buf_b(1 << 20);
  // Files of exactly 1 MiB take two rounds: the first read fills the buffers without meeting the
  // end, the second gets 0 bytes and sets eof.
  while (in_a && in_b) {
    in_a.read(buf_a.data(), static_cast<std::streamsize>(buf_a.size()));
    in_b.read(buf_b.data(), static_cast<std::streamsize>(buf_b.size()));
    if (in_a.gcount() != in_b.gcount()) return false;
    if (std::memcmp(buf_a.data(), buf_b.data(), static_cast<std::size_t>(in_a.gcount())) != 0) return false;
  }
  return in_a.eof() && in_b.eof();
}

void SetMTime(const std::string& path, std::time_t seconds) {
  // UTIME_OMIT leaves the access time as it is; only the last-write time changes.
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Die("cannot set the time of " + path);
}

std::time_t MTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so June 2025 is stored as 125 and 5.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Unlike mktime, timegm reads the fields as UTC whatever TZ the benchmark itself runs with.
  return timegm(&tm);
}

int DayOfYear(std::time_t seconds) {
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  // tm_yday starts at 0, so 2 June 2025 has 152 there and gives 153.
  return tm.tm_yday + 1;
}

std::vector<std::string> ReaddirOrder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) Die("cannot read the directory " + path);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    // Copied at once, because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

void RemoveAtExit(const std::string& path) {
  // Calling RemovedAtExit before atexit matters: the static list is then constructed before the
  // handler is registered, so it is destroyed only after the handler has run. The empty list also
  // marks the first call, which keeps the registration to one.
  if (RemovedAtExit().empty()) std::atexit(RemoveRegistered);
  RemovedAtExit().push_back(path);
}

std::string MakeTempDirectory(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) Die("cannot create a directory in " + parent);
  return pattern;
}

}  // namespace kob::bench
