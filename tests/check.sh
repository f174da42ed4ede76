#!/usr/bin/env bash
# Builds kob and runs the whole test suite:
#   0. the format of every C++ file (clang-format) and the static checks of
#      the program's sources (clang-tidy, with the tree's .clang-tidy);
#   1. the normal build (build/) and every test, then the fault injection
#      over every N (KOB_FAULT_SWEEP=full: each call of each kind that a
#      MAKE or an update makes is failed once; normal runs try a sample);
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-asan/), whose end-to-end tests run the sanitized kob of that tree;
#      any sanitizer report fails the run: a report ends its process with
#      SIGABRT, never with an exit code kob itself uses, and AddressSanitizer
#      and LeakSanitizer reports also go to build-asan/sanitizer-reports/, so
#      that one from a kob whose exit code a test did not look at counts too;
#   3. each fuzz target for a short time on its saved corpus (fuzz/run.sh,
#      build-fuzz/), so that an input that once crashed a target stays fixed.
# KOB_FUZZ_SECONDS sets the time per fuzz target (default 10, which runs the
# saved corpus and a little more; 0 skips them).
# A stage whose tool is missing fails the run; none is skipped silently.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
phase() { echo "== $1 (after ${SECONDS} s)"; }
# require STAGE PROGRAM...: stops when a program the stage needs is missing.
require() {
  local stage=$1 program
  shift
  for program; do
    command -v "$program" >/dev/null && continue
    echo "tests/check.sh: $program is missing, which the stage \"$stage\" needs;" \
      "install the test packages: .ci/install-packages test" >&2
    exit 1
  done
}
require "build and tests" cmake ctest

phase "format and static checks"
require "format and static checks" git clang-format clang-tidy
git ls-files '*.cpp' '*.h' ':!:fuzz/corpus/*' | xargs clang-format --dry-run --Werror
# .clang-tidy checks the headers of the folders it lists; a folder of src/
# left out of that list would go unchecked.
for folder in src/*/; do
  folder=$(basename "$folder")
  grep -qE "^HeaderFilterRegex: .*[(|]$folder[|)]" .clang-tidy ||
    { echo "tests/check.sh: src/$folder is missing from HeaderFilterRegex in .clang-tidy" >&2; exit 1; }
done
cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DKOB_BUILD_TESTS=OFF -DKOB_BUILD_BENCH=OFF >/dev/null
tidy_args=()
# clang-tidy 14 cannot parse libstdc++ 12's <source_location>; stand in for it
# as the fuzz build does.
if [ "$(clang-tidy --version | sed -n 's/.*version \([0-9]*\).*/\1/p' | head -1)" -lt 15 ]; then
  tidy_args=(--extra-arg=-include "--extra-arg=$PWD/fuzz/source_location_shim.h")
fi
# clang-tidy writes its findings to standard output and ends with a status
# other than 0 for them (WarningsAsErrors) and for a file it cannot check;
# standard error has only its counts of suppressed warnings then.
tidy_errors=$(mktemp)
trap 'rm -f "$tidy_errors"' EXIT
tidy_status=0
findings=$(git ls-files 'src/*.cpp' |
  xargs -P "$jobs" -n 4 clang-tidy -p build-tidy --quiet "${tidy_args[@]}" 2>"$tidy_errors") || tidy_status=$?
if [ "$tidy_status" != 0 ] || [ -n "$findings" ]; then
  [ -z "$findings" ] || echo "$findings" >&2
  grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$tidy_errors" >&2 || true
  echo "tests/check.sh: clang-tidy found problems (exit status $tidy_status)" >&2
  exit 1
fi

phase "build and tests"
# The README's first command configures build/ without the tests; switch
# them on here in case it did.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOB_BUILD_TESTS=ON -DKOB_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

phase "fault injection, every N"
KOB_FAULT_SWEEP=full ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" -L '^fault-injection$'

phase "sanitizer build and tests"
# A Debug build: it compiles in half the time, and keeps the assertions.
# The tests of the package, the manual page and the systemd units do not
# run the sanitized kob (a package is built from the hardened, optimised
# build); the normal build has run them already. Neither does the kill
# test: it ends most of its runs with SIGKILL, where no sanitizer reports,
# and its other runs are the MAKE and update of the round trips; under the
# sanitizers it would take two minutes of the stage.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKOB_SANITIZE=ON -DKOB_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
status=0
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1:log_path=$reports/asan" \
UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1" \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -E '^(Packaging\.(debian-package|manual-page|systemd-units)|KillTest\..*)$' || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer reports:" >&2
  for report in "$reports"/*; do echo "--- $report" >&2; cat "$report" >&2; done
  status=1
fi
[ "$status" = 0 ] || exit "$status"

seconds=${KOB_FUZZ_SECONDS:-10}
if [ "$seconds" -gt 0 ]; then
  phase "fuzz targets, $seconds s each"
  require "fuzz targets" clang++
  fuzz/run.sh "$seconds"
fi
phase "done"

