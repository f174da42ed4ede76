#!/usr/bin/env bash
# What a sysop installs: the install tree of `cmake --install`, the manual
# page, and the Debian package of `cpack -G DEB`, installed with dpkg and
# used the way the README says (an instance directory with a symlink to the
# installed kob).
#
#   packaging_test.sh install-tree|manual-page|debian-package SOURCE_DIR BUILD_DIR
#
# Exit 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

mode=$1
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
version=1.73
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
  out=$(cd "$empty" && ./kob) || status=$?
  [ "$status" = 1 ] && grep -qxF "Fehler: (1) Konfigurationsdatei KOB.CFG fehlt !" <<<"$out" ||
    fail "an instance without KOB.CFG: exit status $status, screen: $out"
}

check_installed_files() {  # PREFIX: exactly the files the README promises
  local prefix=$1 path
  for path in bin/kob share/man/man1/kob.1 share/doc/kob/README.md \
      share/doc/kob/examples/KOB.CFG.linux share/doc/kob/examples/roundtrip.sh \
      share/doc/kob/examples/sender/KOB.CFG share/doc/kob/examples/receiver/KOB.CFG \
      share/doc/kob/examples/cron/kob.crontab \
      share/doc/kob/examples/systemd/kob-make@.service share/doc/kob/examples/systemd/kob-make@.timer \
      share/doc/kob/examples/systemd/kob-update@.service share/doc/kob/examples/systemd/kob-update@.timer; do
    [ -f "$prefix/$path" ] || fail "$path is not installed"
  done
  for path in bin/kob share/doc/kob/examples/roundtrip.sh; do
    [ -x "$prefix/$path" ] || fail "$path is not executable"
  done
  for path in sender/in sender/lists sender/log sender/out receiver/in receiver/lists receiver/log; do
    [ -d "$prefix/share/doc/kob/examples/$path" ] || fail "the example directory $path is not installed"
  done
  local stray
  stray=$(cd "$prefix" && find . -type f ! -path ./bin/kob ! -path ./share/man/man1/kob.1 \
    ! -path './share/doc/kob/*')
  [ -z "$stray" ] || fail "files installed beyond kob, its manual page and its documentation:"$'\n'"$stray"
}

install_tree() {
  local prefix=$scratch/prefix
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  check_installed_files "$prefix"
  [ "$("$prefix/bin/kob" --version)" = "$banner" ] || fail "the installed kob --version"
  check_instance "$prefix/bin/kob"
  # The README's round trip, run from the installed examples.
  "$prefix/share/doc/kob/examples/roundtrip.sh" "$prefix/bin/kob" >"$scratch/roundtrip.out" 2>&1 ||
    fail "the installed examples/roundtrip.sh:"$'\n'"$(cat "$scratch/roundtrip.out")"
}

manual_page() {
  command -v man >/dev/null && command -v groff >/dev/null || skip "man (man-db) and groff are not installed"
  local page=$source_dir/doc/kob.1
  expect_silent "groff -man -ww" groff -k -man -ww -z "$page"
  local warnings
  warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || fail "man -l: exit status $?"
  [ -z "$warnings" ] || fail "man -l warned:"$'\n'"$warnings"
  local text
  # Into a pipe man leaves out the bold and underline overstrikes.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS CONFIGURATION "EXIT STATUS" ENVIRONMENT FILES \
      DIAGNOSTICS EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "the manual page has no section $section"
  done
  grep -qF "(1) Konfigurationsdatei KOB.CFG fehlt !" <<<"$text" || fail "German messages do not render"
  local wide
  wide=$(LC_ALL=C.UTF-8 grep -E '.{81}' <<<"$text" || true)
  [ -z "$wide" ] || fail "lines wider than 80 columns:"$'\n'"$wide"
  # Every numbered message of the program is explained in both documents.
  local number
  for number in $(grep -rhoE '"\([0-9]+(\.[0-9])?\) ' "$source_dir/src" | tr -d '"( )' | sort -u); do
    grep -qF "($number)" "$page" || fail "the manual page does not explain message ($number)"
    grep -qF "($number)" "$source_dir/README.md" || fail "README.md does not explain message ($number)"
  done
}

debian_package() {
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.out" 2>&1 ||
    fail "cpack -G DEB:"$'\n'"$(cat "$scratch/cpack.out")"
  local deb
  deb=$(ls "$scratch"/package/kob_${version}_*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = kob ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package maintainer"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" || fail "Depends: $depends"
  [ "$(dpkg-deb -f "$deb" Recommends)" = "zip, unzip, arj, arc, lhasa" ] || fail "Recommends"
  mkdir "$scratch/root"
  dpkg-deb -x "$deb" "$scratch/root"
  check_installed_files "$scratch/root/usr"

  [ "$(id -u)" = 0 ] || skip "installing with dpkg -i needs root (CI runs as root); the package itself is fine"
  # One package installation at a time, also across test runs.
  exec 9>"${TMPDIR:-/tmp}/kob-packaging-test.lock"
  flock -w 600 9 || fail "another packaging test holds the lock"
  if dpkg-query -W -f='${Status}' kob 2>/dev/null | grep -q 'install ok installed'; then
    skip "kob is installed on this system already; the test does not replace it"
  fi
  trap 'dpkg -r kob >/dev/null 2>&1 || true; cleanup' EXIT
  dpkg -i "$deb" >/dev/null
  [ "$(command -v kob)" = /usr/bin/kob ] || fail "kob is not on PATH after dpkg -i"
  [ "$(kob --version)" = "$banner" ] || fail "the installed kob --version: $(kob --version)"
  [ "$(man -w kob)" = /usr/share/man/man1/kob.1 ] || fail "man -w kob: $(man -w kob)"
  expect_silent "man kob" sh -c 'MANWIDTH=80 man kob >/dev/null'
  check_instance /usr/bin/kob
  # A bare `kob` is the installed program, whatever directory it is started in.
  if [ ! -e /usr/bin/KOB.CFG ]; then
    local dir=$scratch/bare out status=0
    new_instance "$dir" /usr/bin/kob
    receiver_config > "$dir/KOB.CFG"
    out=$(cd "$dir" && PATH="$dir:$PATH" kob) || status=$?
    [ "$status" = 1 ] && grep -qxF "Fehler: (1) Konfigurationsdatei KOB.CFG fehlt !" <<<"$out" ||
      fail "a bare kob read another KOB.CFG than /usr/bin/KOB.CFG: exit status $status: $out"
  fi
  dpkg -r kob >/dev/null
  [ ! -e /usr/bin/kob ] || fail "dpkg -r left /usr/bin/kob"
}

case $mode in
  install-tree) install_tree ;;
  manual-page) manual_page ;;
  debian-package) debian_package ;;
  *) fail "unknown mode $mode" ;;
esac
echo "passed: $mode"
