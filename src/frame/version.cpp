#include "frame/version.h"

namespace kob::frame {

std::string VersionText() {
  return "V" + std::to_string(ProgramVersion.major) + "." + std::to_string(ProgramVersion.minor);
}

std::string BannerLine() { return "KOB - Tamvoro " + VersionText(); }

}  // namespace kob::frame
