// The after-make command: AFTERMAKE, run once at the end of a MAKE run that
// produced a diff.
#pragma once

#include <string>

#include "platform/process.h"

namespace kob::external {

// AFTERMAKE with its first "%NAME" (in any case) replaced by the produced
// file's name and its first "%SIG" by the name of the produced file's
// signature (empty when MAKE signs nothing), each shell-quoted where needed.
std::string AfterMakeCommand(const std::string& after_make, const std::string& produced_name,
                             const std::string& signature_name = "");

// Runs AfterMakeCommand through the command processor in the current
// directory and waits for it; returns how it ended. Reports nothing.
platform::CommandResult RunAfterMake(const std::string& after_make, const std::string& produced_name,
                                     const std::string& signature_name = "");

// What a run of `command` that ended with `result` failed at, or "" when it
// succeeded:
//   "AFTERMAKE endete mit Status 127: " + command
//   "AFTERMAKE lieferte Fehlercode #2: " + command     (it could not start)
std::string AfterMakeFailure(const platform::CommandResult& result, const std::string& command);

}  // namespace kob::external
