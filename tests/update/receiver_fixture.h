// A receiving system in a scratch directory, for the update tests that log:
// lists/ and in/, the logs going by settings_ with the main log kob.log
// open; the logs and KOB.MSG are closed again at the end.
#pragma once

#include <gtest/gtest.h>

#include "frame/config.h"
#include "log/log.h"
#include "log/message_file.h"
#include "test_util.h"

namespace kob::update {

class ReceiverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeDirectory(dir_.Path("lists"));
    testing::MakeDirectory(dir_.Path("in"));
    settings_.ListPath = dir_.Path("lists");
    settings_.InPath = dir_.Path("in");
    settings_.ProgramDir = dir_.path();
    settings_.LogName = dir_.Path("kob.log");
    log::UseSettings(settings_);
    log::OpenMainLog();
  }

  void TearDown() override {
    log::CloseMainLog();
    log::CloseMessageFile();
    static const frame::Settings kNoSettings;
    log::UseSettings(kNoSettings);
  }

  testing::ScopedTempDir dir_;
  frame::Settings settings_;
};

}  // namespace kob::update
