#include "kob_site.h"

#include <cstdio>

namespace kob::bench {
namespace {

// Every unpacker must be configured; no archive ever reaches INPATH here.
const std::vector<std::string> kUnpackers = {"OS2UNPACKERARC=true %A", "OS2UNPACKERARJ=true %A",
                                             "OS2UNPACKERLHA=true %A", "OS2UNPACKERZIP=true %A",
                                             "OS2UNPACKERRAR=true %A"};

KobSite Install(const std::string& root, const std::string& kob, std::vector<std::string> config) {
  KobSite site{root};
  for (const char* dir : {"prog", "in", "lists", "out", "log"}) MakeDirectory(site.Path(dir));
  Symlink(kob, site.Path("prog/kob"));
  config.insert(config.end(), kUnpackers.begin(), kUnpackers.end());
  std::string text;
  for (const std::string& line : config) text += line + "\r\n";
  WriteText(site.Path("prog/KOB.CFG"), text);
  return site;
}

}  // namespace

Command KobSite::Kob(const std::vector<std::string>& args) const {
  Command command{.argv = {Path("prog/kob")}, .cwd = root, .out_path = Path("screen.txt")};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  return command;
}

std::string DiffName(int day_of_year) {
  char name[16];
  std::snprintf(name, sizeof name, "QX123456.%03d", day_of_year);
  return name;
}

KobSite MakeSender(const std::string& root, const std::string& kob) {
  return Install(root, kob,
                 {"LOGNAME=log/kob.log", "INPATH=in", "LISTPATH=lists",
                  std::string("MYOWN=lists/") + kListName, "ADRESSE=123456", "DIFFPATH=out", "FILESBBS"});
}

KobSite MakeReceiver(const std::string& root, const std::string& kob, const std::string& in_path) {
  return Install(root, kob, {"LOGNAME=log/kob.log", "INPATH=" + in_path, "LISTPATH=lists"});
}

}  // namespace kob::bench
