/*
 * Checks how the arguments are turned into a CommandLine and what the user is shown about them.
 * The first tests feed word lists to ParseCommandLine and compare the fields; a line that is not
 * understood carries its reason in refused, which RefusalLines then turns into output together
 * with the usage line. The remaining tests read UsageText as a whole, relying on its indentation
 * to tell where one option's explanation ends.
 */
#include "frame/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kob::frame {
namespace {

using testing::HasSubstr, testing::StartsWith;

TEST(ParseCommandLineTest, OptionsComeBeforeTheModeWord) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string instance_dir;
    std::string mode_word;
    std::string interval;
  };
  // A repeated -C takes the last directory, and the same action given twice is accepted. The first
  // plain word is the mode word in the letter case it was typed, the second the interval, and a
  // third is dropped. --help settles the matter at once: in "-h --bogus" the unknown option behind
  // it is no longer refused.
  const Case cases[] = {
      {{}, Action::kRun, "", "", ""},
      {{"MAKE"}, Action::kRun, "", "MAKE", ""},
      {{"make", "7", "ignored"}, Action::kRun, "", "make", "7"},
      {{"status"}, Action::kRun, "", "status", ""},  // a word, not an option: the update run
      {{"-C", "/srv/kob/sender", "MAKE", "3"}, Action::kRun, "/srv/kob/sender", "MAKE", "3"},
      {{"-C", "a", "-C", "b"}, Action::kRun, "b", "", ""},
      {{"--check"}, Action::kCheck, "", "", ""},
      {{"-C", "inst", "--status"}, Action::kStatus, "inst", "", ""},
      {{"--status", "--status", "-C", "x"}, Action::kStatus, "x", "", ""},
      {{"--check", "MAKE"}, Action::kCheck, "", "MAKE", ""},
      {{"--help"}, Action::kHelp, "", "", ""},
      {{"-h", "--bogus"}, Action::kHelp, "", "", ""},
      {{"-C", "x", "--version"}, Action::kVersion, "x", "", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The joined words serve only as the trace that names the failing case.
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.instance_dir, c.instance_dir);
    EXPECT_EQ(line.mode_word, c.mode_word);
    EXPECT_EQ(line.interval, c.interval);
    // An empty refused goes with every line that is understood.
    EXPECT_EQ(line.refused, "");
  }
}

TEST(ParseCommandLineTest, KeygenTakesTheDirectoryOfTheKeys) {
  const CommandLine alone = ParseCommandLine({"--keygen", "keys"});
  EXPECT_EQ(alone.action, Action::kKeygen);
  EXPECT_EQ(alone.key_dir, "keys");
  EXPECT_EQ(alone.instance_dir, "");
  const CommandLine in_instance = ParseCommandLine({"-C", "/srv/kob/sender", "--keygen", "/etc/kob"});
  EXPECT_EQ(in_instance.action, Action::kKeygen);
  EXPECT_EQ(in_instance.key_dir, "/etc/kob");
  EXPECT_EQ(in_instance.instance_dir, "/srv/kob/sender");
  // As with -C, the last directory given wins.
  EXPECT_EQ(ParseCommandLine({"--keygen", "a", "--keygen", "b"}).key_dir, "b");
}

TEST(ParseCommandLineTest, AnyOtherDashWordIsNotUnderstood) {
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  };
  // An empty directory is refused like a missing one, and two actions that exclude each other are
  // named in the order they were typed. Behind MAKE a dash word is refused even in third place,
  // where a plain word would be dropped. "--bogus --help" fails because the words are judged from
  // left to right and the unknown one comes first.
  const Case cases[] = {
      {{"--dry-run"}, "Unbekannte Option: --dry-run"},
      {{"-v"}, "Unbekannte Option: -v"},
      {{"-check"}, "Unbekannte Option: -check"},
      {{"-Cdir"}, "Unbekannte Option: -Cdir"},
      {{"--"}, "Unbekannte Option: --"},
      {{"MAKE", "--dry-run"}, "Unbekannte Option hinter MAKE: --dry-run"},
      {{"MAKE", "7", "-q"}, "Unbekannte Option hinter MAKE: -q"},
      {{"-C"}, "Option -C ohne Verzeichnis"},
      {{"-C", ""}, "Option -C ohne Verzeichnis"},
      {{"--check", "--status"}, "--check und --status schließen sich aus"},
      {{"--keygen"}, "Option --keygen ohne Verzeichnis"},
      {{"--keygen", ""}, "Option --keygen ohne Verzeichnis"},
      {{"--check", "--keygen", "keys"}, "--check und --keygen schließen sich aus"},
      {{"--keygen", "keys", "--status"}, "--keygen und --status schließen sich aus"},
      {{"--keygen", "keys", "MAKE"}, "--keygen nimmt kein weiteres Wort: MAKE"},
      {{"--bogus", "--help"}, "Unbekannte Option: --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, Action::kNotUnderstood);
    EXPECT_EQ(line.refused, c.refused);
    const std::vector<std::string> lines = RefusalLines(line);
    // This has to be an ASSERT, since the two lines are indexed right below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.refused);
    EXPECT_THAT(lines[1], StartsWith("Aufruf: kob [-C Verzeichnis] [--check | --status] [MAKE [Tage]]"));
  }
}

TEST(UsageTextTest, StartsWithTheUsageLineAndNamesEveryOption) {
  const std::vector<std::string> text = UsageText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), "Aufruf: kob [-C Verzeichnis] [--check | --status] [MAKE [Tage]]");
  std::string all;
  // The lines are joined because an option may be named on any of them.
  for (const std::string& line : text) all += line + "\n";
  for (const char* option : {"-C Verzeichnis", "--check", "--status", "--keygen Verzeichnis", "--help",
                             "--version", "MAKE [Tage]"}) {
    EXPECT_THAT(all, HasSubstr(option)) << option;
  }
}

// Each option's German lines are followed by English ones, before the next
// option; no line is wider than a terminal of 80 columns.
TEST(UsageTextTest, EachOptionIsExplainedInGermanThenInEnglish) {
  const std::vector<std::string> text = UsageText();
  // The first text must begin a line, and the second may stand anywhere in the lines that belong
  // to it.
  const std::pair<const char*, const char*> options[] = {
      {"  kob              aktualisiert", "updates the file lists"},
      {"  kob MAKE [Tage]", "makes a diff of the own list"},
      {"  -C Verzeichnis", "the instance directory"},
      {"  --check", "shows every problem"},
      {"  --status", "shows the lists and the waiting diffs"},
      {"  --help", "shows this text"},
      {"  --version", "shows the version"},
  };
  for (const auto& [german, english] : options) {
    SCOPED_TRACE(german);
    std::size_t at = 0;
    while (at < text.size() && text[at].rfind(german, 0) != 0) ++at;
    ASSERT_LT(at, text.size());
    // An option's line is indented by two blanks and its continuation lines by at least three, so
    // the block ends at the first line without three. A change of that indentation breaks this
    // search.
    std::size_t next = at + 1;  // the next option's line, or the end
    while (next < text.size() && text[next].starts_with("   ")) ++next;
    std::size_t found = at + 1;
    while (found < next && text[found].find(english) == std::string::npos) ++found;
    // If no line of the block matches, found has run up to next.
    EXPECT_LT(found, next) << "no English line under it";
  }
  EXPECT_THAT(text[1], StartsWith("Usage:  kob [-C directory]"));
  for (const std::string& line : text) {
    std::size_t columns = 0;
    // Counts characters rather than bytes: in UTF-8 a continuation byte has the top bits 10 and
    // adds nothing. An "ü" is C3 BC; C3 counts as one column and BC as none.
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 80u) << line;
  }
}

}  // namespace
}  // namespace kob::frame
