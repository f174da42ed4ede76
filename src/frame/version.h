// The program's version and platform tag, shown in the banner, the log and
// message file headers and the run-time error report, and stored in every
// diff header.
#pragma once

#include <cstdint>
#include <string>

namespace kob::frame {

struct Version {
  std::uint16_t major;
  std::uint16_t minor;
};

inline constexpr Version ProgramVersion{1, 73};

// Names the platform in texts; the program keeps the tag of the system it
// was written for, since peers and operators know it by that.
inline constexpr char PlatformTag[] = "OS2";

// "V1.73".
std::string VersionText();

// "KOB - Tamvoro V1.73", the banner's middle line.
std::string BannerLine();

}  // namespace kob::frame
