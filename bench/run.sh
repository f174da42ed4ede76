#!/usr/bin/env bash
# Builds kob and the benchmark driver (Release) where needed and runs the
# benchmark in a fresh scratch directory, which is removed at the end.
# Arguments are passed on to kob_bench (see bench/README.md), e.g.
#   bench/run.sh --runs 3 --sizes 10
# Exit code: 0 all targets met, 1 a target missed, 2 the benchmark failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOB_BENCH_BUILD:-$root/build-bench}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOB_BUILD_BENCH=ON -DKOB_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kob kob_bench kob_bench_fixed_key >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kob-bench-XXXXXX")"
tmpfs="$(mktemp -d /dev/shm/kob-bench-in-XXXXXX)"
trap 'rm -rf "$scratch" "$tmpfs"' EXIT
echo "Scratch data in $scratch and $tmpfs (removed at the end)"

status=0
"$build/bench/kob_bench" --kob "$build/src/kob" --dir "$scratch" --tmpfs "$tmpfs" "$@" || status=$?
exit "$status"
