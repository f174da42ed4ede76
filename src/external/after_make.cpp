#include "external/after_make.h"

#include "external/shell_quote.h"
#include "platform/process.h"

namespace kob::external {

std::string AfterMakeCommand(const std::string& after_make, const std::string& produced_name,
                             const std::string& signature_name) {
  return ReplacePlaceholder(ReplacePlaceholder(after_make, "%NAME", produced_name), "%SIG", signature_name);
}

void RunAfterMake(const std::string& after_make, const std::string& produced_name,
                  const std::string& signature_name) {
  (void)platform::RunCommandProcessor(platform::CommandProcessor(),
                                      AfterMakeCommand(after_make, produced_name, signature_name));
}

}  // namespace kob::external
