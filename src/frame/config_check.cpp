/*
 * Looks for mistakes in a KOB.CFG and around it and words each finding as a German message. One
 * half works on the raw text, splitting and matching lines with the parser's own SettingLines and
 * KeyOfLine; the other half takes the finished Settings and asks the platform about directories
 * and programs. InstanceProblems joins the groups in a fixed order, while other public functions
 * give single groups. Helpers that return one message use an empty string for "nothing to say",
 * and several checks pass over a mistake that another one reports.
 */
#include "frame/config_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "frame/access_check.h"
#include "frame/archivers.h"
#include "frame/program_files.h"
#include "frame/text.h"
#include "frame/version.h"
#include "platform/file.h"
#include "platform/process.h"

namespace kob::frame {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  return quoted.append(text).append("\"");
}

std::string LinePrefix(int number) {
  return std::string(kConfigFileName) + " Zeile " + std::to_string(number);
}

// The word a line's key would be: up to and including its first "=".
std::string_view KeyWord(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? line : line.substr(0, equals + 1);
}

// Characters to change, insert, delete or swap (optimal string alignment),
// over three rows of the table.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> rows(3 * width);
  std::size_t* before = rows.data();   // row i - 2
  std::size_t* last = before + width;  // row i - 1
  std::size_t* row = last + width;     // row i
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
      // Two neighbours in the wrong order cost 1 instead of 2, so "PAKCER=" is 1 away from
      // "PACKER=". The guard on i and j keeps the look back inside the table.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // The rows move up by exchanging pointers: last becomes before, row becomes last, and the
    // oldest row is free to be overwritten. That is why the result stands in last after the loop,
    // also when a is empty.
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::string_view TrimmedStart(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Meant for a line with text after the flag: "DEBUG=0" switches DEBUG on, because only the
// beginning of the line counts.
std::string FlagWarning(const ConfigLine& line, const ConfigKey& key) {
  return LinePrefix(line.number) + ": " + Quoted(line.text) + " schaltet " + key.key +
         " ein (ein Schalter gilt, sobald eine Zeile mit ihm beginnt; zum Ausschalten die Zeile mit \";\" "
         "auskommentieren)";
}

// Needs a value whose first letter names an archiver, which DoubtAbout makes sure of. "ZIP" and
// "z" raise no doubt, but "ARJ" does: its first letter A chooses ARC, as ARJ has the letter J.
std::string ArchiverWarning(const ConfigLine& line, const ConfigKey& key, std::string_view value) {
  const PackerIndex chosen = ArchiverOfLetter(value[0]);
  const std::string upper = UpperStr(value);
  if (upper.size() == 1 || upper == PackerNames[chosen]) return "";
  return LinePrefix(line.number) + ": " + Quoted(line.text) + " wählt " + PackerNames[chosen] + " (" +
         key.key + " zählt nur den ersten Buchstaben: A ARC, J ARJ, L LHA, Z ZIP, R RAR)";
}

// Values are stored as written, so a blank or tab at the end becomes part of a path or command and
// is hard to see; the quotes in the message show it.
std::string TrailingBlankWarning(const ConfigLine& line, const ConfigKey& key, std::string_view value) {
  if (value.empty() || (value.back() != ' ' && value.back() != '\t')) return "";
  return LinePrefix(line.number) + ": der Wert von " + key.key +
         " endet mit einem Leerzeichen: " + Quoted(value);
}

// What a line sets its key to: the rest of the line after the key.
std::string_view ValueOf(const ConfigLine& line, const ConfigKey& key) {
  return std::string_view(line.text).substr(std::string_view(key.key).size());
}

std::string DoubtAbout(const ConfigLine& line, const ConfigKey& key) {
  const std::string_view value = ValueOf(line, key);
  switch (key.kind) {
    case KeyKind::kFlag:
      return value.empty() ? "" : FlagWarning(line, key);
    case KeyKind::kArchiver:
      // An empty value or unknown letter is passed over here, since SettingsProblems has its own
      // messages for it, (6) and (6.2).
      return value.empty() || ArchiverOfLetter(value[0]) == 0 ? "" : ArchiverWarning(line, key, value);
    case KeyKind::kNumber:
      // The fallback decides the wording: UNPACKLIMIT=0 is said to stay at 1024, KEEPDAYS=0 not to
      // switch the key on. A kNumber row must not leave unit at nullptr, as it is joined to a
      // string.
      if (StrToNum(value) > 0) return "";
      return LinePrefix(line.number) + ": " + Quoted(line.text) +
             (key.fallback != nullptr ? std::string(" gilt nicht, es bleibt bei ") + key.key + key.fallback
                                      : std::string(" schaltet ") + key.key + " nicht ein") +
             " (der Wert muss eine Zahl von " + key.unit + " über 0 sein)";
    case KeyKind::kText:
      return TrailingBlankWarning(line, key, value);
    case KeyKind::kRepeated:
      if (!key.subject(value)) {
        return LinePrefix(line.number) + " wird ignoriert: " + Quoted(line.text) + " ist keine Angabe " +
               key.form;
      }
      return TrailingBlankWarning(line, key, value);
  }
  return "";
}

// The line of a repeated key for what an earlier line of it is for already
// (a list SENDER= pins, a series TRUST= names).
std::string RepeatedTwiceWarning(const ConfigLine& line, const ConfigKey& key, const std::string& subject,
                                 int earlier) {
  return LinePrefix(line.number) + ": " + key.key + " für " + Quoted(subject) + " steht schon in Zeile " +
         std::to_string(earlier) + "; es gilt die spätere Zeile";
}

std::string DirectoryProblemOf(const char* key, const std::string& path) {
  // An empty path is no directory problem: a missing key is reported by SettingsProblems, and
  // LOGNAME may have no directory part.
  if (path.empty() || platform::DirectoryExists(path)) return "";
  if (platform::EntryKindOf(path) == platform::EntryKind::kMissing) {
    return "Verzeichnis " + Quoted(path) + " aus " + key + " existiert nicht !";
  }
  return Quoted(path) + " aus " + key + " ist kein Verzeichnis !";
}

struct Directory {
  const char* key;
  std::string path;
};

// Every directory the run writes in, with the key it comes from.
std::vector<Directory> WrittenDirectories(const Settings& s) {
  std::vector<Directory> dirs = {{"LOGNAME", s.LogDir}, {"INPATH", s.InPath}, {"LISTPATH", s.ListPath}};
  if (!s.MyOwn.empty()) {
    dirs.push_back({"DIFFPATH", s.DiffPath});
    dirs.push_back({"MYOWN", s.OwnListDir});
  }
  return dirs;
}

std::vector<std::string> WriteProblems(const Settings& s) {
  std::vector<std::string> problems;
  // An empty ProgramDir comes from a program path such as "/kob" and stands for the root
  // directory.
  if (!platform::MayWriteIn(s.ProgramDir.empty() ? "/" : s.ProgramDir)) {
    problems.push_back("Instanzverzeichnis " + Quoted(s.ProgramDir) + " ist nicht beschreibbar (KOB.MSG, " +
                       kLockFileName + ") !");
  }
  for (const Directory& dir : WrittenDirectories(s)) {
    // MYOWN's directory is only read.
    if (std::string_view(dir.key) == "MYOWN" || dir.path.empty()) continue;
    // A directory that does not exist is left to DirectoryProblems and LogDirectoryProblem, so it
    // is not called unwritable as well.
    if (platform::DirectoryExists(dir.path) && !platform::MayWriteIn(dir.path)) {
      problems.push_back("Verzeichnis " + Quoted(dir.path) + " aus " + dir.key + " ist nicht beschreibbar !");
    }
  }
  return problems;
}

std::vector<std::string> ProgramProblems(const Settings& s) {
  std::vector<std::string> problems;
  const std::string shell = platform::CommandProcessor();
  if (!platform::ProgramFound(shell)) {
    problems.push_back("Kommandoprozessor " + Quoted(shell) + " aus COMSPEC nicht gefunden !");
  }
  std::vector<std::pair<std::string, const std::string*>> templates;
  for (PackerIndex i = 1; i <= kArchiverCount; ++i) {
    templates.emplace_back(std::string(PlatformTag) + "UNPACKER" + PackerNames[i] + "=", &s.UnpackerCmd[i]);
  }
  // A set, so that an archiver chosen by both PACKER= and PACKLISTS= is checked once. The range
  // tests keep 0 and kUnknownArchiver out; 6 would index past PackerCmd.
  std::set<PackerIndex> archivers;
  if (!s.MyOwn.empty() && s.Packer >= 1 && s.Packer <= kArchiverCount) archivers.insert(s.Packer);
  if (s.PackLists >= 1 && s.PackLists <= kArchiverCount) archivers.insert(s.PackLists);
  for (const PackerIndex i : archivers) {
    templates.emplace_back(std::string(PlatformTag) + "PACKER" + PackerNames[i] + "=", &s.PackerCmd[i]);
  }
  if (!s.MyOwn.empty()) templates.emplace_back("AFTERMAKE=", &s.AfterMake);
  for (const auto& [key, command] : templates) {
    const std::string program = FirstProgram(*command);
    if (!program.empty() && !platform::ProgramFound(program)) {
      problems.push_back("Programm " + Quoted(program) + " aus " + key + " nicht gefunden !");
    }
  }
  return problems;
}

void Append(std::vector<std::string>* to, std::vector<std::string> more) {
  to->insert(to->end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

// Compares key words only, so "LOGSTYL=x" is measured against "LOGSTYLE=" at distance 1, yet the
// full "LOGSTYLE=ONEFOREACH" is returned. On equal distances the earlier row of the table wins.
// Some key is named however far off the word is.
std::string NearestKey(std::string_view line) {
  // No key is half as long as this; a longer word is no mistyped key, and
  // its distance to each key grows with its length alone.
  constexpr std::size_t kLongestWord = 40;
  const std::string word = UpperStr(KeyWord(line).substr(0, kLongestWord));
  std::string nearest;
  std::size_t best = std::string::npos;
  for (const ConfigKey& key : ConfigKeys()) {
    const std::size_t distance = EditDistance(word, KeyWord(key.key));
    if (distance < best) {
      best = distance;
      nearest = key.key;
    }
  }
  return nearest;
}

std::string UnknownKeyWarning(const ConfigLine& line) {
  const std::string prefix = LinePrefix(line.number) + " wird ignoriert: ";
  const std::string_view trimmed = TrimmedStart(line.text);
  // KeyOfLine matches from the first column only, so an indented " INPATH=/in" is ignored. If the
  // trimmed line matches a key, the blank is named as the cause instead of a nearest key.
  if (trimmed.size() != line.text.size()) {
    if (const ConfigKey* key = KeyOfLine(trimmed))
      return prefix + "Leerzeichen vor dem Schlüssel " + Quoted(key->key);
  }
  return prefix + "unbekannter Schlüssel " + Quoted(CutToCharacters(KeyWord(line.text), 40)) +
         " (nächster bekannter: " + Quoted(NearestKey(trimmed)) + ")";
}

std::vector<std::string> UnknownKeyWarnings(std::string_view text) {
  std::vector<std::string> warnings;
  for (const ConfigLine& line : UnknownLines(text)) warnings.push_back(UnknownKeyWarning(line));
  return warnings;
}

std::vector<std::string> DoubtfulValues(std::string_view text) {
  std::vector<std::string> doubts;
  std::map<const ConfigKey*, int> set_in;
  // The lines of the repeated keys, by what each is for.
  std::map<std::pair<const ConfigKey*, std::string>, int> repeated_in;
  for (const ConfigLine& line : SettingLines(text)) {
    const ConfigKey* key = KeyOfLine(line.text);
    if (key == nullptr) continue;
    if (std::string doubt = DoubtAbout(line, *key); !doubt.empty()) doubts.push_back(std::move(doubt));
    if (key->kind == KeyKind::kFlag) continue;
    if (key->kind == KeyKind::kRepeated) {
      const std::optional<std::string> subject = key->subject(ValueOf(line, *key));
      if (!subject) continue;
      if (const auto earlier = repeated_in.find({key, *subject}); earlier != repeated_in.end())
        doubts.push_back(RepeatedTwiceWarning(line, *key, *subject, earlier->second));
      repeated_in[{key, *subject}] = line.number;
      continue;
    }
    if (const auto earlier = set_in.find(key); earlier != set_in.end()) {
      doubts.push_back(LinePrefix(line.number) + ": " + key->key + " steht schon in Zeile " +
                       std::to_string(earlier->second) + "; es gilt die spätere Zeile");
    }
    set_in[key] = line.number;
  }
  return doubts;
}

std::string LogDirectoryProblem(const Settings& settings) {
  std::string dir = settings.LogDir;
  // LogDir ends in "/", which the message leaves out. A bare "/" is kept, as an empty path would
  // pass unchecked.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return DirectoryProblemOf("LOGNAME", dir);
}

std::vector<std::string> DirectoryProblems(const Settings& settings) {
  std::vector<std::string> problems;
  for (const Directory& dir : WrittenDirectories(settings)) {
    if (std::string_view(dir.key) == "LOGNAME") continue;
    if (std::string problem = DirectoryProblemOf(dir.key, dir.path); !problem.empty()) {
      problems.push_back(std::move(problem));
    }
  }
  return problems;
}

// Gives a part of what DoubtfulValues finds, so a caller that shows both would show these lines
// twice.
std::vector<std::string> RepeatedKeyWarnings(std::string_view text) {
  std::vector<std::string> warnings;
  for (const ConfigLine& line : SettingLines(text)) {
    const ConfigKey* key = KeyOfLine(line.text);
    if (key != nullptr && key->kind == KeyKind::kRepeated && !key->subject(ValueOf(line, *key)))
      warnings.push_back(DoubtAbout(line, *key));
  }
  return warnings;
}

std::vector<std::string> OverlapWarnings(const Settings& settings) {
  std::vector<std::string> warnings;
  const std::string arrives = ": was dort ankommt, kann ";
  // Equal directories come first, since IsSameOrInside covers them as well and the message would
  // speak of one lying in the other.
  if (platform::SameDirectory(settings.InPath, settings.ListPath)) {
    warnings.push_back("INPATH " + Quoted(settings.InPath) + " und LISTPATH " + Quoted(settings.ListPath) +
                       " sind dasselbe Verzeichnis" + arrives + "Listen ersetzen !");
  } else if (platform::IsSameOrInside(settings.ListPath, settings.InPath)) {
    warnings.push_back("LISTPATH " + Quoted(settings.ListPath) + " liegt in INPATH " +
                       Quoted(settings.InPath) + arrives + "Listen ersetzen !");
  }
  if (!settings.MyOwn.empty() && platform::IsSameOrInside(settings.OwnListDir, settings.InPath)) {
    warnings.push_back("MYOWN " + Quoted(JoinPath(settings.OwnListDir, settings.MyOwn)) +
                       " liegt in INPATH " + Quoted(settings.InPath) + arrives +
                       "die eigene Liste ersetzen !");
  }
  return warnings;
}

// The text has to be the one settings was read from. After a failed check the derived directories
// are empty, and DirectoryProblems and WriteProblems pass over them.
std::vector<std::string> InstanceProblems(const Settings& settings, std::string_view text) {
  std::vector<std::string> problems = UnknownKeyWarnings(text);
  Append(&problems, DoubtfulValues(text));
  Append(&problems, SettingsProblems(settings));
  if (std::string problem = LogDirectoryProblem(settings); !problem.empty()) problems.push_back(problem);
  Append(&problems, DirectoryProblems(settings));
  Append(&problems, WriteProblems(settings));
  Append(&problems, OverlapWarnings(settings));
  Append(&problems, AccessProblems(settings));
  if (!settings.MyOwn.empty()) {
    const std::string own_list = JoinPath(settings.OwnListDir, settings.MyOwn);
    // A missing directory has been reported by DirectoryProblems, so the list itself is named only
    // when its directory exists.
    if (platform::EntryKindOf(own_list) == platform::EntryKind::kMissing &&
        platform::DirectoryExists(settings.OwnListDir)) {
      problems.push_back("Eigene Liste " + Quoted(own_list) + " aus MYOWN fehlt !");
    }
  }
  Append(&problems, ProgramProblems(settings));
  return problems;
}

// Finds the first command word much as a shell would: blanks and operators end it, quotes group
// and drop out, and leading assignments are skipped. LANG=C "/opt/my zip" -r gives /opt/my zip.
// Only the first command of a chain is looked at, and variables and backslashes are not
// interpreted.
std::string FirstProgram(std::string_view command) {
  static const std::set<std::string, std::less<>> kBuiltins = {
      ":", ".", "cd", "command", "eval", "exec", "exit", "export", "set", "umask", "ulimit", "unset"};
  while (true) {
    command = TrimmedStart(command);
    std::size_t end = 0;
    char quote = 0;
    std::string word;
    for (; end < command.size(); ++end) {
      const char c = command[end];
      if (quote != 0) {
        if (c == quote) {
          quote = 0;
        } else {
          word += c;
        }
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ' ' || c == '\t' || c == ';' || c == '|' || c == '&' || c == '>' || c == '<') {
        break;
      } else {
        word += c;
      }
    }
    // Also reached when only assignments stood before an operator: in "A=1; zip" the second round
    // starts at ";" and ends here.
    if (word.empty()) return "";
    // The "=" must come before any "/": DIR=/tmp is an assignment, /opt/a=b is a path. Without a
    // slash find gives npos, which is larger than any position.
    const std::size_t equals = word.find('=');
    // NAME=value before the program sets a variable for it.
    if (equals != std::string::npos && equals > 0 && word.find('/') > equals) {
      command.remove_prefix(end);
      continue;
    }
    return kBuiltins.contains(word) ? "" : word;
  }
}

}  // namespace kob::frame
