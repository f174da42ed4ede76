/*
 * Builds the directory trees in which the benchmark runs kob, as a sender or a receiver, and gives
 * the commands and file names that go with them. MakeSender and MakeReceiver choose the
 * configuration lines, and Install turns them into directories, a link to the program and a
 * KOB.CFG. The base configuration on disk is what later SetExtraConfig calls start from, so
 * Install must have run before them.
 */
#include "kob_site.h"

#include <cstdio>

namespace kob::bench {
namespace {

// Every unpack template must be configured; with packing off no archive ever
// reaches INPATH.
const std::vector<std::string> kNoUnpackers = {"OS2UNPACKERARC=true %A", "OS2UNPACKERARJ=true %A",
                                               "OS2UNPACKERLHA=true %A", "OS2UNPACKERZIP=true %A",
                                               "OS2UNPACKERRAR=true %A"};
// Only the ZIP template does real work: -o overwrites without asking, which would block an
// unattended run, and -j drops stored paths.
const std::vector<std::string> kUnzip = {"OS2UNPACKERARC=true %A", "OS2UNPACKERARJ=true %A",
                                         "OS2UNPACKERLHA=true %A", "OS2UNPACKERZIP=unzip -o -qq -j %A",
                                         "OS2UNPACKERRAR=true %A"};

// The site's own KOB.CFG lines, kept beside it so that extra lines can be
// added and taken away again.
std::string BaseConfigPath(const KobSite& site) { return site.Path("prog/KOB.CFG.base"); }

KobSite Install(const std::string& root, const std::string& kob, std::vector<std::string> config,
                const std::vector<std::string>& unpackers, const std::vector<std::string>& extra) {
  KobSite site{root};
  for (const char* dir : {"prog", "in", "lists", "out", "log"}) MakeDirectory(site.Path(dir));
  // A link, so each site runs the same binary under its own prog directory.
  Symlink(kob, site.Path("prog/kob"));
  config.insert(config.end(), unpackers.begin(), unpackers.end());
  std::string text;
  for (const std::string& line : config) text += line + "\r\n";
  WriteText(BaseConfigPath(site), text);
  // Writes the KOB.CFG itself, even when `extra` is empty; until here only the base file exists.
  SetExtraConfig(site, extra);
  return site;
}

}  // namespace

Command KobSite::Kob(const std::vector<std::string>& args) const {
  // Runs in the site's root, which the relative paths in the configuration are meant for.
  Command command{.argv = {Path("prog/kob")}, .cwd = root, .out_path = Screen()};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  return command;
}

std::string DiffName(int day_of_year) {
  char name[16];
  // Padded to three digits: day 5 ends in .005.
  std::snprintf(name, sizeof name, "QX%s.%03d", kAddress, day_of_year);
  return name;
}

std::string ZipName(int day_of_year) {
  char name[16];
  // Two digits only, so days 53 and 153 both end in .Z53.
  std::snprintf(name, sizeof name, "QX%s.Z%02d", kAddress, day_of_year % 100);
  return name;
}

// MAKE tests each archive it packs with the unpack template of its archiver.
KobSite MakeSender(const std::string& root, const std::string& kob, const std::vector<std::string>& extra) {
  return Install(
      root, kob,
      {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists", std::string("MYOWN=lists/") + kListName,
       std::string("ADRESSE=") + kAddress, "DIFFPATH=out", "FILESBBS"},
      kUnzip, extra);
}

std::vector<std::string> ZipPacker() { return {"PACKER=ZIP", "OS2PACKERZIP=zip -X -j -q %A %F"}; }

KobSite MakeReceiver(const std::string& root, const std::string& kob, const std::string& in_path,
                     Unpackers unpackers) {
  // in_path may lie outside the site, so receivers can share one; the site's own "in" is made
  // regardless.
  return Install(root, kob, {"LOGNAME=log/kob.log", "INPATH=" + in_path, "LISTPATH=lists"},
                 unpackers == Unpackers::kZip ? kUnzip : kNoUnpackers, {});
}

void SetExtraConfig(const KobSite& site, const std::vector<std::string>& extra) {
  // Starts from the base each time, so the lines of an earlier call are replaced, not added to.
  std::string text = ReadText(BaseConfigPath(site));
  for (const std::string& line : extra) text += line + "\r\n";
  WriteText(site.Path("prog/KOB.CFG"), text);
}

void ForgetLastMake(const KobSite& sender) {
  RemoveFile(sender.Path("prog/KOB.DAT"));
  // Removed whole and made again, because DIFFPATH names this directory and it must exist, empty,
  // for the next MAKE.
  RemoveTree(sender.Path("out"));
  MakeDirectory(sender.Path("out"));
}

}  // namespace kob::bench
