/*
 * Implements the helpers that prepare a test's files and settings and collect its results. ShownBy
 * and ShownOnBoth point standard descriptors at files in a ScopedTempDir through Caught, and read
 * them with ReadFile once the descriptors are restored. SetFileTime and FileTime convert between
 * local time and file stamps, so both depend on the time zone of the process. The configuration
 * builders stack: SenderConfigLines extends ReceiverConfigLines, which goes through Config.
 * WriteFile, SetFileTime and PermissionBits throw on failure, while ReadFile and FileTime return
 * an empty string or 0.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace kob::testing {
namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (fs::temp_directory_path() / "kob-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own buffer, and path_
  // can be set only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
  // Passed to the calls below so that a failed clean-up step is ignored; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Changing permissions follows symlinks, so a link is left out: its target may lie outside the
    // scratch directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // This happens before increment descends into the directory, so one without read or search
      // permission can be entered too.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string ScopedTempDir::Path(const std::string& relative) const { return path_ + "/" + relative; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty one both read as ""; use Exists to tell them apart.
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(path, ignored));
}

void EraseIfExists(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void MakeDirectory(const std::string& path) { fs::create_directories(path); }

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  // A directory that cannot be opened gives an empty list. The order of iteration is unspecified,
  // hence the sort below.
  for (const auto& entry : fs::directory_iterator(path, ignored)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::int64_t UnixTime(const platform::DateTime& t) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value lets mktime find out whether summer time applies; 0 would put summer dates
  // off by an hour.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetFileTime(const std::string& path, const platform::DateTime& t) {
  // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
  // last-write time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<std::time_t>(UnixTime(t)), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
}

platform::PackedTime FileTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  std::tm tm{};
  localtime_r(&st.st_mtim.tv_sec, &tm);
  return platform::PackDateTime(
      {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
  // Drops the file type and keeps the setuid, setgid and sticky bits beside the nine access bits.
  return st.st_mode & 07777;
}

namespace {

// Sends `fd` into `path` until the end of the object's life.
class Caught {
 public:
  // Works on the descriptor, not on the stdio stream, so output of child processes is caught as
  // well. saved_ must be duplicated before dup2 replaces what fd_ refers to.
  Caught(int fd, const std::string& path) : fd_(fd), saved_(dup(fd)) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, fd_);
    // fd_ now refers to the same open file, so this second descriptor is no longer needed.
    close(file);
  }
  ~Caught() {
    dup2(saved_, fd_);
    close(saved_);
  }
  Caught(const Caught&) = delete;
  Caught& operator=(const Caught&) = delete;

 private:
  int fd_;
  int saved_;
};

}  // namespace

std::string ShownBy(const std::function<void()>& body) {
  ScopedTempDir dir;
  const std::string path = dir.Path("screen");
  // Text buffered before the body ran would otherwise land in the catching file at the next flush.
  std::fflush(stdout);
  {
    // The block ends the redirection before the file is read, also when body throws.
    Caught out(STDOUT_FILENO, path);
    body();
  }
  return ReadFile(path);
}

Shown ShownOnBoth(const std::function<void()>& body) {
  ScopedTempDir dir;
  std::fflush(stdout);
  std::fflush(stderr);
  {
    Caught out(STDOUT_FILENO, dir.Path("out"));
    Caught err(STDERR_FILENO, dir.Path("err"));
    body();
  }
  return {ReadFile(dir.Path("out")), ReadFile(dir.Path("err"))};
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Stepping by one finds overlaps: "aa" occurs twice in "aaa". An empty part matches at every
  // position and at the end, so "ab" gives 3.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const std::vector<std::string> kUnpackers = {"OS2UNPACKERARC=true %A", "OS2UNPACKERARJ=true %A",
                                             "OS2UNPACKERLHA=true %A", "OS2UNPACKERZIP=unzip -o -qq %A",
                                             "OS2UNPACKERRAR=true %A"};

const std::vector<std::string> kRealUnpackers = {"OS2UNPACKERARC=arc xo %A", "OS2UNPACKERARJ=arj e -y %A",
                                                 "OS2UNPACKERLHA=lha xfiq %A",
                                                 "OS2UNPACKERZIP=unzip -o -qq %A", "OS2UNPACKERRAR=true %A"};

std::vector<std::string> Config(std::vector<std::string> lines, const std::vector<std::string>& unpackers) {
  lines.insert(lines.end(), unpackers.begin(), unpackers.end());
  return lines;
}

std::vector<std::string> ReceiverConfigLines() {
  return Config({"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists"});
}

std::vector<std::string> SenderConfigLines(const std::string& own_list) {
  std::vector<std::string> lines = ReceiverConfigLines();
  // These lines follow the unpack templates, which ReceiverConfigLines has already appended.
  lines.insert(lines.end(), {"MYOWN=lists/" + own_list, "ADRESSE=123456", "DIFFPATH=out"});
  return lines;
}

std::vector<std::string> WithoutKeys(std::vector<std::string> lines, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& extra) {
  std::erase_if(lines, [&](const std::string& line) {
    for (const std::string& key : keys) {
      // A key is a plain prefix: "OS2UNPACKER" removes all five templates at once, and "INPATH"
      // leaves "DIFFPATH=out" alone. An empty key would remove every line.
      if (line.rfind(key, 0) == 0) return true;
    }
    return false;
  });
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

std::string MaskTimes(const std::string& text) {
  static const std::regex time(R"(\b\d\d:\d\d:\d\d\b)");
  static const std::regex date(R"(\b\d\d\.\d\d\.\d\d\d\d\b)");
  // The replacements contain no digits, so the date pass cannot match what the time pass wrote.
  // "01.03.2024 10:00:00" becomes "dd.mm.yyyy hh:mm:ss".
  return std::regex_replace(std::regex_replace(text, time, "hh:mm:ss"), date, "dd.mm.yyyy");
}

std::string SharedFileLists() {
  const std::string path = std::string(KOB_SOURCE_DIR) + "/../shared/filelists";
  // canonical fails on a path that does not exist, so the directory is checked first.
  return fs::is_directory(path) ? fs::canonical(path).string() : "";
}

std::string SourcePath(const std::string& relative) { return std::string(KOB_SOURCE_DIR) + "/" + relative; }

}  // namespace kob::testing
