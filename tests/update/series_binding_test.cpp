#include "update/series_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/config.h"
#include "frame/errors.h"
#include "platform/date_time.h"
#include "receiver_fixture.h"
#include "test_util.h"

namespace kob::update {
namespace {

using testing::HasSubstr, testing::Not, testing::ReadFile, testing::WriteFile;

class SeriesBindingTest : public ReceiverFixture {
 protected:
  std::string SeriesFile() const { return dir_.Path("KOB.SER"); }
};

// The first diff applied binds its list; KOB.SER is written only when a
// binding changes, and another run reads it back.
TEST_F(SeriesBindingTest, TheFirstAppliedDiffBindsItsListAndTheBindingIsKept) {
  SeriesBindings bindings = SeriesBindings::Load(settings_);
  EXPECT_EQ(bindings.SeriesOf("FILES.BBS"), std::nullopt);
  bindings.Bind("FILES.BBS", "123456");
  bindings.Bind("A B.LST", "654321");  // list names may hold blanks
  EXPECT_EQ(
      ReadFile(SeriesFile()),
      "; KOB: die Serie (ADRESSE des Absenders) jeder empfangenen Liste, Zeit und Größe nach ihrem letzten "
      "Diff\n"
      "654321 A B.LST\n"
      "123456 FILES.BBS\n");
  std::filesystem::last_write_time(SeriesFile(), std::filesystem::file_time_type{});
  bindings.Bind("FILES.BBS", "123456");
  EXPECT_EQ(std::filesystem::last_write_time(SeriesFile()), std::filesystem::file_time_type{})
      << "rewritten without a change";

  const SeriesBindings again = SeriesBindings::Load(settings_);
  EXPECT_EQ(again.SeriesOf("FILES.BBS"), "123456");
  EXPECT_EQ(again.SeriesOf("A B.LST"), "654321");
  EXPECT_EQ(again.SeriesOf("files.bbs"), std::nullopt) << "list names are file names, case kept";
  EXPECT_EQ(testing::ListDirectory(dir_.path()),
            (std::vector<std::string>{"KOB.SER", "in", "kob.log", "lists"}));
}

// SENDER= wins over KOB.SER; the first diff of the pinned series that is
// applied makes the pin the kept binding, so that the line may go.
TEST_F(SeriesBindingTest, APinWinsAndBecomesTheKeptBindingWithItsFirstDiff) {
  WriteFile(SeriesFile(), "123456 FILES.BBS\r\n; a sysop's note\n\n");
  settings_.Senders = {{"999999", "FILES.BBS"}, {"777777", "NEW.LST"}, {"888888", "FILES.BBS"}};
  SeriesBindings bindings = SeriesBindings::Load(settings_);
  EXPECT_EQ(bindings.SeriesOf("FILES.BBS"), "888888") << "the later line counts";
  EXPECT_EQ(bindings.SeriesOf("NEW.LST"), "777777");
  bindings.Bind("FILES.BBS", "888888");
  settings_.Senders.clear();
  EXPECT_EQ(SeriesBindings::Load(settings_).SeriesOf("FILES.BBS"), "888888");
  EXPECT_EQ(SeriesBindings::Load(settings_).SeriesOf("NEW.LST"), std::nullopt);
}

// The time and size a list got from its last diff go with its binding, and
// are written once at the end of the run (Save), not with every diff.
TEST_F(SeriesBindingTest, TheStateALastDiffGaveItsListIsKept) {
  SeriesBindings bindings = SeriesBindings::Load(settings_);
  const ListState state{platform::PackDateTime({2025, 3, 1, 10, 20, 30}), 1234};
  bindings.RecordListState("FILES.BBS", state);
  EXPECT_EQ(bindings.RecordedState("FILES.BBS"), std::nullopt) << "only a bound list has one";
  bindings.Bind("FILES.BBS", "123456");
  bindings.Bind("A VOM B.LST", "654321");  // " vom " may be part of a name
  bindings.RecordListState("FILES.BBS", state);
  bindings.RecordListState("A VOM B.LST", {state.time, 7});
  EXPECT_THAT(ReadFile(SeriesFile()), Not(HasSubstr("Bytes"))) << "not before Save";
  bindings.Save();
  EXPECT_EQ(
      ReadFile(SeriesFile()),
      "; KOB: die Serie (ADRESSE des Absenders) jeder empfangenen Liste, Zeit und Größe nach ihrem letzten "
      "Diff\n"
      "654321 A VOM B.LST vom 01.03.2025 10:20:30, 7 Bytes\n"
      "123456 FILES.BBS vom 01.03.2025 10:20:30, 1234 Bytes\n");
  const SeriesBindings again = SeriesBindings::Load(settings_);
  EXPECT_EQ(again.SeriesOf("FILES.BBS"), "123456");
  EXPECT_EQ(again.RecordedState("FILES.BBS"), state);
  EXPECT_EQ(again.RecordedState("A VOM B.LST"), (ListState{state.time, 7}));
  // A sysop's binding line without a state, and one named so that it looks
  // like one with a state, but is no longer than a name may be.
  WriteFile(SeriesFile(), "123456 FILES.BBS\n123456 X vom 1 B\n");
  const SeriesBindings edited = SeriesBindings::Load(settings_);
  EXPECT_EQ(edited.RecordedState("FILES.BBS"), std::nullopt);
  EXPECT_EQ(edited.SeriesOf("X vom 1 B"), "123456");
}

TEST_F(SeriesBindingTest, ADamagedLineStopsTheRun) {
  for (const char* line :
       {"12345 FILES.BBS", "123456", "123456 ../FILES", "QX123456 FILES.BBS",
        "123456 FILES.BBS vom 31.02.2025 10:20:30, 12 Bytes", "123456 FILES.BBS vom 01.03.2025 10:20:30, 12",
        "123456 FILES.BBS vom 01.03.2025 10:20:31, 12 Bytes",
        "123456 FILES.BBS vom 01.03.2025 10:20:30, -1 Bytes"}) {
    SCOPED_TRACE(line);
    WriteFile(SeriesFile(), std::string("123456 OK.LST\n") + line + "\n");
    EXPECT_THROW(SeriesBindings::Load(settings_), frame::OrderlyStop);
    EXPECT_THAT(ReadFile(settings_.LogName),
                HasSubstr("Fehler: " + SeriesFile() + " Zeile 2 ist beschädigt: \"" + line + "\" !"));
    log::OpenMainLog();  // the fatal error closed it
  }
}

TEST(ForeignSeriesText, NamesBothSeriesInCapitals) {
  EXPECT_EQ(ForeignSeriesText("qx999999.355", "FILES.BBS", "123456"),
            "qx999999.355: FILES.BBS gehört zur Serie QX123456, nicht zu QX999999 ! Diff bleibt liegen.");
}

}  // namespace
}  // namespace kob::update
