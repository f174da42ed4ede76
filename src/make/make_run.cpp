#include "make/make_run.h"

namespace kob::make {

void MakeRun(const frame::Settings& /*settings*/, const std::string& /*interval_argument*/) {}

}  // namespace kob::make
