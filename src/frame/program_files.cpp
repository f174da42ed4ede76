/*
 * Derives the names of the program's own files from the constants in the header and, for the kept
 * copy, from the MYOWN setting.
 */
#include "frame/program_files.h"

#include "frame/config.h"
#include "frame/text.h"

namespace kob::frame {

std::string NewVersionPath(const std::string& path) { return path + kNewVersionSuffix; }

std::string KeptName(const std::string& my_own) { return WithExtension(my_own, "KOB"); }

std::vector<std::string> ProgramFileNames(const Settings& settings) {
  // The list is put together by hand: a file name added to the header is missing from the result
  // until it is entered here too.
  std::vector<std::string> names = {kConfigFileName,
                                    kStateFileName,
                                    NewVersionPath(kStateFileName),
                                    kMessageFileName,
                                    kLockFileName,
                                    kCompleteDayFileName,
                                    kSeriesFileName,
                                    NewVersionPath(kSeriesFileName),
                                    kAttentionFileName,
                                    NewVersionPath(kAttentionFileName),
                                    kJobDirName,
                                    settings.ProgramName};
  // Without an own list there is no name to derive a kept copy from.
  if (!settings.MyOwn.empty()) {
    names.push_back(KeptName(settings.MyOwn));
    // Relies on the kept name having just been pushed: for FILES.BBS, back() is FILES.KOB and this
    // adds FILES.KOB.new.
    names.push_back(NewVersionPath(names.back()));
  }
  return names;
}

}  // namespace kob::frame
