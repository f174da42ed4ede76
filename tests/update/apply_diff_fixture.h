// The fixture of the tests of applying a diff: a receiver with a list in
// lists/ and the diff QX123456.002 in in/, applied as the update run does.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "diff/diff_file.h"
#include "list_reference.h"
#include "platform/file.h"
#include "receiver_fixture.h"
#include "test_util.h"
#include "update/apply_diff.h"
#include "update/diff_registry.h"
#include "update/packed_lists.h"

namespace kob::update {

using testing::CrLfLines, testing::Exists, testing::FileTime, testing::ListDirectory, testing::MakeDirectory,
    testing::ReadFile, testing::ScopedTempDir, testing::SetFileTime, testing::WriteFile;

inline constexpr char kDiffName[] = "QX123456.002";
// Both dates have even seconds, so packing them into two-second steps loses nothing and file
// stamps compare equal to kOldTime and kNewTime.
inline constexpr platform::DateTime kOldDate{2024, 3, 1, 10, 0, 0};
inline constexpr platform::DateTime kNewDate{2024, 3, 2, 11, 30, 4};
inline const platform::PackedTime kOldTime = platform::PackDateTime(kOldDate);
inline const platform::PackedTime kNewTime = platform::PackDateTime(kNewDate);

inline std::int32_t Size(const std::string& list) { return static_cast<std::int32_t>(list.size()); }

inline const std::string kEnd = reference::Record(0, 0, 0);
inline const std::string kTail = reference::Record(0, 0, -1);

class ApplyDiffTest : public ReceiverFixture {
 protected:
  // OTime equals the stamp WriteList gives a list by default. A test of a mismatch changes one
  // side, by another date for the list or another OTime.
  static diff::DiffHeader ChangeHeader(const std::string& list = "FILES.LST", std::int32_t size = 9) {
    diff::DiffHeader header = diff::NewDiffHeader(list, size);
    header.OTime = kOldTime;
    header.NTime = kNewTime;
    return header;
  }

  // Sets only NTime; OTime stays as NewDiffHeader left it.
  static diff::DiffHeader CompleteHeader(std::int32_t size) {
    diff::DiffHeader header = diff::NewDiffHeader("FILES.LST", size);
    header.NTime = kNewTime;
    return header;
  }

  std::string ListPath(const std::string& name = "FILES.LST") const { return dir_.Path("lists/" + name); }

  void WriteList(const std::string& bytes, const platform::DateTime& date = kOldDate,
                 const std::string& name = "FILES.LST") const {
    WriteFile(ListPath(name), bytes);
    // The date must be set after the write, which itself stamps the file with the current time.
    SetFileTime(ListPath(name), date);
  }

  // Applies the diff of `header` and `body`; with `versioned` it must keep
  // the version it has when it is opened, and `meanwhile` changes it after
  // that.
  ApplyOutcome Apply(const diff::DiffHeader& header, const std::string& body, bool versioned = false,
                     void (*meanwhile)(const std::string& path) = nullptr) {
    const diff::HeaderBytes bytes = diff::EncodeHeader(header);
    const std::string path = dir_.Path(std::string("in/") + kDiffName);
    WriteFile(path, std::string(bytes.begin(), bytes.end()) + body);
    platform::File diff;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an ApplyOutcome.
    EXPECT_EQ(platform::File::OpenExisting(path, platform::OpenMode::kReadWrite, &diff), 0);
    // Both apply functions receive the diff positioned behind its header, at the body.
    EXPECT_EQ(diff.Seek(header.HeaderSize), 0);
    platform::EntryVersion version;
    // Taken before meanwhile runs, so that a change made there differs from the recorded version.
    EXPECT_EQ(diff.Version(&version), 0);
    if (meanwhile != nullptr) {
      usleep(10000);  // beyond the file system's time granularity
      meanwhile(path);
    }
    registry_.RegisterDiff(kDiffName);
    // The context points at the fixture's members and at the local version, so it is valid only
    // during this call. A null version stands for a run without the version check.
    const ApplyContext context{&settings_, &registry_, &lists_, versioned ? &version : nullptr, path};
    // The header alone decides the route, so a test chooses it by building with CompleteHeader or
    // ChangeHeader.
    return header.IsComplete() ? ApplyCompleteDiff(context, &diff, kDiffName, header)
                               : ApplyChangeDiff(context, &diff, kDiffName, header);
  }

  // Reads as "" when no log was written.
  std::string Log() const { return ReadFile(settings_.LogName); }
  std::string Messages() const { return ReadFile(dir_.Path("KOB.MSG")); }
  // Looks at the first registered diff, so Apply must have run before.
  DiffState State() const { return registry_.entries().at(0).state; }

  // GoogleTest builds a new fixture object for each test, so no registered diff carries over from
  // one test to the next.
  DiffRegistry registry_;
  ListNameTable lists_;
};

}  // namespace kob::update
