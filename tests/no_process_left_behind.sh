#!/usr/bin/env bash
# The last test of the suite (CTest runs it after every other test): fails
# when a process that a test started is still running, and ends it.
#
#   no_process_left_behind.sh MARKER
#
# CTest gives every test KOB_TEST_MARKER=MARKER (the build tree), the
# end-to-end helpers hand it on to kob, and kob hands its environment on to
# the archivers and AFTERMAKE. So whatever a test started carries it, and no
# other process does: this test itself runs without it, and test runs of
# other build trees have markers of their own.
set -euo pipefail
marker=${1:?usage: $0 MARKER}

marked() {  # the ids of the running processes that carry the marker
  grep -lzxF -- "KOB_TEST_MARKER=$marker" /proc/[0-9]*/environ 2>/dev/null |
    sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' || true
}

# A process killed by the end of its test may take a moment to go.
pids=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  pids=$(marked)
  [ -n "$pids" ] || exit 0
  sleep 0.2
done
echo "Processes started by the tests are still running:" >&2
# shellcheck disable=SC2086 # one word per process id
ps -o pid,ppid,pgid,etimes,args -p "$(tr '\n' ',' <<<"$pids" | sed 's/,$//')" >&2 || true
# shellcheck disable=SC2086
kill -KILL $pids 2>/dev/null || true
echo "They have been ended. The test that started them must end them itself." >&2
exit 1
