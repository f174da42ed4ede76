// Helpers shared by the tests: scratch directories, files with given bytes
// and times, the screen, the lines of a KOB.CFG, and the GoogleMock matchers
// the tests look at text with. Running the built kob is the end-to-end
// tests' own (e2e/kob_setup.h), so that no unit test waits for the program
// to be built.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/date_time.h"

namespace kob::testing {

// Inside namespace kob, `testing::` names this namespace; the matchers are
// here too, so that a test names them as it names the helpers:
//   EXPECT_THAT(log, testing::HasSubstr("Bearbeite: QX123456.042"));
using ::testing::HasSubstr, ::testing::Not, ::testing::StartsWith, ::testing::UnorderedElementsAre;

// A fresh directory, removed with everything in it at the end of the test.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Path(const std::string& relative) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void EraseIfExists(const std::string& path);
void MakeDirectory(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& path);  // sorted

// Sets a file's last-write time to a local date and time.
void SetFileTime(const std::string& path, const platform::DateTime& local_time);
// The seconds since 1970 of a local date and time.
std::int64_t UnixTime(const platform::DateTime& local_time);
platform::PackedTime FileTime(const std::string& path);

// The permission bits of the entry at `path` (not followed when a symlink),
// as chmod writes them: 0644.
unsigned PermissionBits(const std::string& path);

// Runs `body` with the screen (standard output) caught and returns what it
// showed. Assertions belong after it: inside, their output would be caught.
std::string ShownBy(const std::function<void()>& body);

// What a body showed on standard output and on standard error.
struct Shown {
  std::string out;
  std::string err;
};

// ShownBy for both: runs `body` with standard output and standard error
// caught.
Shown ShownOnBoth(const std::function<void()>& body);

// "A\r\nB\r\n" from {"A", "B"}.
std::string CrLfLines(const std::vector<std::string>& lines);

// How often `part` occurs in `text`, overlapping occurrences counted too.
std::size_t Count(const std::string& text, const std::string& part);

// The run header of a log or KOB.MSG as MaskTimes leaves it.
inline const std::string kMaskedRunHeader = "----------  dd.mm.yyyy KOB V1.73 für OS2";

// Building a KOB.CFG: Config(lines) is the settings a test chooses followed
// by the five unpack templates every KOB.CFG needs.

// ZIP archives are unpacked for real (unzip), the commands of the other
// archivers succeed and do nothing.
extern const std::vector<std::string> kUnpackers;
// Every archiver unpacks for real: arc, arj, lha (lhasa) and unzip; RAR,
// which Debian has no free archiver for, does nothing.
extern const std::vector<std::string> kRealUnpackers;

// `lines` followed by the unpack templates `unpackers`: a complete KOB.CFG.
std::vector<std::string> Config(std::vector<std::string> lines,
                                const std::vector<std::string>& unpackers = kUnpackers);

// Config of what every receiving system needs: LOGNAME=log/kob.log,
// INPATH=in, LISTPATH=lists.
std::vector<std::string> ReceiverConfigLines();

// ReceiverConfigLines and MYOWN=lists/<own_list>, ADRESSE=123456, DIFFPATH=out.
std::vector<std::string> SenderConfigLines(const std::string& own_list);

// `lines` without those that begin with one of `keys`, plus `extra`.
std::vector<std::string> WithoutKeys(std::vector<std::string> lines, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& extra = {});

// Replaces every time of day "hh:mm:ss" by "hh:mm:ss" and every date
// "dd.mm.yyyy" by "dd.mm.yyyy", so that screens and logs compare exactly.
std::string MaskTimes(const std::string& text);

// The shared test data, ../shared/filelists beside the source tree ("" when
// it is absent).
std::string SharedFileLists();

// The path of `relative` in the source tree.
std::string SourcePath(const std::string& relative);

}  // namespace kob::testing
