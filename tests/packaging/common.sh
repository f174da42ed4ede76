# shellcheck shell=bash
# Helpers of the packaging and example tests, sourced by packaging_test.sh and
# examples_test.sh: the scratch directory, the verdicts and the check of an
# instance directory run by an installed kob.
#
# Sets: scratch (removed at exit), version, banner.
set -euo pipefail

version=1.73
# shellcheck disable=SC2034 # used by the scripts that source this one
banner="KOB - Tamvoro V$version"
export COMSPEC=/bin/sh TZ=${TZ:-Europe/Berlin}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kob-packaging-XXXXXX")
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
# expect_silent WHAT COMMAND...: COMMAND must succeed and print nothing.
expect_silent() {
  local what=$1 out
  shift
  out=$("$@" 2>&1) || fail "$what: exit status $?: $out"
  [ -z "$out" ] || fail "$what printed:"$'\n'"$out"
}

# A receiver's KOB.CFG with relative paths; the unpackers are never run.
receiver_config() {
  printf '%s\n' "LOGNAME=log/kob.log" "INPATH=in" "LISTPATH=lists" "$@" \
    "OS2UNPACKERARC=arc xo %A" "OS2UNPACKERARJ=arj e -y %A" "OS2UNPACKERLHA=lha xfiq %A" \
    "OS2UNPACKERZIP=unzip -o -qq %A" "OS2UNPACKERRAR=unrar-free -x -f %A"
}

new_instance() {  # DIR BIN: an instance directory with a symlink to BIN
  mkdir -p "$1/in" "$1/lists" "$1/log"
  ln -s "$2" "$1/kob"
}

# A symlink to `bin` makes its directory the instance: KOB.CFG is read there
# and KOB.MSG written there, while the paths in KOB.CFG are relative to the
# directory kob is started in.
check_instance() {
  local bin=$1 dir=$scratch/instance-$RANDOM out status
  new_instance "$dir" "$bin"
  receiver_config > "$dir/KOB.CFG"

  out=$(cd "$dir" && ./kob) || fail "./kob in the instance: exit status $?: $out"
  grep -qxF "Aktualisiere Filelisten ..." <<<"$out" || fail "./kob did not run the update: $out"
  [ -s "$dir/log/kob.log" ] || fail "./kob did not write the instance's log/kob.log"

  local elsewhere=$scratch/elsewhere-$RANDOM
  mkdir -p "$elsewhere/in" "$elsewhere/lists" "$elsewhere/log"
  (cd "$elsewhere" && "$dir/kob" >/dev/null) || fail "$dir/kob from another directory: exit status $?"
  [ -s "$elsewhere/log/kob.log" ] || fail "paths in KOB.CFG are not relative to the current directory"
  [ ! -e "$elsewhere/KOB.MSG" ] || fail "a run without problems wrote KOB.MSG"

  receiver_config WRITEMSG | grep -v '^LISTPATH=' > "$dir/KOB.CFG"
  status=0
  out=$(cd "$elsewhere" && "$dir/kob") || status=$?
  [ "$status" = 1 ] || fail "a missing LISTPATH ended with exit status $status, not 1"
  grep -qF "(4) Angabe über LISTPATH fehlt !" "$dir/KOB.MSG" ||
    fail "the fatal error did not reach the instance's KOB.MSG: $out"

  local empty=$scratch/empty-$RANDOM
  new_instance "$empty" "$bin"
  status=0
  out=$(cd "$empty" && ./kob 2>&1) || status=$?
  if [ "$status" != 1 ] || ! grep -qxF "Fehler: (1) Konfigurationsdatei KOB.CFG fehlt !" <<<"$out"; then
    fail "an instance without KOB.CFG: exit status $status, screen: $out"
  fi
}
