// Helpers shared by the fuzz targets: a scratch directory, a silent screen,
// whole-file reads and writes, and the split of one input into two parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kob::fuzz {

// Ends the process with `what` on stderr: the target found a broken rule,
// which libFuzzer reports as a crash with the input that caused it.
[[noreturn]] void Fail(const std::string& what);

// Fail(what) unless `ok`. The text is a literal, so that a check that
// holds costs no string.
inline void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Once per process: standard output goes to /dev/null, so that the screen
// output of the code under test does not flood the fuzzer's log, and TZ is
// set as the tests set it.
void QuietProcess();

// A fresh directory on /dev/shm (in TMPDIR when that fails), made on the
// first call and removed with everything in it when the process ends
// normally.
const std::string& ScratchDir();

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirectory(const std::string& path);
void RemoveIfExists(const std::string& path);

// The names in `directory`, sorted; none when it cannot be read.
std::vector<std::string> Entries(const std::string& directory);

// Removes everything inside `directory`, which stays.
void EmptyDirectory(const std::string& directory);

// An input as a two-byte little-endian length n, n bytes (fewer when the
// input ends first) and the rest.
struct TwoParts {
  std::string_view first;
  std::string_view rest;
};
TwoParts SplitInput(std::string_view input);

}  // namespace kob::fuzz
