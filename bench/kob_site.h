// A kob installation in a scratch directory, as a sender or a receiver: root/prog
// holds a link to the built kob beside its KOB.CFG; root/in, root/lists,
// root/out and root/log are the directories the configuration names. Unless
// asked for, packing is off on both sides, so that only kob itself is measured.
#pragma once

#include <string>
#include <vector>

#include "bench_util.h"

namespace kob::bench {

inline constexpr const char* kListName = "FILES.BBS";  // the list, in lists/
inline constexpr const char* kKeptName = "FILES.KOB";  // the sender's kept copy, in prog/

struct KobSite {
  std::string root;

  std::string Path(const std::string& relative) const { return root + "/" + relative; }
  std::string List(const std::string& name = kListName) const { return Path("lists/" + name); }
  std::string Kept() const { return Path(std::string("prog/") + kKeptName); }
  std::string Log() const { return Path("log/kob.log"); }
  std::string Screen() const { return Path("screen.txt"); }

  // kob with `args`, started in root; its screen goes to root/screen.txt.
  Command Kob(const std::vector<std::string>& args = {}) const;
};

// The diff the sender writes for a list dated on day `day_of_year`, and its
// ZIP archive.
std::string DiffName(int day_of_year);
std::string ZipName(int day_of_year);

// The sender's ADRESSE.
inline constexpr const char* kAddress = "123456";

// A sender whose own list is lists/FILES.BBS, writing its diffs to out/ and a
// line for each into out/FILES.BBS; `extra` lines are added to its KOB.CFG.
KobSite MakeSender(const std::string& root, const std::string& kob,
                   const std::vector<std::string>& extra = {});

// The KOB.CFG lines that make a sender pack its diffs with ZIP, as the
// shipped example does.
std::vector<std::string> ZipPacker();

enum class Unpackers {
  kNone,  // every unpack template is a no-op
  kZip,   // ZIP archives are unpacked as the shipped example does, the others not
};

// A receiver keeping its lists in lists/, taking diffs from `in_path`
// (absolute, or relative to root).
KobSite MakeReceiver(const std::string& root, const std::string& kob, const std::string& in_path,
                     Unpackers unpackers = Unpackers::kNone);

// Rewrites the site's KOB.CFG: its own lines plus `extra`.
void SetExtraConfig(const KobSite& site, const std::vector<std::string>& extra);

// Removes the sender's KOB.DAT and everything in out/, so that each MAKE of a
// measurement starts from the same state.
void ForgetLastMake(const KobSite& sender);

}  // namespace kob::bench
