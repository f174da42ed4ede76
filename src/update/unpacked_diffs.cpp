#include "update/unpacked_diffs.h"

#include <utility>

#include "diff/diff_file.h"
#include "frame/text.h"

namespace kob::update {

bool IsDiffOfArchive(const std::string& archive, const std::string& name) {
  if (!diff::IsPackedDiffName(archive) || !diff::IsDiffName(name)) return false;
  return frame::UpperStr(name.substr(0, 2)) == "QX" && name.compare(2, 7, archive, 2, 7) == 0 &&
         name.compare(10, 2, archive, 10, 2) == 0;
}

void UnpackRecord::Add(UnpackedArchive archive) {
  unpacked_.insert(archive.diffs.begin(), archive.diffs.end());
  archives_.push_back(std::move(archive));
}

}  // namespace kob::update
