#include "log/attention.h"

#include "log/log.h"
#include "log/message_file.h"

namespace kob::log {

void NeedsAttention(const std::string& key, const std::string& text) {
  (void)key;
  LogLine('?', text, Echo::kError);
  WriteMessage(text);
}

}  // namespace kob::log
