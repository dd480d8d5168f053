#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The watch service's unit as systemd reads it, offline (no systemd need be running, no root):
#   - `systemd-analyze verify` of an instance for a serial number: every message is a fault (an
#     unknown key or value is only a message; a command that is not there fails it);
#   - `systemd-analyze security` rates its hardening at most 2.0 (0 is safest; "OK" goes up to 4.9);
#   - it runs the watch with its metrics, as the service's own user, after loading the HID module.
#
#   check_unit.sh UNIT_FILE VMD220CTL WORK_DIR
#
# UNIT_FILE is dist/linux/vmd220-watch@.service or the one a package installed, VMD220CTL the
# program its ExecStart names. Both go into a scratch root (WORK_DIR/root) beside this machine's
# units, which verify reads for the targets the unit names. Exits 77 (skipped) when
# systemd-analyze is missing: bash scripts/install-deps.sh --packaging installs it (package systemd).
set -euo pipefail
[ "$#" -eq 3 ] || { echo "usage: check_unit.sh UNIT_FILE VMD220CTL WORK_DIR" >&2; exit 2; }
unit=$1 program=$2 work=$3
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIPPED: systemd-analyze is missing (package systemd; bash scripts/install-deps.sh --packaging)"
  exit 77
fi
[ -f "$unit" ] || { echo "FAIL: no unit file $unit" >&2; exit 1; }
[ -x "$program" ] || { echo "FAIL: no program $program" >&2; exit 1; }
units=/usr/lib/systemd/system
[ -d "$units" ] || units=/lib/systemd/system
[ -d "$units" ] || { echo "FAIL: this machine has no systemd units in /usr/lib/systemd/system" >&2; exit 1; }

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
name=$(basename "$unit")
instance="${name%@.service}@VMD-0042.service"
root="$work/root"
rm -rf "$work"
mkdir -p "$root/usr/lib/systemd" "$root/usr/bin"
cp -r "$units" "$root/usr/lib/systemd/system"
chmod -R u+w "$root/usr/lib/systemd/system"
cp "$unit" "$root/usr/lib/systemd/system/$name"
ln -s "$name" "$root/usr/lib/systemd/system/$instance"
cp "$program" "$root/usr/bin/vmd220ctl"
cp "$(type -P kill)" "$root/usr/bin/"
ln -s usr/bin "$root/bin"

if systemd-analyze verify --man=no --root="$root" "$instance" >"$work/verify.log" 2>&1 &&
  [ ! -s "$work/verify.log" ]; then
  echo "ok: systemd-analyze verify $instance: no message"
else
  sed 's/^/    /' "$work/verify.log" >&2
  fail "systemd-analyze verify complains about the unit (above)"
fi

systemd-analyze security --offline=true --root="$root" "$instance" >"$work/security.log" 2>&1 || true
exposure=$(sed -n 's/^.*Overall exposure level for [^:]*: \([0-9.]*\) .*$/\1/p' "$work/security.log")
if awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.0) }'; then
  echo "ok: systemd-analyze security: exposure $exposure"
else
  cat "$work/security.log" >&2
  fail "the unit's exposure is ${exposure:-unknown}, want at most 2.0"
fi

grep -Eq '^ExecStart=/usr/bin/vmd220ctl watch --reconnect --serial %i .*--metrics /var/lib/vmd220-watch/metrics/' \
  "$unit" || fail "the unit does not run the watch with its metrics"
grep -Eq '^User=vmd220-watch$' "$unit" || fail "the unit does not run as vmd220-watch"
# Its device policy names hidraw's major number, which systemd looks up as the service starts: the
# HID module, which registers it, must be loaded before.
if grep -Eq '^DeviceAllow=char-hidraw' "$unit"; then
  for key in Wants After; do
    grep -Eq "^$key=(.* )?modprobe@hid\.service( |\$)" "$unit" ||
      fail "the unit allows char-hidraw without $key=modprobe@hid.service"
  done
fi
exit "$failed"
