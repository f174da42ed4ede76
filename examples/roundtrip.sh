#!/usr/bin/env bash
# A real round trip with the example configurations: a sender makes a
# complete diff and then a change diff of a sample list, packed with ZIP; the
# archives are carried to a receiver's INPATH; the receiver's update brings
# its list to the sender's bytes and file time.
#
#   examples/roundtrip.sh [path/to/kob]
#
# Without an argument it takes build/src/kob of the source tree, else the kob
# on PATH (the installed package: /usr/share/doc/kob/examples/roundtrip.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
default=$here/../build/src/kob
[ -x "$default" ] || default=$(command -v kob || echo "$default")
kob=$(realpath "${1:-$default}")
[ -x "$kob" ] || { echo "kob not found at $kob; build it first" >&2; exit 1; }
export COMSPEC=${COMSPEC:-/bin/sh}

work=$(mktemp -d "${TMPDIR:-/tmp}/kob-roundtrip-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$here/sender" "$here/receiver" "$work/"
ln -s "$kob" "$work/sender/kob"
ln -s "$kob" "$work/receiver/kob"
sender=$work/sender
receiver=$work/receiver
list=$sender/lists/FILES.BBS

# A sample list of CR LF lines, dated two days ago.
for i in $(seq 1 500); do
  printf 'FILE%04d.ZIP  %6d  01-%02d-97  Sample file number %d\r\n' "$i" $((i * 37)) $((i % 28 + 1)) "$i"
done > "$list"
touch -d '2 days ago' "$list"

step() { echo; echo "== $*"; }
carry() {  # copy the sender's new archives to the receiver's INPATH
  cp "$sender"/out/QX*.Z* "$receiver/in/"
  rm -f "$sender"/out/QX*.Z*
}
# Diffs carry file times to 2 seconds (the packed DOS date and time), so the
# receiver's list gets the sender's time rounded down to an even second.
same() { cmp -s "$list" "$receiver/lists/FILES.BBS" &&
         [ $(($(stat -c %Y "$list") / 2)) = $(($(stat -c %Y "$receiver/lists/FILES.BBS") / 2)) ]; }

step "sender: kob MAKE (first run: the complete list)"
(cd "$sender" && ./kob MAKE)
carry
step "receiver: kob"
(cd "$receiver" && ./kob)
same || { echo "FAILED: the receiver's list differs after the complete diff" >&2; exit 1; }

# The operator changes the list today: one line changed, one removed, two added.
sed -i -e 's/Sample file number 42\r/Changed description of file 42\r/' -e '/FILE0100/d' "$list"
printf 'NEWFILE1.ZIP   1234  12-22-26  A new upload\r\nNEWFILE2.ZIP   5678  12-22-26  Another new upload\r\n' >> "$list"
touch "$list"

step "sender: kob MAKE (a change diff)"
(cd "$sender" && ./kob MAKE)
carry
step "receiver: kob"
(cd "$receiver" && ./kob)
same || { echo "FAILED: the receiver's list differs after the change diff" >&2; exit 1; }

echo
echo "Round trip OK: the receiver's FILES.BBS equals the sender's, bytes and file time (to 2 seconds)."
echo "Sender's FILES.BBS of diffs:"
cat "$sender/out/FILES.BBS" | iconv -f CP850 -t UTF-8 2>/dev/null || cat "$sender/out/FILES.BBS"
