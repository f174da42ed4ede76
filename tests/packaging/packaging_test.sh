#!/usr/bin/env bash
# What a sysop installs: the install tree of `cmake --install`, the manual
# page, and the Debian package of `cpack -G DEB`, checked with lintian and
# installed with dpkg into a scratch root (never into the system running the
# test), then used the way the README says: an instance directory with a
# symlink to the installed kob, and the installed round trip.
#
#   packaging_test.sh install-tree|manual-page|debian-package SOURCE_DIR BUILD_DIR
#
# Exit 0 passed, 1 failed, 77 skipped (the reason is printed).
mode=$1
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
# shellcheck source=tests/packaging/common.sh
. "$source_dir/tests/packaging/common.sh"

doc=share/doc/kob
recommends="zip, unzip, arj, arc, lhasa, unrar-free"
installed_files=(bin/kob share/man/man1/kob.1.gz "$doc/README.md" "$doc/copyright"
  "$doc/changelog.Debian.gz" "$doc/examples/KOB.CFG.linux" "$doc/examples/roundtrip.sh"
  "$doc/examples/sender/KOB.CFG" "$doc/examples/receiver/KOB.CFG"
  "$doc/examples/cron/kob.crontab" "$doc/examples/logrotate/kob"
  "$doc/examples/systemd/kob-make@.service" "$doc/examples/systemd/kob-make@.timer"
  "$doc/examples/systemd/kob-update@.service" "$doc/examples/systemd/kob-update@.timer")
instance_dirs=(sender/in sender/lists sender/log sender/out receiver/in receiver/lists receiver/log)

# check_installed_files PREFIX [share/lintian/overrides/kob]: exactly the
# files the README promises, plus the given extras.
check_installed_files() {
  local prefix=$1 path
  shift
  for path in "${installed_files[@]}" "$@"; do
    [ -f "$prefix/$path" ] || fail "$path is not installed"
  done
  for path in bin/kob "$doc/examples/roundtrip.sh"; do
    [ -x "$prefix/$path" ] || fail "$path is not executable"
  done
  # Each instance directory is there, and not empty: a README says what it
  # is for (lintian warns of empty directories).
  for path in "${instance_dirs[@]}"; do
    [ -f "$prefix/$doc/examples/$path/README" ] || fail "the example directory $path has no README"
  done
  local stray expected=(! -path ./bin/kob ! -path ./share/man/man1/kob.1.gz ! -path "./$doc/*")
  for path in "$@"; do expected+=(! -path "./$path"); done
  stray=$(cd "$prefix" && find . -type f "${expected[@]}" | sort)
  [ -z "$stray" ] || fail "files installed beyond kob, its manual page and its documentation:"$'\n'"$stray"
  stray=$(find "$prefix" -type d -empty)
  [ -z "$stray" ] || fail "empty directories installed:"$'\n'"$stray"
  check_doc_references "$prefix"
}

# The installed documentation names only installed files: every
# /usr/share/doc/kob/… and /usr/share/man/… path in the README, the manual
# page and the examples, and every examples/… path of the README and the
# manual page, is there under PREFIX (which stands for /usr).
check_doc_references() {
  local prefix=$1 texts ref missing=
  texts=$(cat "$prefix/$doc/README.md"; zcat "$prefix/share/man/man1/kob.1.gz")
  while read -r ref; do
    compgen -G "$prefix/${ref#/usr/}" >/dev/null || missing+=" $ref"
  done < <( (echo "$texts"; find "$prefix/$doc/examples" -type f -exec cat {} +) |
    grep -oE '/usr/share/(doc/kob|man/man1)[A-Za-z0-9_./@*-]*' | sed -e 's/[.]*$//' | sort -u)
  while read -r ref; do
    compgen -G "$prefix/$doc/$ref" >/dev/null || missing+=" $ref"
  done < <(grep -oE '(^|[^/A-Za-z0-9_.])examples/[A-Za-z0-9_./@*-]*' <<<"$texts" |
    sed -e 's/^[^e]*//' -e 's/[.]*$//' | sort -u)
  [ -z "$missing" ] || fail "the installed documentation names files that are not installed:$missing"
}

install_tree() {
  local prefix=$scratch/prefix
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  check_installed_files "$prefix"
  [ "$("$prefix/bin/kob" --version)" = "$banner" ] || fail "the installed kob --version"
  check_instance "$prefix/bin/kob"
  # The README's round trip, run from the installed examples.
  "$prefix/$doc/examples/roundtrip.sh" "$prefix/bin/kob" >"$scratch/roundtrip.out" 2>&1 ||
    fail "the installed examples/roundtrip.sh:"$'\n'"$(cat "$scratch/roundtrip.out")"
}

manual_page() {
  command -v man >/dev/null || skip "man (man-db) is not installed"
  command -v groff >/dev/null || skip "groff is not installed"
  local page=$source_dir/doc/kob.1
  expect_silent "groff -man -ww" groff -k -man -ww -z "$page"
  if command -v mandoc >/dev/null; then
    expect_silent "mandoc -Tlint" mandoc -Tlint -Wall "$page"
  else
    echo "mandoc is not installed: the mandoc lint is left out"
  fi
  local warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l: exit status $?"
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

# The flags of a hardened Debian build, as the ELF file shows them: a
# position-independent executable, full RELRO with immediate binding, the
# stack protector, and fortified libc calls (which lintian checks too).
check_hardening() {
  local bin=$1
  readelf -h "$bin" | grep -qE 'Type: +DYN' || fail "$bin is not a position-independent executable"
  readelf -lW "$bin" | grep -q GNU_RELRO || fail "$bin has no RELRO segment"
  readelf -dW "$bin" | grep -qE 'FLAGS.*\bNOW\b' || fail "$bin is not linked with -z now"
  local imports
  imports=$(nm -D --undefined-only "$bin" | awk '{print $2}')
  grep -q '^__stack_chk_fail@' <<<"$imports" || fail "$bin is built without the stack protector"
  grep -qE '^__[a-z0-9_]+_(chk|2)@' <<<"$imports" || fail "$bin calls no fortified libc function"
}

# run_lintian DEB: no error, warning or informational tag; overrides only
# with a comment. Pedantic and experimental tags are shown, not counted.
run_lintian() {
  local deb=$1 out
  if ! command -v lintian >/dev/null; then
    echo "lintian is not installed: the package is not checked with it"
    return
  fi
  # Shown overrides count as failures for --fail-on, so the verdict is
  # taken from the tags printed.
  out=$(lintian --display-info --pedantic --display-experimental --show-overrides \
    --tag-display-limit 0 --fail-on none "$deb" 2>&1) || fail "lintian: exit status $?:"$'\n'"$out"
  out=$(grep -v '^running with root privileges is not recommended!$' <<<"$out" || true)
  echo "lintian $(lintian --version | sed 's/^Lintian v//'):"$'\n'"${out:-no tags}"
  ! grep -qE '^[EWI]: ' <<<"$out" || fail "lintian found errors, warnings or informational tags"
}

# Every lintian override follows a comment that says why (lintian shows the
# comment with each override of the block below it, up to an empty line).
check_override_comments() {
  local bare
  bare=$(awk '/^#/ { said = 1; next } /^[[:space:]]*$/ { said = 0; next } !said' "$1")
  [ -z "$bare" ] || fail "lintian overrides without a comment:"$'\n'"$bare"
}

debian_package() {
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
  local build_type
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
  case $build_type in
    Release | RelWithDebInfo | MinSizeRel) ;;
    *) skip "a package is built from an optimised build (this one is '$build_type')" ;;
  esac
  grep -qE '^KOB_HARDENING:BOOL=(OFF|FALSE|0)$' "$build_dir/CMakeCache.txt" &&
    skip "a package is built with KOB_HARDENING (it is off here)"

  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.out" 2>&1 ||
    fail "cpack -G DEB:"$'\n'"$(cat "$scratch/cpack.out")"
  local deb package_version
  deb=$(ls "$scratch"/package/kob_"$version"-*_*.deb)
  package_version=$(dpkg-deb -f "$deb" Version)
  # A revision after the hyphen, so that this package installs over one of
  # the same upstream version built before: 1.73 and an older revision.
  [[ $package_version =~ ^$version-[0-9]+$ ]] || fail "package version $package_version is not $version-<revision>"
  dpkg --compare-versions "$package_version" gt "$version" || fail "$package_version is not newer than $version"
  [ "$(dpkg-deb -f "$deb" Package)" = kob ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package maintainer"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" && grep -q 'libsodium23' <<<"$depends" ||
    fail "Depends: $depends"
  [ "$(dpkg-deb -f "$deb" Recommends)" = "$recommends" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
  [ "$(dpkg-deb -f "$deb" Suggests)" = "minisign" ] || fail "Suggests"

  # The package only brings its files: no maintainer scripts, no conffiles.
  local control
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
  [ "$control" = "./control ./md5sums " ] || fail "control members: $control"
  local unpacked=$scratch/unpacked
  dpkg-deb -x "$deb" "$unpacked"
  dpkg-deb -e "$deb" "$scratch/control"
  (cd "$unpacked" && md5sum --quiet -c "$scratch/control/md5sums") || fail "md5sums of the package"
  check_installed_files "$unpacked/usr" share/lintian/overrides/kob
  check_hardening "$unpacked/usr/bin/kob"
  check_override_comments "$unpacked/usr/share/lintian/overrides/kob"
  local changelog
  changelog=$(zcat "$unpacked/usr/$doc/changelog.Debian.gz")
  [ "$(head -1 <<<"$changelog")" = "kob ($package_version) unstable; urgency=medium" ] ||
    fail "the changelog's first entry is not the package's version: $(head -1 <<<"$changelog")"
  if command -v dpkg-parsechangelog >/dev/null; then
    [ "$(dpkg-parsechangelog -l- -S Version <<<"$changelog")" = "$package_version" ] ||
      fail "dpkg-parsechangelog reads another version from the changelog"
  fi
  check_licence "$unpacked/usr/$doc/copyright"
  run_lintian "$deb"
  install_into_scratch_root "$deb" "$package_version"
}

# The package's copyright file gives the licence of LICENSE, word for word:
# its stand-alone License paragraph is LICENSE from "Permission" on, each
# line indented by one blank, an empty line written as " .".
check_licence() {
  local copyright=$1
  grep -qxF "License: Expat" "$copyright" || fail "copyright names no Expat (MIT) licence"
  diff <(sed -n '/^Permission/,$p' "$source_dir/LICENSE") \
    <(awk '/^License: Expat$/ { n++; next } n == 2 && /^ / { print } n == 2 && !/^ / { exit }' "$copyright" |
      sed -e 's/^ //' -e 's/^\.$//') >"$scratch/licence.diff" ||
    fail "the licence in copyright is not that of LICENSE:"$'\n'"$(cat "$scratch/licence.diff")"
}

# The installed examples, copied as the README's quick starts copy them (the
# sender with a list), have nothing that `kob --check` reports where the
# package's recommendations are installed, as apt installs them.
check_examples() {
  local kob=$1 examples=$2 package missing=
  for package in ${recommends//,/}; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' || missing+=" $package"
  done
  if [ -n "$missing" ]; then
    echo "not installed:$missing: --check of the installed examples is left out"
    return
  fi
  local instance out
  for instance in sender receiver; do
    cp -r "$examples/$instance" "$scratch/example-$instance"
  done
  printf 'FILE0001.ZIP  Sample file\r\n' > "$scratch/example-sender/lists/FILES.BBS"
  for instance in sender receiver; do
    out=$("$kob" -C "$scratch/example-$instance" --check 2>&1) ||
      fail "kob --check of the installed $instance example: exit status $?:"$'\n'"$out"
    grep -qxF "Keine Probleme gefunden." <<<"$out" || fail "kob --check of the $instance example:"$'\n'"$out"
  done
}

# dpkg installs the package into a root of its own, with its own database
# and log; the dependencies are the system's, which the root lacks.
install_into_scratch_root() {
  local deb=$1 package_version=$2 root=$scratch/root
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
  touch "$root/var/lib/dpkg/status"
  # dpkg looks for ldconfig and start-stop-daemon on PATH, which for a user
  # often lacks the sbin directories.
  local dpkg=(env "PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin"
    dpkg --root="$root" --log="$root/var/log/dpkg.log" --force-depends)
  [ "$(id -u)" = 0 ] || dpkg+=(--force-not-root)
  "${dpkg[@]}" -i "$deb" >"$scratch/dpkg.out" 2>&1 || fail "dpkg -i:"$'\n'"$(cat "$scratch/dpkg.out")"
  [ "$("${dpkg[@]}" -s kob | sed -n 's/^Version: //p')" = "$package_version" ] || fail "dpkg -s kob"
  local kob=$root/usr/bin/kob
  [ "$("$kob" --version)" = "$banner" ] || fail "the installed kob --version: $("$kob" --version)"
  local warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/kob.1.gz" 2>&1 >/dev/null) ||
    fail "man -l kob.1.gz: exit status $?"
  [ -z "$warnings" ] || fail "man -l kob.1.gz warned:"$'\n'"$warnings"
  check_instance "$kob"
  "$root/usr/$doc/examples/roundtrip.sh" "$kob" >"$scratch/roundtrip.out" 2>&1 ||
    fail "the installed examples/roundtrip.sh:"$'\n'"$(cat "$scratch/roundtrip.out")"
  check_examples "$kob" "$root/usr/$doc/examples"
  "${dpkg[@]}" --purge kob >"$scratch/dpkg.out" 2>&1 || fail "dpkg --purge:"$'\n'"$(cat "$scratch/dpkg.out")"
  local left
  left=$(find "$root/usr" ! -type d 2>/dev/null || true)
  [ -z "$left" ] || fail "dpkg --purge left:"$'\n'"$left"
}

case $mode in
  install-tree) install_tree ;;
  manual-page) manual_page ;;
  debian-package) debian_package ;;
  *) fail "unknown mode $mode" ;;
esac
echo "passed: $mode"
