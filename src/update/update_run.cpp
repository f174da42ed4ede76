#include "update/update_run.h"

namespace kob::update {

void UpdateRun(const frame::Settings& /*settings*/) {}

}  // namespace kob::update
