/*
 * Checks what is said about a configuration before it is used. One group of tests works on the
 * text of KOB.CFG alone and expects warnings with line numbers for unknown keys, doubtful values
 * and repeated lines. Another fills a Settings object and expects problems with directories that
 * are missing, overlap or are no directories. The last test takes both together: it parses a text,
 * derives the directories and asks InstanceProblems, which needs the settings as well as the text.
 * Expected lists are compared whole, so the order of the messages counts too.
 */
#include "frame/config_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace kob::frame {
namespace {

using testing::CrLfLines, testing::ScopedTempDir;

TEST(NearestKeyTest, IsTheKnownKeyWithTheFewestEdits) {
  struct Case {
    const char* line;
    const char* key;
  };
  // A key that takes a value is given back with its "=", a flag without it. A distant key is still
  // an answer: WRITEMESSAGE needs four deletions to become WRITEMSG. For "LISTPATHS=lists" one
  // deletion is enough, and the value after "=" plays no part.
  const Case cases[] = {
      {"MYONW=lists/FILES.BBS", "MYOWN="},  // two letters swapped
      {"pakcer=ZIP", "PACKER="},            // any letter case
      {"INPTAH=in", "INPATH="},
      {"LISTPATHS=lists", "LISTPATH="},
      {"LOGSTYLE=ONE", "LOGSTYLE=ONEFOREACH"},  // the key word up to "="
      {"FILESBB", "FILESBBS"},
      {"WRITEMESSAGE", "WRITEMSG"},
      {"OS2UNPACKERZIPP=unzip %A", "OS2UNPACKERZIP="},
      {"OS2PACKER-ZIP=zip", "OS2PACKERZIP="},
      {"DEBU", "DEBUG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(NearestKey(c.line), c.key);
  }
}

TEST(UnknownKeyWarningsTest, OneForEachLineThatSetsNothing) {
  const std::string text =
      "\xEF\xBB\xBF; a comment\r\nINPATH=in\r\n\r\nMYONW=x\r\n INPATH=in\r\n"
      "inpath = in\r\nDEBUGGING\r\nhello world\r\n";
  EXPECT_EQ(
      UnknownKeyWarnings(text),
      (std::vector<std::string>{
          "KOB.CFG Zeile 4 wird ignoriert: unbekannter Schlüssel \"MYONW=\" (nächster bekannter: \"MYOWN=\")",
          "KOB.CFG Zeile 5 wird ignoriert: Leerzeichen vor dem Schlüssel \"INPATH=\"",
          "KOB.CFG Zeile 6 wird ignoriert: unbekannter Schlüssel \"inpath =\" (nächster bekannter: "
          "\"INPATH=\")",
          "KOB.CFG Zeile 8 wird ignoriert: unbekannter Schlüssel \"hello world\" (nächster bekannter: "
          "\"LOGNAME=\")",
      }));
}

TEST(DoubtfulValuesTest, ValuesThatDoNotDoWhatTheySeem) {
  const std::string text = CrLfLines({
      "PACKER=ARJ",                  // 1: selects ARC
      "PACKER=J",                    // 2: fine, but PACKER again
      "PACKLISTS=zip",               // 3: the archiver's name: fine
      "PACKLISTS=Zipper",            // 4: selects ZIP, and PACKLISTS again
      "PACKER=X",                    // 5: (6) says it; PACKER again
      "FILESBBS=NO",                 // 6: switches it on
      "FILESBBS",                    // 7: fine; a flag twice is harmless
      "DEBUGGING",                   // 8: switches DEBUG on
      "LOGSTYLE=ONEFOREACH",         // 9: fine
      "INPATH=in ",                  // 10: a trailing blank
      "AFTERMAKE=cp %NAME /out/\t",  // 11: a trailing tab
      "WAITDAYS=drei",               // 12: the default stays
      "KEEPDAYS=0",                  // 13: stays off
  });
  EXPECT_EQ(
      DoubtfulValues(text),
      (std::vector<std::string>{
          "KOB.CFG Zeile 1: \"PACKER=ARJ\" wählt ARC (PACKER= zählt nur den ersten Buchstaben: A ARC, J ARJ, "
          "L LHA, Z ZIP, R RAR)",
          "KOB.CFG Zeile 2: PACKER= steht schon in Zeile 1; es gilt die spätere Zeile",
          "KOB.CFG Zeile 4: \"PACKLISTS=Zipper\" wählt ZIP (PACKLISTS= zählt nur den ersten Buchstaben: A "
          "ARC, "
          "J ARJ, L LHA, Z ZIP, R RAR)",
          "KOB.CFG Zeile 4: PACKLISTS= steht schon in Zeile 3; es gilt die spätere Zeile",
          "KOB.CFG Zeile 5: PACKER= steht schon in Zeile 2; es gilt die spätere Zeile",
          "KOB.CFG Zeile 6: \"FILESBBS=NO\" schaltet FILESBBS ein (ein Schalter gilt, sobald eine Zeile mit "
          "ihm beginnt; zum Ausschalten die Zeile mit \";\" auskommentieren)",
          "KOB.CFG Zeile 8: \"DEBUGGING\" schaltet DEBUG ein (ein Schalter gilt, sobald eine Zeile mit ihm "
          "beginnt; zum Ausschalten die Zeile mit \";\" auskommentieren)",
          "KOB.CFG Zeile 10: der Wert von INPATH= endet mit einem Leerzeichen: \"in \"",
          "KOB.CFG Zeile 11: der Wert von AFTERMAKE= endet mit einem Leerzeichen: \"cp %NAME /out/\t\"",
          "KOB.CFG Zeile 12: \"WAITDAYS=drei\" gilt nicht, es bleibt bei WAITDAYS=3 (der Wert muss eine Zahl "
          "von Tagen über 0 sein)",
          "KOB.CFG Zeile 13: \"KEEPDAYS=0\" schaltet KEEPDAYS= nicht ein (der Wert muss eine Zahl von Tagen "
          "über 0 sein)",
      }));
}

// A SENDER= line that pins nothing leaves the list it names open to every
// series, a TRUST= line that names no key leaves its series unchecked:
// every run warns about them, not only --check.
TEST(DoubtfulValuesTest, RepeatedLinesThatSetNothingOrRepeatAnEarlierOne) {
  const std::string text = CrLfLines({
      "SENDER=123456 FILES.BBS",    // 1: fine
      "SENDER=12345 FILES.BBS",     // 2: five digits
      "SENDER=654321 FILES.BBS",    // 3: FILES.BBS again
      "SENDER=123456 OTHER.BBS ",   // 4: a trailing blank is part of the name
      "SENDER=123456 OTHER.BBS",    // 5: fine: another name than line 4's
      "TRUST=123456 keys/kob.pub",  // 6: fine
      "TRUST=123456",               // 7: no key file
      "TRUST=654321 keys/kob.pub",  // 8: fine: the same key for another series
      "TRUST=123456 keys/new.pub",  // 9: 123456 again
  });
  // These two lines set nothing at all. They are kept apart because both functions below must
  // report them in the same words.
  const std::vector<std::string> ignored = {
      "KOB.CFG Zeile 2 wird ignoriert: \"SENDER=12345 FILES.BBS\" ist keine Angabe SENDER=<ADRESSE, 6 "
      "Ziffern> <Listenname, höchstens 12 Zeichen>",
      "KOB.CFG Zeile 7 wird ignoriert: \"TRUST=123456\" ist keine Angabe TRUST=<ADRESSE, 6 Ziffern> <Datei "
      "mit dem öffentlichen Schlüssel>",
  };
  EXPECT_EQ(
      DoubtfulValues(text),
      (std::vector<std::string>{
          ignored[0],
          "KOB.CFG Zeile 3: SENDER= für \"FILES.BBS\" steht schon in Zeile 1; es gilt die spätere Zeile",
          "KOB.CFG Zeile 4: der Wert von SENDER= endet mit einem Leerzeichen: \"123456 OTHER.BBS \"",
          ignored[1],
          "KOB.CFG Zeile 9: TRUST= für \"123456\" steht schon in Zeile 6; es gilt die spätere Zeile",
      }));
  // Only the lines that are ignored are expected here; repetitions and trailing blanks are left to
  // DoubtfulValues.
  EXPECT_EQ(RepeatedKeyWarnings(text), ignored);
}

// What arrives in INPATH is written by whoever sends it: a directory that is
// or lies inside INPATH lets an arriving file take a list's place.
TEST(OverlapWarningsTest, ListsAndTheOwnListMustNotLieInInPath) {
  ScopedTempDir dir;
  for (const char* name : {"in", "in/lists", "lists", "own"}) kob::testing::MakeDirectory(dir.Path(name));
  // The directories exist on disk, and "in/../in" shows that they are compared by where they lead
  // and not by their spelling, although the message repeats the spelling from the settings.
  const struct {
    const char* what;
    std::string in_path;
    std::string list_path;
    std::string own_dir;  // empty: no MYOWN
    std::vector<std::string> expected;
  } cases[] = {
      {"apart", dir.Path("in"), dir.Path("lists"), dir.Path("own"), {}},
      {"the same",
       dir.Path("in"),
       dir.Path("in/../in"),
       "",
       {"INPATH \"" + dir.Path("in") + "\" und LISTPATH \"" + dir.Path("in/../in") +
        "\" sind dasselbe Verzeichnis: was dort ankommt, kann Listen ersetzen !"}},
      {"LISTPATH inside",
       dir.Path("in"),
       dir.Path("in/lists"),
       dir.Path("own"),
       {"LISTPATH \"" + dir.Path("in/lists") + "\" liegt in INPATH \"" + dir.Path("in") +
        "\": was dort ankommt, kann Listen ersetzen !"}},
      {"MYOWN inside",
       dir.Path("in"),
       dir.Path("lists"),
       dir.Path("in/lists"),
       {"MYOWN \"" + dir.Path("in/lists") + "/FILES.BBS\" liegt in INPATH \"" + dir.Path("in") +
        "\": was dort ankommt, kann die eigene Liste ersetzen !"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    s.InPath = c.in_path;
    s.ListPath = c.list_path;
    s.OwnListDir = c.own_dir;
    // Without an own directory MyOwn stays empty as well, so the case "the same" expects the
    // warning about LISTPATH alone.
    s.MyOwn = c.own_dir.empty() ? "" : "FILES.BBS";
    EXPECT_EQ(OverlapWarnings(s), c.expected);
  }
}

// A number names what it counts.
TEST(DoubtfulValuesTest, ANumberThatIsNoneAboveZeroNamesItsUnit) {
  // A word that is no number and a 0 are turned down in the same way. The message gives the unit,
  // days or MB, and tells whether the setting stays off or keeps its default, here 1024.
  EXPECT_EQ(
      DoubtfulValues(CrLfLines({"COMPLETEEVERY=x", "UNPACKLIMIT=0"})),
      (std::vector<std::string>{
          "KOB.CFG Zeile 1: \"COMPLETEEVERY=x\" schaltet COMPLETEEVERY= nicht ein (der Wert muss eine Zahl "
          "von Tagen über 0 sein)",
          "KOB.CFG Zeile 2: \"UNPACKLIMIT=0\" gilt nicht, es bleibt bei UNPACKLIMIT=1024 (der Wert muss "
          "eine Zahl von MB über 0 sein)"}));
}

TEST(DirectoryProblemsTest, ShowEachMissingDirectoryInQuotes) {
  ScopedTempDir dir;
  kob::testing::MakeDirectory(dir.Path("in"));
  kob::testing::WriteFile(dir.Path("file"), "");
  Settings s;
  // The directory "in" exists but "in " does not; the quotes in the message are what makes the
  // trailing blank visible.
  s.InPath = dir.Path("in ");
  s.ListPath = dir.Path("file");
  s.LogDir = dir.Path("log/");
  // LogDir ends in a slash, and the message shows it without one.
  EXPECT_EQ(LogDirectoryProblem(s), "Verzeichnis \"" + dir.Path("log") + "\" aus LOGNAME existiert nicht !");
  // The missing log directory is not in this list, because LogDirectoryProblem reports it
  // separately. A caller that wants the full picture has to ask both.
  EXPECT_EQ(DirectoryProblems(s),
            (std::vector<std::string>{"Verzeichnis \"" + dir.Path("in ") + "\" aus INPATH existiert nicht !",
                                      "\"" + dir.Path("file") + "\" aus LISTPATH ist kein Verzeichnis !"}));
  // DIFFPATH and the own list's directory count only with MYOWN.
  s.InPath = s.ListPath = dir.Path("in");
  // Neither "out" nor "bbs" was created, so the empty result below is due to the empty MyOwn
  // alone; once MyOwn is set, the same two paths become problems.
  s.DiffPath = dir.Path("out");
  s.OwnListDir = dir.Path("bbs");
  EXPECT_EQ(DirectoryProblems(s), std::vector<std::string>{});
  s.MyOwn = "FILES.BBS";
  EXPECT_EQ(
      DirectoryProblems(s),
      (std::vector<std::string>{"Verzeichnis \"" + dir.Path("out") + "\" aus DIFFPATH existiert nicht !",
                                "Verzeichnis \"" + dir.Path("bbs") + "\" aus MYOWN existiert nicht !"}));
  // The log in the current directory, or at the root, needs no check.
  s.LogDir = "";
  EXPECT_EQ(LogDirectoryProblem(s), "");
  s.LogDir = "/";
  EXPECT_EQ(LogDirectoryProblem(s), "");
}

TEST(FirstProgramTest, IsTheFirstWordThatStartsAProgram) {
  struct Case {
    const char* command;
    const char* program;
  };
  // Assignments in front of the command are skipped, but only if no slash comes before the "=".
  // Quotes are removed and the pieces joined, so "unrar" followed by -free gives unrar-free, and a
  // blank inside quotes does not end the word. A semicolon ends it even without a blank. An empty
  // result means that there is no program to look for.
  const Case cases[] = {
      {"unzip -o -qq -j %A", "unzip"},
      {"  /usr/bin/arj e -y %A", "/usr/bin/arj"},
      {"LC_ALL=C lha xfiq %A", "lha"},
      {"A=1 B=2 zip -q %A %F", "zip"},
      {"'/opt/my tools/unrar' e %A", "/opt/my tools/unrar"},
      {"\"unrar\"-free x %A", "unrar-free"},
      {"unzip;true", "unzip"},
      {"cd /tmp && unzip %A", ""},  // a builtin: nothing to look for
      {"exec unzip %A", ""},
      {"", ""},
      {"   ", ""},
      {"./bin=x/unzip %A", "./bin=x/unzip"},  // a path, no assignment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(FirstProgram(c.command), c.program);
  }
}

TEST(InstanceProblemsTest, AnInstanceThatCanRunHasNone) {
  ScopedTempDir dir;
  for (const char* sub : {"in", "lists", "log", "out"}) kob::testing::MakeDirectory(dir.Path(sub));
  kob::testing::WriteFile(dir.Path("lists/OWN.LST"), "A\r\n");
  const std::string text =
      CrLfLines(kob::testing::Config({"LOGNAME=" + dir.Path("log/kob.log"), "INPATH=" + dir.Path("in"),
                                      "LISTPATH=" + dir.Path("lists"), "MYOWN=OWN.LST", "ADRESSE=123456",
                                      "DIFFPATH=" + dir.Path("out"), "PACKER=Z", "OS2PACKERZIP=zip %A %F"}));
  Settings s;
  ParseConfiguration(text, &s);
  // The directories are derived from values already in the settings, so the parsing has to come
  // first.
  DeriveDirectories(&s);
  s.ProgramDir = dir.path();
  setenv("COMSPEC", "/bin/sh", 1);
  // An empty list also requires that the machine running the test has zip where programs are
  // looked for.
  EXPECT_EQ(InstanceProblems(s, text), std::vector<std::string>{});
  // Only the settings change, the text stays as it was. Slot 4 is the one that belongs to
  // OS2PACKERZIP=, which is the key the message names.
  s.PackerCmd[4] = "kob-test-no-zip %A %F";
  setenv("COMSPEC", "kob-test-no-sh", 1);
  // Both problems are expected at once, so the check must not stop at the first one it finds.
  EXPECT_EQ(InstanceProblems(s, text),
            (std::vector<std::string>{"Kommandoprozessor \"kob-test-no-sh\" aus COMSPEC nicht gefunden !",
                                      "Programm \"kob-test-no-zip\" aus OS2PACKERZIP= nicht gefunden !"}));
  // The environment outlives the test, and a later one must not inherit a shell that does not
  // exist.
  unsetenv("COMSPEC");
}

}  // namespace
}  // namespace kob::frame
