// The network simulation: one sender and many receivers running the real
// kob over days of edits on a real list. Each day the sender runs
// `kob MAKE` with PACKER=ZIP; every file it produces is delivered to every
// receiver's INPATH with a chance of loss and of duplication, after a random
// delay of whole days and in random order; every receiver runs `kob` each
// day. The simulation runs twice with the same deliveries: without a healing
// key and with COMPLETEEVERY=7, and prints per day how many receivers are in
// step (their list has the sender's bytes and time) and what they received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure.h"

namespace kob::bench {

struct SimBench {
  std::string kob;
  std::string dir;        // an empty scratch directory of its own
  std::string real_list;  // the list whose derived daily versions are sent
  int receivers = 50;
  int days = 90;
  double loss = 0.05;         // per file and receiver
  double duplication = 0.05;  // per file and receiver: delivered a second time
  int max_delay_days = 3;     // each delivery 0 to this many days late
  int jobs = 8;               // receivers run at once
  std::uint64_t seed = 1;
};

// Prints the daily table and the summaries. There is no target; a kob run
// that fails is counted and shown, and a MAKE that fails is a failed verdict.
std::vector<TargetResult> RunNetworkSim(const SimBench& bench);

}  // namespace kob::bench
