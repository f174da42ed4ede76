/*
 * Checks how configuration text becomes a Settings value and how that value is judged. The text
 * goes through ParseConfiguration into fields that start from defaults; SettingsProblems lists the
 * failing checks in a fixed order, and CheckSettings gives the first of them or an empty string.
 * DeriveDirectories splits the paths, and LoadSettings does the whole way for a KOB.CFG beside the
 * program. Many tests are tables of cases run in a loop, with SCOPED_TRACE naming the case that
 * failed. Archivers are held as indexes from 1 to 5, in the order ARC, ARJ, LHA, ZIP, RAR.
 */
#include "frame/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/errors.h"
#include "frame/version.h"
#include "platform/error_number.h"
#include "test_util.h"

namespace kob::frame {
namespace {

using testing::CrLfLines, testing::ReceiverConfigLines, testing::ScopedTempDir, testing::SenderConfigLines,
    testing::WithoutKeys, testing::WriteFile;

// Starts from a fresh Settings, so a field that the text does not name shows its default. Tests
// about line ends, Ctrl-Z, byte order marks or overlong lines call this directly, because they
// need the exact bytes.
Settings Parse(const std::string& text) {
  Settings settings;
  ParseConfiguration(text, &settings);
  return settings;
}

// For tests where only the content of the lines matters; CrLfLines supplies the line ends.
Settings ParseLines(const std::vector<std::string>& lines) { return Parse(CrLfLines(lines)); }

TEST(ParseConfigurationTest, ReadsEveryKeyInAnyCaseAndKeepsTheValuesCase) {
  const Settings s = ParseLines({
      "inpath=/In/Box",
      "ListPath=/Lists",
      "LOGNAME=/var/log/Kob.Log",
      "MyOwn=/Lists/Files.Bbs",
      "adresse=123456",
      "DiffPath=/Out",
      "AfterMake=hatch %Name",
      "SignKey=/etc/Kob/kob.key",
      "Packer=Zip",
      "PackLists=Rar",
      "os2PackerArc=arc a %A %F",
      "OS2PACKERARJ=arj a %A %F",
      "OS2PACKERLHA=lha a %A %F",
      "OS2PACKERZIP=zip %A %F",
      "OS2PACKERRAR=rar a %A %F",
      "os2unpackerarc=arc x %A",
      "OS2UNPACKERARJ=arj e %A",
      "OS2UNPACKERLHA=lha e %A",
      "OS2UNPACKERZIP=unzip %A",
      "OS2UNPACKERRAR=unrar %A",
  });
  EXPECT_EQ(s.InPath, "/In/Box");
  EXPECT_EQ(s.ListPath, "/Lists");
  EXPECT_EQ(s.LogName, "/var/log/Kob.Log");
  EXPECT_EQ(s.MyOwn, "/Lists/Files.Bbs");
  EXPECT_EQ(s.Adresse, "123456");
  EXPECT_EQ(s.DiffPath, "/Out");
  EXPECT_EQ(s.AfterMake, "hatch %Name");
  EXPECT_EQ(s.SignKey, "/etc/Kob/kob.key");
  // The archiver is stored as an index, not as text: "Zip" is known by its Z and gives 4, "Rar" by
  // its R and gives 5. The same index picks the command from PackerCmd and UnpackerCmd.
  EXPECT_EQ(s.Packer, 4);
  EXPECT_EQ(s.PackLists, 5);
  // The commands begin at index 1; 0 is the value Packer has without a PACKER= line.
  EXPECT_EQ(s.PackerCmd[1], "arc a %A %F");
  EXPECT_EQ(s.PackerCmd[2], "arj a %A %F");
  EXPECT_EQ(s.PackerCmd[3], "lha a %A %F");
  EXPECT_EQ(s.PackerCmd[4], "zip %A %F");
  EXPECT_EQ(s.PackerCmd[5], "rar a %A %F");
  EXPECT_EQ(s.UnpackerCmd[1], "arc x %A");
  EXPECT_EQ(s.UnpackerCmd[2], "arj e %A");
  EXPECT_EQ(s.UnpackerCmd[3], "lha e %A");
  EXPECT_EQ(s.UnpackerCmd[4], "unzip %A");
  EXPECT_EQ(s.UnpackerCmd[5], "unrar %A");
  EXPECT_FALSE(s.Debug);
  EXPECT_FALSE(s.FilesBbs);
}

// SENDER= is repeatable: each line that parses pins one list, in any
// letter case of the key; list names keep their case and blanks.
TEST(ParseConfigurationTest, EverySenderLineThatParsesPinsAList) {
  // Exactly one blank separates the number from the list name, so the second blank before TWO.LST
  // becomes part of the name. A line that does not parse is dropped without disturbing the lines
  // around it.
  const Settings s = ParseLines({
      "SENDER=123456 FILES.BBS", "sender=654321 Other List",
      "SENDER=12345 SHORT.LST",       // five digits
      "SENDER=12345a BAD.LST",        // no digits
      "SENDER=123456",                // no list
      "SENDER=123456  TWO.LST",       // the name would begin with a blank: taken as it is
      "SENDER=123456 A/B",            // a path
      "SENDER=123456 THIRTEEN.LIST",  // longer than a diff header's Name
  });
  // The pins keep the order of the file, and one number may pin several lists: 123456 appears
  // twice.
  EXPECT_EQ(s.Senders, (std::vector<SenderPin>{
                           {"123456", "FILES.BBS"}, {"654321", "Other List"}, {"123456", " TWO.LST"}}));
}

// TRUST= is repeatable too: each line of six digits, a blank and a path
// names the key file of one series, the path as written.
TEST(ParseConfigurationTest, EveryTrustLineThatParsesNamesAKeyFile) {
  // Only the first blank separates, so the path "/etc/kob/other key.pub" keeps its own blank. A
  // relative path such as keys/kob.pub is stored unresolved.
  const Settings s = ParseLines({
      "TRUST=123456 keys/kob.pub", "trust=654321 /etc/kob/other key.pub",
      "TRUST=12345 short.pub",  // five digits
      "TRUST=123456",           // no key file
      "TRUST=123456 ",          // an empty path
      "TRUST=12345x keys.pub",  // no digits
      "TRUST=123456keys.pub",   // no blank
  });
  EXPECT_EQ(s.Trusts,
            (std::vector<TrustedKeyFile>{{"123456", "keys/kob.pub"}, {"654321", "/etc/kob/other key.pub"}}));
}

// WAITDAYS= has a default that a value of no days above 0 leaves; KEEPDAYS=
// is off unless it has one.
TEST(ParseConfigurationTest, TheDaysADiffWaitsAndIsKept) {
  // A value that is no number and a value of 0 or below end alike: WaitDays goes to 3 and KeepDays
  // to 0, just as if the line were absent.
  const struct {
    std::vector<std::string> lines;
    std::int32_t wait_days;
    std::int32_t keep_days;
  } cases[] = {
      {{}, 3, 0},
      {{"WAITDAYS=7", "keepdays=30"}, 7, 30},
      {{"WAITDAYS=0", "KEEPDAYS=0"}, 3, 0},
      {{"WAITDAYS=x", "KEEPDAYS=-5"}, 3, 0},
  };
  for (const auto& c : cases) {
    // The first case has no lines, so lines[0] may not be read for it.
    SCOPED_TRACE(c.lines.empty() ? "none" : c.lines[0]);
    const Settings s = ParseLines(c.lines);
    EXPECT_EQ(s.WaitDays, c.wait_days);
    EXPECT_EQ(s.KeepDays, c.keep_days);
  }
}

TEST(ParseConfigurationTest, AnEmptyFileLeavesTheDefaults) {
  const Settings s = Parse("");
  EXPECT_EQ(s.InPath, "");
  EXPECT_EQ(s.LogName, "");
  EXPECT_EQ(s.Packer, 0);
  EXPECT_EQ(s.PackLists, 0);
  // One expectation covers all six flags; if it fails, it does not tell which flag was on.
  EXPECT_FALSE(s.Debug || s.FilesBbs || s.LogOneForEach || s.DiffSmallest || s.WriteMsg || s.KeepUnpacked);
  for (const std::string& command : s.UnpackerCmd) EXPECT_EQ(command, "");
}

// The cases fall in two groups. In the first the line is an INPATH= line and only the value
// varies; a lone "/" loses its slash and leaves an empty value, the same as "INPATH=". In the
// second, from " INPATH=" on, the line does not begin with the key, which includes the "=", so
// InPath keeps its empty default.
TEST(ParseConfigurationTest, ValuesAreTakenAsWrittenButForOneTrailingSlash) {
  struct Case {
    const char* line;
    const char* in_path;
  };
  const Case cases[] = {
      {"INPATH=/srv/in/", "/srv/in"},
      {"INPATH=/srv/in//", "/srv/in/"},   // only one slash goes
      {"INPATH=/srv/in/ ", "/srv/in/ "},  // a blank after it keeps it
      {"INPATH= /srv/in", " /srv/in"},    // blanks belong to the value
      {"INPATH=/", ""},
      {"INPATH=C:\\IN\\", "C:\\IN\\"},  // a backslash is an ordinary character
      {"INPATH=in", "in"},
      {"INPATH=", ""},
      {" INPATH=/srv/in", ""},  // not from the first column: no key
      {";INPATH=/srv/in", ""},
      {"INPATH = /srv/in", ""},
      {"INPUTPATH=/srv/in", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseLines({c.line}).InPath, c.in_path);
  }
}

// The number may have a blank before it, as in "unpacklimit= 20000", whereas a blank at the start
// of a path value stays in the value. Zero, negative numbers and words all fall back to 1024.
TEST(ParseConfigurationTest, UnpackLimitIsMegabytesAboveZeroElseItsDefault) {
  struct Case {
    const char* text;
    std::int32_t limit;
  };
  for (const Case& c : {Case{"", 1024}, Case{"UNPACKLIMIT=5\r\n", 5}, Case{"unpacklimit= 20000\r\n", 20000},
                        Case{"UNPACKLIMIT=0\r\n", 1024}, Case{"UNPACKLIMIT=-3\r\n", 1024},
                        Case{"UNPACKLIMIT=viel\r\n", 1024}}) {
    EXPECT_EQ(Parse(c.text).UnpackLimit, c.limit) << c.text;
  }
}

// The last line wins even when its value is worse: an empty INPATH= clears the path, and PACKER=X
// after PACKER=Z gives kUnknownArchiver instead of keeping 4. SENDER= and TRUST= differ, as their
// lines add up.
TEST(ParseConfigurationTest, ALaterLineForAKeyReplacesTheEarlier) {
  EXPECT_EQ(ParseLines({"INPATH=/a", "INPATH=/b"}).InPath, "/b");
  EXPECT_EQ(ParseLines({"INPATH=/a", "INPATH="}).InPath, "");
  EXPECT_EQ(ParseLines({"PACKER=X", "PACKER=Z"}).Packer, 4);
  EXPECT_EQ(ParseLines({"PACKER=Z", "PACKER=X"}).Packer, kUnknownArchiver);
}

// A flag goes on when the line begins with its text, whatever comes after, so DEBUGGING and
// DEBUG=OFF both switch Debug on. For LOGSTYLE and DIFFSTYLE that text reaches through the value:
// ONEFOREACHX still matches, while ONE is too short.
TEST(ParseConfigurationTest, FlagsIgnoreWhatFollowsTheirKey) {
  struct Case {
    const char* line;
    // A pointer to member lets one table check different fields of Settings.
    bool Settings::*flag;
    bool on;
  };
  const Case cases[] = {
      {"DEBUG", &Settings::Debug, true},
      {"debug", &Settings::Debug, true},
      {"DEBUGGING", &Settings::Debug, true},
      {"DEBUG=OFF", &Settings::Debug, true},  // no line switches a flag off
      {"; DEBUG", &Settings::Debug, false},
      {" DEBUG", &Settings::Debug, false},
      {"FILESBBS", &Settings::FilesBbs, true},
      {"FILESBBS=NO", &Settings::FilesBbs, true},
      {"LogStyle=OneForEach", &Settings::LogOneForEach, true},
      {"LOGSTYLE=ONEFOREACHX", &Settings::LogOneForEach, true},
      {"LOGSTYLE=ONE", &Settings::LogOneForEach, false},
      {"LOGSTYLE", &Settings::LogOneForEach, false},
      {"DiffStyle=Smallest", &Settings::DiffSmallest, true},
      {"DIFFSTYLE=SMALL", &Settings::DiffSmallest, false},
      {"DIFFSTYLE", &Settings::DiffSmallest, false},
      {"WRITEMSG", &Settings::WriteMsg, true},
      {"WriteMsg/", &Settings::WriteMsg, true},
      {"KEEPUNPACKED", &Settings::KeepUnpacked, true},
      {"KEEP", &Settings::KeepUnpacked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseLines({c.line}).*c.flag, c.on);
  }
}

// Only the first character counts, in either case. To choose ARJ the value must therefore begin
// with J, as ARJ itself gives 1. An empty value, a leading blank, a digit or a character outside
// the five letters gives kUnknownArchiver.
TEST(ParseConfigurationTest, TheArchiverIsChosenByTheFirstLetterOfTheValue) {
  struct Case {
    const char* value;
    PackerIndex index;
  };
  const Case cases[] = {
      {"A", 1},
      {"ARC", 1},
      {"ARJ", 1},  // ARJ begins with A: ARC
      {"J", 2},
      {"j", 2},
      {"L", 3},
      {"lha", 3},
      {"Z", 4},
      {"ZIP", 4},
      {"zip", 4},
      {"R", 5},
      {"RAR", 5},
      {"X", kUnknownArchiver},
      {"0", kUnknownArchiver},
      {"", kUnknownArchiver},
      {" ZIP", kUnknownArchiver},
      {"ä", kUnknownArchiver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Both keys get the same value, since PACKER= and PACKLISTS= follow the same rule.
    const Settings s = ParseLines({std::string("PACKER=") + c.value, std::string("packlists=") + c.value});
    EXPECT_EQ(s.Packer, c.index);
    EXPECT_EQ(s.PackLists, c.index);
  }
}

// Whatever mixture of CR and LF stands between the two settings, both must be found: a stray extra
// CR or LF makes at most an empty line, and a last line needs no end.
TEST(ParseConfigurationTest, LinesEndAtCrAtLfAndAtCrLf) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"CR LF", "INPATH=/in\r\nLISTPATH=/lists\r\n"},
      {"CR", "INPATH=/in\rLISTPATH=/lists\r"},
      {"LF", "INPATH=/in\nLISTPATH=/lists\n"},
      {"mixed, no end at the end", "INPATH=/in\n\r\nLISTPATH=/lists"},
      {"LF CR", "INPATH=/in\n\rLISTPATH=/lists\n\r"},
      {"empty lines", "\r\n\r\nINPATH=/in\r\n\n\rLISTPATH=/lists\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = Parse(c.text);
    EXPECT_EQ(s.InPath, "/in");
    EXPECT_EQ(s.ListPath, "/lists");
  }
}

// The character 0x1A stops the reading wherever it stands. At the start of a line it hides that
// line and what follows; in the middle of a value the part before it still counts, so "/in" is
// kept and "/more" is lost.
TEST(ParseConfigurationTest, CtrlZEndsTheText) {
  // The hex escape ends before the L because L is no hex digit. If the key after it began with a
  // letter from A to F, the literal would have to be split in two.
  Settings s = Parse("INPATH=/in\r\n\x1aLISTPATH=/lists\r\n");
  EXPECT_EQ(s.InPath, "/in");
  EXPECT_EQ(s.ListPath, "");
  s = Parse("INPATH=/in\x1a/more\r\n");
  EXPECT_EQ(s.InPath, "/in");
}

// The limit of 255 counts the key together with the value. AFTERMAKE= takes 10 characters, so 245
// of the 300 in the value remain.
TEST(ParseConfigurationTest, ALongLineIsReadUpToItsFirst255Characters) {
  const std::string key = "AFTERMAKE=";
  const std::string value(300, 'x');
  Settings s = Parse(key + value + "\r\nINPATH=/in\r\n");
  EXPECT_EQ(s.AfterMake, std::string(255 - key.size(), 'x'));
  EXPECT_EQ(s.InPath, "/in");  // the rest of the long line was skipped, not read as a line

  // The trailing "/" is looked for after the cut.
  s = Parse(key + std::string(255 - key.size(), 'y') + "/\r\n");
  // Here 10 + 245 characters fill the line, so the "/" is character 256 and is cut away before the
  // slash is looked for.
  EXPECT_EQ(s.AfterMake, std::string(255 - key.size(), 'y'));
  s = Parse(key + std::string(254 - key.size(), 'y') + "/z\r\n");
  // Now 10 + 244 characters and the "/" make 255; the z is cut, the "/" becomes the last character
  // and is removed, which leaves 244.
  EXPECT_EQ(s.AfterMake, std::string(254 - key.size(), 'y'));

  // The rest of a long line may look like a key; it is skipped all the same.
  s = Parse(key + std::string(245, 'x') + "INPATH=/wrong\r\n");
  // The 245 x fill the line exactly, so INPATH= begins at character 256. Were the rest read as a
  // new line, InPath would be "/wrong".
  EXPECT_EQ(s.InPath, "");
}

// A mark that is not passed over stays in front of the key, and as a key counts only from the
// first column, that line sets nothing.
TEST(ParseConfigurationTest, AByteOrderMarkAtTheStartIsPassedOver) {
  EXPECT_EQ(Parse("\xEF\xBB\xBFLOGNAME=log/kob.log\r\nINPATH=in\r\n").LogName, "log/kob.log");
  EXPECT_EQ(Parse("\xEF\xBB\xBF\xEF\xBB\xBFLOGNAME=x\r\n").LogName, "");  // only one
  EXPECT_EQ(Parse("LOGNAME=x\r\n\xEF\xBB\xBFINPATH=in\r\n").InPath, "");  // only at the start
}

// KeyOfLine finds the table entry that a line begins with. Because no key is the start of another,
// the order of the entries cannot change which one is found; a new key has to keep to this.
TEST(ConfigKeysTest, TheTableHoldsEveryKeyOnceWithTheTemplatesBuiltFromTheArchivers) {
  std::vector<std::string> keys;
  for (const ConfigKey& key : ConfigKeys()) keys.emplace_back(key.key);
  for (PackerIndex i = 1; i <= kArchiverCount; ++i) {
    for (const char* kind : {"PACKER", "UNPACKER"}) {
      // Five archivers and two kinds make ten keys; for i = 4 the names end in PACKERZIP= and
      // UNPACKERZIP=.
      const std::string key = std::string(PlatformTag) + kind + PackerNames[i] + "=";
      EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;
    }
  }
  // No key begins with another, so that a line matches at most one.
  for (const std::string& a : keys) {
    for (const std::string& b : keys) {
      // A string begins with itself, so equal strings are left out. A key entered twice would also
      // pass here.
      if (a != b) {
        EXPECT_FALSE(a.starts_with(b)) << a << " begins with " << b;
      }
    }
    // The bare key, with nothing after it, is already a line of that key and must lead back to its
    // own entry.
    EXPECT_EQ(KeyOfLine(a)->key, a);
  }
  // One example for each way a line is handled: a value stored as text, a flag that ignores its
  // value, a value turned into an archiver index, and a key whose lines add up. A line without a
  // key gives a null pointer.
  EXPECT_EQ(KeyOfLine("inpath=in")->kind, KeyKind::kText);
  EXPECT_EQ(KeyOfLine("FILESBBS=NO")->kind, KeyKind::kFlag);
  EXPECT_EQ(KeyOfLine("PACKER=ARJ")->kind, KeyKind::kArchiver);
  EXPECT_EQ(KeyOfLine("SENDER=123456 FILES.BBS")->kind, KeyKind::kRepeated);
  EXPECT_EQ(KeyOfLine(" INPATH=in"), nullptr);
  EXPECT_EQ(KeyOfLine("INPUTPATH=in"), nullptr);
}

TEST(SettingLinesTest, NumbersTheLinesOfTheFileAndLeavesOutComments) {
  const std::vector<ConfigLine> lines = SettingLines("; comment\r\n\r\nINPATH=in/\nMYONW=x\rDEBUG");
  // ASSERT rather than EXPECT, since the lines below index into the vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 3);
  EXPECT_EQ(lines[0].text, "INPATH=in");  // one trailing "/" removed
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[2].number, 5);
  // MYONW is no key. SettingLines keeps such a line, and UnknownLines returns only such lines,
  // with the same numbers.
  const std::vector<ConfigLine> unknown = UnknownLines("; comment\r\n\r\nINPATH=in/\nMYONW=x\rDEBUG");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].number, 4);
  EXPECT_EQ(unknown[0].text, "MYONW=x");
}

// The settings are filled by hand so that many checks fail at once. Only UnpackerCmd[2] is set, so
// (5) comes four times, without ARJ. Adresse is present but five characters long, which gives (9)
// and not (8), and Packer 4 has no PackerCmd[4], which gives (10).
TEST(SettingsProblemsTest, NamesEveryFailingCheckInOrder) {
  Settings s;
  s.MyOwn = "FILES.BBS";
  s.Adresse = "12345";
  s.Packer = 4;
  s.PackLists = kUnknownArchiver;
  s.UnpackerCmd[2] = "arj e %A";
  EXPECT_EQ(SettingsProblems(s),
            (std::vector<std::string>{
                "(2) Angabe über LOGNAME fehlt !", "(3) Angabe über INPATH fehlt !",
                "(4) Angabe über LISTPATH fehlt !", "(5) Angabe über OS2UnPackerARC fehlt !",
                "(5) Angabe über OS2UnPackerLHA fehlt !", "(5) Angabe über OS2UnPackerZIP fehlt !",
                "(5) Angabe über OS2UnPackerRAR fehlt !", "(6.2) Ungültige PackLists-Angabe !",
                "(7) Kein DIFFPATH definiert !", "(9) ADRESSE muß 6-stellig sein !",
                "(10) Angabe über OS2PackerZIP fehlt !"}));
  // Message (6) comes after (2), (3), (4) and the four of (5), which puts it at position 7, ahead
  // of (6.2).
  s.Packer = kUnknownArchiver;  // no template to look for
  EXPECT_EQ(SettingsProblems(s)[7], "(6) Ungültige Packer-Angabe !");
  EXPECT_EQ(CheckSettings(s), "(2) Angabe über LOGNAME fehlt !");
}

// An empty message means that the settings pass. Cases with two faults fix the order of the
// checks: without LOGNAME and INPATH, only (2) is reported. The receiver cases show that a short
// ADRESSE or a missing pack template matters only to a sender.
TEST(CheckSettingsTest, ReportsTheFirstFailingCheckInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* message;
  };
  // The third argument of WithoutKeys gives lines to add; "INPATH emptied again" removes nothing
  // and relies on the later line replacing the earlier. ADRESSE is checked for its length alone,
  // so ABCDEF passes, while SENDER= and TRUST= insist on digits. A pack template is required for
  // the archiver of PACKER=, not for that of PACKLISTS=.
  const Case cases[] = {
      {"complete receiver", ReceiverConfigLines(), ""},
      {"complete sender", SenderConfigLines("FILES.BBS"), ""},
      {"nothing at all", {}, "(2) Angabe über LOGNAME fehlt !"},
      {"no LOGNAME", WithoutKeys(SenderConfigLines("FILES.BBS"), {"LOGNAME="}),
       "(2) Angabe über LOGNAME fehlt !"},
      {"no LOGNAME, no INPATH", WithoutKeys(ReceiverConfigLines(), {"LOGNAME=", "INPATH="}),
       "(2) Angabe über LOGNAME fehlt !"},
      {"no INPATH", WithoutKeys(ReceiverConfigLines(), {"INPATH="}), "(3) Angabe über INPATH fehlt !"},
      {"INPATH emptied again", WithoutKeys(ReceiverConfigLines(), {}, {"INPATH="}),
       "(3) Angabe über INPATH fehlt !"},
      {"INPATH with a blank before it", WithoutKeys(ReceiverConfigLines(), {"INPATH="}, {" INPATH=in"}),
       "(3) Angabe über INPATH fehlt !"},
      {"no INPATH, no LISTPATH", WithoutKeys(ReceiverConfigLines(), {"INPATH=", "LISTPATH="}),
       "(3) Angabe über INPATH fehlt !"},
      {"no LISTPATH", WithoutKeys(ReceiverConfigLines(), {"LISTPATH="}), "(4) Angabe über LISTPATH fehlt !"},
      {"no LISTPATH, no unpacker", WithoutKeys(ReceiverConfigLines(), {"LISTPATH=", "OS2UNPACKERARC="}),
       "(4) Angabe über LISTPATH fehlt !"},
      {"no ARC unpacker", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERARC="}),
       "(5) Angabe über OS2UnPackerARC fehlt !"},
      {"no ARJ unpacker", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERARJ="}),
       "(5) Angabe über OS2UnPackerARJ fehlt !"},
      {"no LHA and RAR unpackers", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERLHA=", "OS2UNPACKERRAR="}),
       "(5) Angabe über OS2UnPackerLHA fehlt !"},
      {"no ZIP unpacker", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERZIP="}),
       "(5) Angabe über OS2UnPackerZIP fehlt !"},
      {"no RAR unpacker", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERRAR="}),
       "(5) Angabe über OS2UnPackerRAR fehlt !"},
      {"no unpacker, bad PACKER", WithoutKeys(ReceiverConfigLines(), {"OS2UNPACKERZIP="}, {"PACKER=X"}),
       "(5) Angabe über OS2UnPackerZIP fehlt !"},
      {"bad PACKER", WithoutKeys(ReceiverConfigLines(), {}, {"PACKER=X"}), "(6) Ungültige Packer-Angabe !"},
      {"empty PACKER", WithoutKeys(ReceiverConfigLines(), {}, {"PACKER="}), "(6) Ungültige Packer-Angabe !"},
      {"bad PACKER and PACKLISTS",
       WithoutKeys(SenderConfigLines("FILES.BBS"), {}, {"PACKER=X", "PACKLISTS=X"}),
       "(6) Ungültige Packer-Angabe !"},
      {"bad PACKLISTS", WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS=Q"}),
       "(6.2) Ungültige PackLists-Angabe !"},
      {"empty PACKLISTS", WithoutKeys(ReceiverConfigLines(), {}, {"PACKLISTS="}),
       "(6.2) Ungültige PackLists-Angabe !"},
      {"bad PACKLISTS, no DIFFPATH",
       WithoutKeys(SenderConfigLines("FILES.BBS"), {"DIFFPATH="}, {"PACKLISTS=Q"}),
       "(6.2) Ungültige PackLists-Angabe !"},
      {"no DIFFPATH", WithoutKeys(SenderConfigLines("FILES.BBS"), {"DIFFPATH="}),
       "(7) Kein DIFFPATH definiert !"},
      {"no DIFFPATH, no ADRESSE", WithoutKeys(SenderConfigLines("FILES.BBS"), {"DIFFPATH=", "ADRESSE="}),
       "(7) Kein DIFFPATH definiert !"},
      {"no ADRESSE", WithoutKeys(SenderConfigLines("FILES.BBS"), {"ADRESSE="}),
       "(8) Angabe über ADRESSE fehlt !"},
      {"ADRESSE of 5", WithoutKeys(SenderConfigLines("FILES.BBS"), {"ADRESSE="}, {"ADRESSE=12345"}),
       "(9) ADRESSE muß 6-stellig sein !"},
      {"ADRESSE of 7", WithoutKeys(SenderConfigLines("FILES.BBS"), {"ADRESSE="}, {"ADRESSE=1234567"}),
       "(9) ADRESSE muß 6-stellig sein !"},
      {"ADRESSE of letters", WithoutKeys(SenderConfigLines("FILES.BBS"), {"ADRESSE="}, {"ADRESSE=ABCDEF"}),
       ""},
      {"ADRESSE of 5, no pack template",
       WithoutKeys(SenderConfigLines("FILES.BBS"), {"ADRESSE="}, {"ADRESSE=12345", "PACKER=ZIP"}),
       "(9) ADRESSE muß 6-stellig sein !"},
      {"no ZIP pack template", WithoutKeys(SenderConfigLines("FILES.BBS"), {}, {"PACKER=ZIP"}),
       "(10) Angabe über OS2PackerZIP fehlt !"},
      {"no ARJ pack template",
       WithoutKeys(SenderConfigLines("FILES.BBS"), {}, {"PACKER=J", "OS2PACKERARC=arc a %A %F"}),
       "(10) Angabe über OS2PackerARJ fehlt !"},
      {"pack template given",
       WithoutKeys(SenderConfigLines("FILES.BBS"), {}, {"PACKER=Z", "OS2PACKERZIP=zip %A %F"}), ""},
      {"no pack template for PACKLISTS", WithoutKeys(SenderConfigLines("FILES.BBS"), {}, {"PACKLISTS=ZIP"}),
       ""},
      {"receiver: no sender settings needed", WithoutKeys(ReceiverConfigLines(), {}, {"PACKER=ZIP"}), ""},
      {"receiver with ADRESSE of 5", WithoutKeys(ReceiverConfigLines(), {}, {"ADRESSE=12345"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckSettings(ParseLines(c.lines)), c.message);
  }
}

// Both paths are cut at the last "/", but the results differ in form: OwnListDir comes without its
// slash, LogDir with it. Without a "/" OwnListDir falls back to ListPath and LogDir is empty. For
// "/FILES.BBS" the directory is an empty string, not the fallback. A backslash does not separate.
TEST(DeriveDirectoriesTest, SplitsMyOwnAndTakesLogDirFromLogName) {
  struct Case {
    const char* my_own;
    const char* log_name;
    const char* own_list_dir;
    const char* own_name;
    const char* log_dir;
  };
  const Case cases[] = {
      {"/srv/lists/FILES.BBS", "/var/log/kob/kob.log", "/srv/lists", "FILES.BBS", "/var/log/kob/"},
      {"FILES.BBS", "kob.log", "LISTS", "FILES.BBS", ""},
      {"/FILES.BBS", "/kob.log", "", "FILES.BBS", "/"},
      {"a/b/c/FILES.BBS", "log/kob.log", "a/b/c", "FILES.BBS", "log/"},
      {"", "log/kob.log", "LISTS", "", "log/"},
      {"lists\\FILES.BBS", "log\\kob.log", "LISTS", "lists\\FILES.BBS", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.my_own);
    Settings s;
    // A value found in none of the other paths, so that the fallback can be told from a directory
    // cut out of MyOwn.
    s.ListPath = "LISTS";
    s.MyOwn = c.my_own;
    s.LogName = c.log_name;
    // MyOwn is overwritten with the bare name. A second call on the same settings would find no
    // "/" in it and replace OwnListDir with ListPath.
    DeriveDirectories(&s);
    EXPECT_EQ(s.OwnListDir, c.own_list_dir);
    EXPECT_EQ(s.MyOwn, c.own_name);
    EXPECT_EQ(s.LogDir, c.log_dir);
    EXPECT_EQ(s.LogName, c.log_name);  // kept whole
  }
}

// A path without a "/" gives ".", the current directory. "/kob" gives an empty string, so that
// putting "/" and a file name after it still names a file in the root.
TEST(ProgramDirOfTest, IsTheDirectoryWithoutItsLastSlash) {
  EXPECT_EQ(ProgramDirOf("/usr/local/bin/kob"), "/usr/local/bin");
  EXPECT_EQ(ProgramDirOf("instance/kob"), "instance");
  EXPECT_EQ(ProgramDirOf("./kob"), ".");
  EXPECT_EQ(ProgramDirOf("kob"), ".");
  EXPECT_EQ(ProgramDirOf("/kob"), "");
}

// The array lists the letters in index order, shifted by one because index 0 stands for no
// archiver: 'A' at position 0 is archiver 1, 'R' at position 4 is archiver 5.
TEST(ArchiverOfLetterTest, KnowsTheFiveLettersInAnyCase) {
  const char letters[] = {'A', 'J', 'L', 'Z', 'R'};
  for (PackerIndex i = 1; i <= kArchiverCount; ++i) {
    SCOPED_TRACE(letters[i - 1]);
    EXPECT_EQ(ArchiverOfLetter(letters[i - 1]), i);
    // Adding 'a' - 'A' turns the capital into its small letter; the sum is an int, hence the cast.
    EXPECT_EQ(ArchiverOfLetter(static_cast<char>(letters[i - 1] + 'a' - 'A')), i);
    EXPECT_EQ(PackerLetters[i], letters[i - 1]);
  }
  EXPECT_EQ(ArchiverOfLetter('X'), 0);
  EXPECT_EQ(ArchiverOfLetter('0'), 0);
  EXPECT_EQ(ArchiverOfLetter(' '), 0);
}

// Each test gets a temporary directory of its own. The path ends in "kob", a file these tests do
// not create: LoadSettings uses the path to find the directory that should hold KOB.CFG.
class LoadSettingsTest : public ::testing::Test {
 protected:
  std::string ProgramPath() const { return dir_.Path("kob"); }
  ScopedTempDir dir_;
};

TEST_F(LoadSettingsTest, ReadsChecksAndDerives) {
  WriteFile(dir_.Path("KOB.CFG"), CrLfLines(SenderConfigLines("FILES.BBS")));
  Settings s;
  // A value from before the call, which must not survive it.
  s.AfterMake = "left over";
  EXPECT_EQ(LoadSettings(ProgramPath(), &s), "");
  EXPECT_EQ(s.ProgramDir, dir_.path());
  EXPECT_EQ(s.MyOwn, "FILES.BBS");
  // The configured MYOWN has no directory, so this is the ListPath of the file.
  EXPECT_EQ(s.OwnListDir, "lists");
  EXPECT_EQ(s.LogDir, "log/");
  EXPECT_EQ(s.AfterMake, "");  // every field starts from its default
}

TEST_F(LoadSettingsTest, AMissingOrUnreadableFileIsMessageOne) {
  Settings s;
  EXPECT_EQ(LoadSettings(ProgramPath(), &s), "(1) Konfigurationsdatei KOB.CFG fehlt !");
  // ProgramDir is filled in even when there is no configuration to read.
  EXPECT_EQ(s.ProgramDir, dir_.path());
  EXPECT_FALSE(s.WriteMsg);
  // A directory of that name cannot be read as a file and gives the same message as a missing one.
  kob::testing::MakeDirectory(dir_.Path("KOB.CFG"));
  EXPECT_EQ(LoadSettings(ProgramPath(), &s), "(1) Konfigurationsdatei KOB.CFG fehlt !");
}

// The message returned does not undo the parsing, so a caller can still go by WriteMsg and Debug
// when it reports the failure.
TEST_F(LoadSettingsTest, AFailedCheckKeepsWhatWasRead) {
  WriteFile(dir_.Path("KOB.CFG"), CrLfLines({"WRITEMSG", "DEBUG", "INPATH=in/"}));
  Settings s;
  EXPECT_EQ(LoadSettings(ProgramPath(), &s), "(2) Angabe über LOGNAME fehlt !");
  EXPECT_TRUE(s.WriteMsg);
  EXPECT_TRUE(s.Debug);
  EXPECT_EQ(s.InPath, "in");
  EXPECT_EQ(s.ProgramDir, dir_.path());
}

TEST_F(LoadSettingsTest, AReadErrorInsideTheFileIsARuntimeError) {
  // Reading /proc/self/mem from offset 0 fails with EIO after a good open.
  ASSERT_EQ(symlink("/proc/self/mem", dir_.Path("KOB.CFG").c_str()), 0);
  Settings s;
  // A file that is not there is reported by the returned message, but a read that fails after
  // opening throws.
  try {
    (void)LoadSettings(ProgramPath(), &s);
    // Reached only if LoadSettings returns; without it the test would pass when nothing is thrown.
    FAIL() << "no run-time error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, platform::kDiskReadError);
  }
}

}  // namespace
}  // namespace kob::frame
