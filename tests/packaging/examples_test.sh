#!/usr/bin/env bash
# The examples a sysop copies into the system: the systemd units and the
# logrotate file, each checked by the tool that reads it, and the AFTERMAKE
# lines of the sender's KOB.CFG, run by a real MAKE. All in a scratch
# directory: nothing is installed or started.
#
#   examples_test.sh systemd-units|logrotate|aftermake SOURCE_DIR BUILD_DIR
#
# Exit 0 passed, 1 failed, 77 skipped (the reason is printed).
mode=$1
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
# shellcheck source=tests/packaging/common.sh
. "$source_dir/tests/packaging/common.sh"

examples=$source_dir/examples

# The services run as an unprivileged user in a sandbox that leaves only
# the instance directory writable; systemd-analyze rates what a compromised
# run could still reach, from 0 (nothing) to 10, and below 4 is "OK". Then
# all four units of an instance "test" must load cleanly.
systemd_units() {
  command -v systemd-analyze >/dev/null || skip "systemd-analyze (systemd) is not installed"
  local unit out level
  for unit in kob-make@.service kob-update@.service; do
    local file=$examples/systemd/$unit
    grep -qxE 'User=[a-z][a-z0-9_-]*' "$file" && ! grep -qx 'User=root' "$file" ||
      fail "$unit does not run as an unprivileged user"
    for setting in ProtectSystem=strict "ReadWritePaths=/srv/kob/%i" NoNewPrivileges=yes PrivateTmp=yes; do
      grep -qxF "$setting" "$file" || fail "$unit lacks $setting"
    done
    # Exit code 10 (a problem that needs a person lasts) must mark the unit
    # failed, as every status but 0 does: no "-" that ignores the status,
    # no SuccessExitStatus= that takes another one for success.
    ! grep -qE '^ExecStart=[@:+!]*-' "$file" || fail "$unit ignores kob's exit status (ExecStart=-)"
    ! grep -qE '^SuccessExitStatus=' "$file" || fail "$unit takes another exit status than 0 for success"
    out=$(systemd-analyze security --offline=true --no-pager "$file" 2>&1) ||
      fail "systemd-analyze security $unit: exit status $?:"$'\n'"$out"
    level=$(sed -n 's/^.* Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$out")
    [ -n "$level" ] || fail "systemd-analyze security $unit printed no exposure level:"$'\n'"$out"
    echo "$unit: exposure $level"
    awk -v level="$level" 'BEGIN { exit !(level < 4) }' || fail "$unit: exposure $level, not below 4:"$'\n'"$out"
  done

  # The installed kob names the instance with -C; the instance holds no link
  # to kob. No condition on file times: a MAKE decides itself whether a diff
  # is due, and says so.
  for unit in kob-make@.service kob-update@.service; do
    grep -qE '^ExecStart=/usr/bin/kob -C /srv/kob/%i( MAKE)?$' "$examples/systemd/$unit" ||
      fail "$unit does not start /usr/bin/kob -C /srv/kob/%i"
    ! grep -qE '^(ExecCondition|WorkingDirectory)=' "$examples/systemd/$unit" ||
      fail "$unit has an ExecCondition= or a WorkingDirectory="
  done

  # systemd-analyze verify reads the units as the manager would, below a
  # root of their own: the system's unit directory, the units, the
  # installed kob, and an empty instance /srv/kob/test.
  local root=$scratch/root system_units
  system_units=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo /lib/systemd/system)
  [ -d "$system_units" ] || skip "no systemd unit directory at $system_units"
  mkdir -p "$root/usr/lib/systemd" "$root/etc/systemd/system" "$root/srv/kob/test" "$root/usr/bin"
  cp -r "$system_units/." "$root/usr/lib/systemd/system"
  cp "$examples"/systemd/kob-* "$root/etc/systemd/system/"
  cp "$build_dir/src/kob" "$root/usr/bin/kob"
  expect_silent "systemd-analyze verify" systemd-analyze verify --man=no --root="$root" \
    kob-make@test.service kob-make@test.timer kob-update@test.service kob-update@test.timer
}

# logrotate renames the log and KOB.MSG; kob, which opens them afresh at
# every run, starts new ones at the next run and leaves the rotated ones
# alone. The example is used as it stands with the instances below a scratch
# /srv/kob; as root, the instance belongs to another user than root or kob
# (nobody), as an instance run from a BBS user's crontab does.
logrotate_example() {
  local logrotate
  logrotate=$(PATH=$PATH:/usr/sbin:/sbin command -v logrotate) || skip "logrotate is not installed"
  local srv=$scratch/srv dir
  dir=$srv/receiver
  new_instance "$dir" "$build_dir/src/kob"
  receiver_config > "$dir/KOB.CFG"
  (cd "$dir" && ./kob >/dev/null) || fail "the first run"
  printf 'a problem\r\n' > "$dir/KOB.MSG"
  local owner
  owner=$(id -un)
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$scratch" "$srv"
    chown -R -h nobody: "$dir"
    owner=nobody
  fi
  local config=$scratch/logrotate.conf
  sed -e "s|/srv/kob/|$srv/|g" "$examples/logrotate/kob" > "$config"
  local rotate=("$logrotate" --state "$scratch/logrotate.state" --force "$config")
  "${rotate[@]}" >"$scratch/logrotate.out" 2>&1 || fail "logrotate:"$'\n'"$(cat "$scratch/logrotate.out")"
  [ -s "$dir/log/kob.log.1" ] && [ ! -e "$dir/log/kob.log" ] || fail "logrotate did not rename log/kob.log"
  [ -s "$dir/KOB.MSG.1" ] && [ ! -e "$dir/KOB.MSG" ] || fail "logrotate did not rename KOB.MSG"
  [ "$(stat -c %U "$dir/log/kob.log.1")" = "$owner" ] || fail "the rotated log no longer belongs to $owner"
  cp "$dir/log/kob.log.1" "$scratch/rotated"

  (cd "$dir" && ./kob >/dev/null) || fail "the run after the rotation"
  [ "$(grep -c '^----------  ' "$dir/log/kob.log")" = 1 ] ||
    fail "the run after the rotation did not start a new log:"$'\n'"$(cat "$dir/log/kob.log")"
  cmp -s "$scratch/rotated" "$dir/log/kob.log.1" || fail "the run after the rotation wrote into the rotated log"

  "${rotate[@]}" >"$scratch/logrotate.out" 2>&1 || fail "logrotate, again:"$'\n'"$(cat "$scratch/logrotate.out")"
  zcmp -s "$scratch/rotated" "$dir/log/kob.log.2.gz" || fail "the second rotation did not compress the first"
  [ -s "$dir/log/kob.log.1" ] || fail "the second rotation did not rename log/kob.log"
  [ "$(stat -c %U "$dir/log/kob.log.2.gz")" = "$owner" ] || fail "the compressed log no longer belongs to $owner"
}

# The AFTERMAKE lines of examples/sender/KOB.CFG, as written there, after a
# MAKE of the example sender, unsigned and with SIGNKEY: the htick line
# against a stand-in htick that records its arguments, the binkd line with
# two scratch file boxes. Signed, both hand on the signature first.
aftermake_examples() {
  command -v zip >/dev/null || skip "zip is not installed"
  local lines
  lines=$(sed -n 's/^;\(AFTERMAKE=.*\)/\1/p' "$examples/sender/KOB.CFG")
  [ "$(wc -l <<<"$lines")" = 2 ] || fail "examples/sender/KOB.CFG has not two AFTERMAKE examples:"$'\n'"$lines"
  local bin=$scratch/bin
  mkdir -p "$bin"
  printf '#!/bin/sh\nfor a; do printf "[%%s]" "$a"; done >> "$HTICK_ARGS"; echo >> "$HTICK_ARGS"\n' > "$bin/htick"
  chmod +x "$bin/htick"
  mkdir -p "$scratch/keys"
  "$build_dir/src/kob" --keygen "$scratch/keys" >"$scratch/keygen.out" 2>&1 ||
    fail "kob --keygen:"$'\n'"$(cat "$scratch/keygen.out")"

  local signed line dir boxes archive signature box expected
  for signed in no yes; do
    boxes=$scratch/boxes-$signed
    mkdir -p "$boxes/to1" "$boxes/to2"
    rm -f "$scratch/htick.args"
    local made=0
    while read -r line; do
      dir=$scratch/sender-$signed-$made
      cp -r "$examples/sender" "$dir"
      ln -s "$build_dir/src/kob" "$dir/kob"
      printf 'FILE%04d.ZIP  Sample file\r\n' 1 2 3 > "$dir/lists/FILES.BBS"
      sed -e "s|/var/spool/ftn/boxes/|$boxes/|" <<<"$line" >> "$dir/KOB.CFG"
      [ "$signed" = no ] || echo "SIGNKEY=$scratch/keys/kob.key" >> "$dir/KOB.CFG"
      (cd "$dir" && PATH=$bin:$PATH HTICK_ARGS=$scratch/htick.args ./kob MAKE >"$scratch/make.out" 2>&1) ||
        fail "MAKE with $line:"$'\n'"$(cat "$scratch/make.out")"
      made=$((made + 1))
    done <<<"$lines"
    archive=$(cd "$scratch/sender-$signed-0/out" && ls QX123456.Z*)
    signature=QS${archive#QX}
    expected="[hatch][out/$archive][KOBDIFFS][desc][KOB diff]"
    [ "$signed" = no ] || expected="[hatch][out/$signature][KOBDIFFS][desc][KOB diff]"$'\n'"$expected"
    [ "$(cat "$scratch/htick.args")" = "$expected" ] ||
      fail "htick (signed: $signed) was called with"$'\n'"$(cat "$scratch/htick.args")"
    for box in to1 to2; do
      expected=$archive
      [ "$signed" = no ] || expected=$(printf '%s\n' "$signature" "$archive" | sort)
      [ "$(ls -A "$boxes/$box" | sort)" = "$expected" ] ||
        fail "the file box $box (signed: $signed) holds: $(ls -A "$boxes/$box")"
      cmp -s "$scratch/sender-$signed-1/out/$archive" "$boxes/$box/$archive" || fail "the copy in $box differs"
      [ "$signed" = no ] || cmp -s "$scratch/sender-$signed-1/out/$signature" "$boxes/$box/$signature" ||
        fail "the signature's copy in $box differs"
    done
  done
}

case $mode in
  systemd-units) systemd_units ;;
  logrotate) logrotate_example ;;
  aftermake) aftermake_examples ;;
  *) fail "unknown mode $mode" ;;
esac
echo "passed: $mode"
