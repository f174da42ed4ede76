#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a while on a
# copy of its saved corpus in fuzz/corpus/<target>/.
#
#   fuzz/run.sh [--merge] [--jobs N] [SECONDS] [TARGET...]
#
# SECONDS per target, default 600. TARGET: apply_diff, config, line_compare,
# signature (default all). --jobs N runs N targets at a time (default: the
# number of cores, at most the number of targets). --merge adds the inputs that reach
# new coverage to the saved corpus (libFuzzer -merge=1); without it the
# saved corpus is left as it is. Prints executions and coverage (cov, ft) of
# each target. Exit code: 0 nothing found, 1 a target crashed, leaked or
# hung (its input is kept in build-fuzz/artifacts/<target>/), 2 usage or
# build failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOB_FUZZ_BUILD:-$root/build-fuzz}"

merge=0
jobs=$(nproc)
seconds=600
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --merge) merge=1 ;;
    --jobs) jobs=$2; shift ;;
    [0-9]*) seconds=$1 ;;
    apply_diff|config|line_compare|signature) targets+=("$1") ;;
    *) echo "usage: $0 [--merge] [--jobs N] [SECONDS] [TARGET...]" >&2; exit 2 ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(apply_diff config line_compare signature)

# The largest input of each target: a line comparison needs more than 3000
# lines to fill a window; a KOB.CFG reader reads in 4096-byte pieces; a key
# or signature file is read up to 16 KB, which the longest input passes.
declare -A max_len=([apply_diff]=16384 [config]=8192 [line_compare]=65536 [signature]=36000)

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKOB_FUZZ=ON -DKOB_BUILD_TESTS=OFF -DKOB_BUILD_BENCH=OFF >/dev/null || exit 2
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null || exit 2

work="$(mktemp -d "${TMPDIR:-/tmp}/kob-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT

run_target() {  # TARGET: runs it, leaves its log in $work/TARGET.log
  local rc target=$1 corpus="$work/$1.corpus" artifacts="$build/artifacts/$1/"
  mkdir -p "$corpus" "$artifacts"
  cp "$root/fuzz/corpus/$target/"* "$corpus/"
  local dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "${dict[@]}" "$corpus" >"$work/$target.log" 2>&1 &&
    rc=0 || rc=$?  # under set -e a finding must not end the job before its rc is kept
  echo "$rc" >"$work/$target.rc"
  if [ "$merge" = 1 ] && [ "$(cat "$work/$target.rc")" = 0 ]; then
    "$build/fuzz/${target}_fuzz" -merge=1 -max_len="${max_len[$target]}" \
      "$root/fuzz/corpus/$target" "$corpus" >"$work/$target.merge.log" 2>&1
  fi
}

running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  run_target "$target" &
  running=$((running + 1))
done
wait

status=0
printf '%-13s %10s %9s %7s %7s %8s  %s\n' target executions exec/s cov ft corpus result
for target in "${targets[@]}"; do
  log="$work/$target.log"
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  stat() { grep -oE "^stat::$1: +[0-9]+" "$log" | grep -oE '[0-9]+$' || echo '?'; }
  field() { sed -nE "s/.*[[:space:]]$1: ([0-9]+[A-Za-z]*).*/\1/p" <<<"$done_line"; }
  rc=$(cat "$work/$target.rc")
  result=ok
  if [ "$rc" != 0 ] || [ -z "$done_line" ]; then
    artifact=$(grep -oE 'Test unit written to .*' "$log" | tail -1 | cut -d' ' -f5- || true)
    result="FOUND (exit $rc): ${artifact:-see the log below}"
    status=1
  fi
  printf '%-13s %10s %9s %7s %7s %8s  %s\n' "$target" "$(stat number_of_executed_units)" \
    "$(stat average_exec_per_sec)" "$(field cov)" "$(field ft)" "$(field corp | cut -d/ -f1)" "$result"
  if [ "$result" != ok ]; then
    echo "--- $target: end of the fuzzer's log"
    tail -60 "$log"
  fi
  if [ "$merge" = 1 ] && [ -f "$work/$target.merge.log" ]; then
    echo "    merged: $(grep -oE 'MERGE-OUTER: [0-9]+ new files' "$work/$target.merge.log" || echo 'see log')"
  fi
done
exit "$status"
