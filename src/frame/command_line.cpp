/*
 * Turns the program's arguments into one CommandLine and supplies the German and English texts
 * around it. ParseCommandLine makes a single pass from left to right: the first argument it cannot
 * accept ends the pass through Refused, and a word left over is judged only for --keygen, after
 * the loop. The kActionOptions table serves both directions, from argument to action and back to
 * the spelling for a conflict message. RefusalLines expects a CommandLine that Refused built,
 * since only there is the reason filled in.
 */
#include "frame/command_line.h"

#include <string_view>

namespace kob::frame {
namespace {

constexpr char kUsageLine[] = "Aufruf: kob [-C Verzeichnis] [--check | --status] [MAKE [Tage]]";

// Starts from a fresh CommandLine, so nothing parsed before the error, such as a -C directory,
// reaches the caller.
CommandLine Refused(std::string why) {
  CommandLine refused;
  refused.action = Action::kNotUnderstood;
  refused.refused = std::move(why);
  return refused;
}

// The options that choose what is done instead of a run; they exclude each
// other.
struct ActionOption {
  std::string_view option;
  Action action;
};
constexpr ActionOption kActionOptions[] = {
    {"--check", Action::kCheck},
    {"--status", Action::kStatus},
    {"--keygen", Action::kKeygen},
};

const ActionOption* ActionOptionOf(std::string_view arg) {
  for (const ActionOption& option : kActionOptions) {
    if (option.option == arg) return &option;
  }
  return nullptr;
}

// Gives "" for an action without a row, such as kRun; ParseCommandLine asks only after ruling out
// kRun.
std::string OptionOf(Action action) {
  for (const ActionOption& option : kActionOptions) {
    if (option.action == action) return std::string(option.option);
  }
  return "";
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::size_t words = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument counts as a word too, since it does not begin with "-": after it, --check
    // is refused like any option behind a word.
    if (!arg.starts_with("-")) {
      // The mode word and the MAKE run's interval; further words are ignored.
      if (words == 0) line.mode_word = arg;
      if (words == 1) line.interval = arg;
      ++words;
    } else if (words > 0) {
      return Refused("Unbekannte Option hinter " + line.mode_word + ": " + arg);
    } else if (arg == "--help" || arg == "-h") {
      // Help wins at once: --check --help shows the help, and arguments after it are not looked
      // at. An error found earlier has already been returned.
      line.action = Action::kHelp;
      return line;
    } else if (arg == "--version") {
      line.action = Action::kVersion;
      return line;
    } else if (arg == "-C") {
      // The next argument is taken as the directory whatever it begins with, so -C --check names a
      // directory "--check". The ++i below keeps the loop from reading it again as an option.
      if (i + 1 >= args.size() || args[i + 1].empty()) return Refused("Option -C ohne Verzeichnis");
      line.instance_dir = args[++i];
    } else if (const ActionOption* option = ActionOptionOf(arg); option != nullptr) {
      const Action action = option->action;
      // Repeating one option passes, while --check --status is refused in either order. Without
      // this test the later option would silently replace the earlier.
      if (line.action != Action::kRun && line.action != action) {
        return Refused(OptionOf(line.action) + " und " + arg + " schließen sich aus");
      }
      line.action = action;
      if (action == Action::kKeygen) {
        if (i + 1 >= args.size() || args[i + 1].empty()) return Refused("Option --keygen ohne Verzeichnis");
        line.key_dir = args[++i];
      }
    } else {
      return Refused("Unbekannte Option: " + arg);
    }
  }
  // A word can only come after the options, so this test stands behind the loop. The other actions
  // keep the word without complaint.
  if (line.action == Action::kKeygen && !line.mode_word.empty()) {
    return Refused("--keygen nimmt kein weiteres Wort: " + line.mode_word);
  }
  return line;
}

// Each German line with its English one below, indented the same; 80
// columns at most.
std::vector<std::string> UsageText() {
  return {
      kUsageLine,
      "Usage:  kob [-C directory] [--check | --status] [MAKE [days]]",
      "  kob              aktualisiert die Filelisten in LISTPATH mit den Diffs aus",
      "                   INPATH",
      "                   updates the file lists in LISTPATH with the diffs in INPATH",
      "  kob MAKE [Tage]  erstellt ein Diff der eigenen Liste (MYOWN), frühestens",
      "                   [Tage] Tage nach dem letzten",
      "                   makes a diff of the own list (MYOWN), [days] days after the",
      "                   last one at the earliest",
      "  -C Verzeichnis   das Instanzverzeichnis: KOB.CFG und die Dateien von KOB",
      "                   liegen dort, relative Pfade in KOB.CFG beginnen dort",
      "                   the instance directory: KOB.CFG and KOB's own files are",
      "                   there, and relative paths in KOB.CFG start there",
      "  --check          zeigt jedes Problem, das sich ohne Lauf erkennen läßt; ändert",
      "                   nichts; Exit-Code 0 nur ohne Problem",
      "                   shows every problem that can be seen without a run; changes",
      "                   nothing; exit code 0 only when there is none",
      "  --status         zeigt die Listen und die wartenden Diffs; ändert nichts",
      "                   shows the lists and the waiting diffs; changes nothing",
      "  --keygen Verzeichnis",
      "                   schreibt ein Schlüsselpaar zum Signieren der Diffs dorthin",
      "                   (kob.key, kob.pub) und zeigt die TRUST-Zeile der Empfänger;",
      "                   writes a key pair for signing the diffs there (kob.key,",
      "                   kob.pub) and shows the TRUST line for the receivers",
      "  --help           zeigt diesen Text",
      "                   shows this text",
      "  --version        zeigt die Version",
      "                   shows the version",
      "Ohne -C liegt KOB.CFG im Verzeichnis des Programms, und relative Pfade beginnen",
      "im aktuellen Verzeichnis.",
      "Without -C, KOB.CFG is in the program's directory, and relative paths start in",
      "the current directory.",
  };
}

std::vector<std::string> RefusalLines(const CommandLine& command_line) {
  return {command_line.refused, std::string(kUsageLine) + "  (kob --help zeigt mehr)"};
}

}  // namespace kob::frame
