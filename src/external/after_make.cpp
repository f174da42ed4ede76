/*
 * Fills in the AFTERMAKE command line, runs it through the command processor and words what went
 * wrong, with the exit result passed from the run to the failure text by the caller.
 */
#include "external/after_make.h"

#include "external/shell_quote.h"
#include "platform/error_number.h"
#include "platform/process.h"

namespace kob::external {

std::string AfterMakeCommand(const std::string& after_make, const std::string& produced_name,
                             const std::string& signature_name) {
  // With an empty signature name the first %SIG simply vanishes, because ShellQuote leaves an
  // empty value unquoted.
  return ReplacePlaceholder(ReplacePlaceholder(after_make, "%NAME", produced_name), "%SIG", signature_name);
}

platform::CommandResult RunAfterMake(const std::string& after_make, const std::string& produced_name,
                                     const std::string& signature_name) {
  return platform::RunCommandProcessor(platform::CommandProcessor(),
                                       AfterMakeCommand(after_make, produced_name, signature_name));
}

std::string AfterMakeFailure(const platform::CommandResult& result, const std::string& command) {
  // A command that never started has no exit status of its own, so the start error is looked at
  // first.
  if (result.start_error != platform::kOk) {
    return "AFTERMAKE lieferte Fehlercode #" + std::to_string(result.start_error) + ": " + command;
  }
  if (result.exit_status != 0) {
    return "AFTERMAKE endete mit Status " + std::to_string(result.exit_status) + ": " + command;
  }
  return "";
}

}  // namespace kob::external
