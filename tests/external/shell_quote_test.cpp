/*
 * Checks that a value put into a shell command stays one literal word, and that a placeholder in a
 * template is replaced by such a quoted value. The expected quoting is compared as text first,
 * then a real shell has to give the values back unchanged.
 */
#include "external/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/error_number.h"
#include "platform/process.h"
#include "test_util.h"

namespace kob::external {
namespace {

TEST(ShellQuoteTest, QuotesEverythingButPlainCharacters) {
  struct Case {
    std::string value;
    std::string quoted;
  };
  // Inside single quotes the shell takes everything literally except the single quote. For that
  // one the quoting is closed, an escaped quote is added and the quoting is opened again: it's
  // becomes 'it'\''s'. An empty value stays empty, so it does not count as an argument.
  const Case cases[] = {
      {"", ""},
      {"QX123456.Z42", "QX123456.Z42"},
      {"/srv/bbs/out/QX123456.Z42", "/srv/bbs/out/QX123456.Z42"},
      {"a-b_c+d,e:f=g@h", "a-b_c+d,e:f=g@h"},
      {"my list.bbs", "'my list.bbs'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"$(rm -rf /)", "'$(rm -rf /)'"},
      {"`id`", "'`id`'"},
      {"a;b", "'a;b'"},
      {"a&b|c", "'a&b|c'"},
      {"*.BBS", "'*.BBS'"},
      {"~user", "'~user'"},
      {"100%", "'100%'"},
      {"für.txt", "'für.txt'"},
      {"a\nb", "'a\nb'"},
      {"C:\\IN", "'C:\\IN'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ShellQuote(c.value), c.quoted);
  }
}

TEST(ShellQuoteTest, TheShellSeesExactlyTheValue) {
  const std::string values[] = {
      "my list.bbs",
      "it's",
      "$(touch pwned)",
      "`touch pwned`",
      "a;touch pwned",
      "\"quoted\"",
      "tab\there",
      "x'y'z",
      "new\nline",
      "*",
      "$HOME",
      "back\\slash",
      "-n",
      "für",
  };
  kob::testing::ScopedTempDir dir;
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const std::string out = dir.Path("out");
    // The shell moves into the temporary directory first, so a "touch pwned" that got loose would
    // leave its file where the check below looks. The format '%s' prints the value without reading
    // it as a format and adds no line end, so the file must match byte for byte.
    ASSERT_EQ(platform::RunCommandProcessor("/bin/sh", "cd " + ShellQuote(dir.path()) + " && printf '%s' " +
                                                           ShellQuote(value) + " > out")
                  .start_error,
              platform::kOk);
    EXPECT_EQ(kob::testing::ReadFile(out), value);
    EXPECT_FALSE(kob::testing::Exists(dir.Path("pwned")));
  }
}

TEST(ReplacePlaceholderTest, ReplacesTheFirstOccurrenceInAnyCase) {
  struct Case {
    const char* text;
    const char* value;
    const char* result;
  };
  // The incomplete "%NAM" is no placeholder and stays. An empty value takes the placeholder away
  // but leaves the blanks on both sides, so "x %NAME y" becomes "x  y".
  const Case cases[] = {
      {"announce %NAME", "QX123456.Z42", "announce QX123456.Z42"},
      {"announce %name", "QX123456.Z42", "announce QX123456.Z42"},
      {"announce %NaMe now", "QX123456.Z42", "announce QX123456.Z42 now"},
      {"a %NAME b %NAME", "X", "a X b %NAME"},
      {"%NAME", "my file", "'my file'"},
      {"announce", "QX123456.Z42", "announce"},
      {"announce %NAM", "QX123456.Z42", "announce %NAM"},
      {"x %NAME y", "", "x  y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplacePlaceholder(c.text, "%NAME", c.value), c.result);
  }
}

}  // namespace
}  // namespace kob::external
