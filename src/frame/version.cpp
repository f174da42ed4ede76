/*
 * Builds the version text and the banner from ProgramVersion, so both follow a change of that
 * constant.
 */
#include "frame/version.h"

namespace kob::frame {

std::string VersionText() {
  std::string text = "V";
  return text.append(std::to_string(ProgramVersion.major))
      .append(".")
      .append(std::to_string(ProgramVersion.minor));
}

std::string BannerLine() { return "KOB - Tamvoro " + VersionText(); }

}  // namespace kob::frame
