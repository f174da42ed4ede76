// The after-make command: AFTERMAKE, run once at the end of a MAKE run that
// produced a diff.
#pragma once

#include <string>

namespace kob::external {

// AFTERMAKE with its first "%NAME" (in any case) replaced by the produced
// file's name and its first "%SIG" by the name of the produced file's
// signature (empty when MAKE signs nothing), each shell-quoted where needed.
std::string AfterMakeCommand(const std::string& after_make, const std::string& produced_name,
                             const std::string& signature_name = "");

// Runs AfterMakeCommand through the command processor in the current
// directory and waits for it. Neither a failed start nor the command's result
// is reported.
void RunAfterMake(const std::string& after_make, const std::string& produced_name,
                  const std::string& signature_name = "");

}  // namespace kob::external
