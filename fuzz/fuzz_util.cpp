/*
 * Gives the fuzz targets one scratch directory per process, whole-file helpers and the split of an
 * input. ScratchDir makes the directory on demand and registers the exit handler that removes it.
 * The helpers that write, create or remove files report an error through Fail, not through a
 * return value. Fail aborts, which skips exit handlers, so the scratch files of a failed run stay
 * behind.
 */
#include "fuzz_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kob::fuzz {
namespace {

namespace fs = std::filesystem;

// On /dev/shm, so that the many small files of each input never reach a disk;
// in TMPDIR where there is none.
std::string MakeScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  for (const char* base : {"/dev/shm", tmp != nullptr ? tmp : "/tmp"}) {
    std::string pattern = std::string(base) + "/kob-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer, and
    // pattern then holds the result.
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  Fail("cannot create a scratch directory");
}

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "\n*** KOB fuzz rule broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void QuietProcess() {
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) Fail("cannot point stdout at /dev/null");
  close(null_fd);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
}

const std::string& ScratchDir() {
  // Never destroyed, so that the exit handler can still remove it.
  static const std::string& dir = []() -> const std::string& {
    const std::string* made = new std::string(MakeScratchDir());
    // atexit takes a plain function pointer, so the lambda can capture nothing and asks ScratchDir
    // again for the finished path.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(ScratchDir(), ignored);
    });
    return *made;
  }();
  return dir;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // Links are not followed, so a dangling link counts as existing; a path that cannot be examined
  // counts as absent.
  return fs::exists(fs::symlink_status(path, ignored));
}

void MakeDirectory(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) Fail("cannot create " + path);
}

void RemoveIfExists(const std::string& path) {
  std::error_code error;
  // A missing path sets no error, but a directory that is not empty does.
  fs::remove(path, error);
  if (error) Fail("cannot remove " + path);
}

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void EmptyDirectory(const std::string& directory) {
  // Entries returns a finished list, so no directory iterator is open while the entries disappear.
  for (const std::string& name : Entries(directory)) {
    std::error_code error;
    fs::remove_all(fs::path(directory) / name, error);
    if (error) Fail("cannot remove " + directory + "/" + name);
  }
}

// The bytes 03 00 "abcd" give "abc" and "d"; with FF FF in front, all four letters go to first and
// rest is empty. Both views point into the caller's bytes, which must outlive them.
TwoParts SplitInput(std::string_view input) {
  if (input.size() < 2) return {{}, {}};
  const std::size_t length =
      static_cast<unsigned char>(input[0]) | (static_cast<unsigned char>(input[1]) << 8);
  input.remove_prefix(2);
  const std::size_t n = std::min(length, input.size());
  return {input.substr(0, n), input.substr(n)};
}

}  // namespace kob::fuzz
