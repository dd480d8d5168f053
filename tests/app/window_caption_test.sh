#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The caption as the window manager reads it: _NET_WM_NAME and WM_NAME of the monitor's real window
# on an X server of its own (Xvfb, started by with_xvfb.sh), which must be exactly "VMD220-PC  1.01"
# (the task-bar button shows the same). Needs Xvfb and xprop/xwininfo (packages xvfb, x11-utils);
# no display, no device.
#
#   with_xvfb.sh window_caption_test.sh PATH-TO-vmd220-pc
set -euo pipefail
program=$1
want='VMD220-PC  1.01'
for tool in xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (package x11-utils)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 200); do
  # The program's top-level window, by its class (Qt's client leader window has none).
  # awk reads the whole tree: a reader that stopped early could fail xwininfo with SIGPIPE.
  window=$(xwininfo -root -tree | awk '/\("vmd220-pc" / && !found {print $1; found = 1}')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/program.log"; echo "FAIL: no window of the monitor appeared"; exit 1; }

failed=0
for property in _NET_WM_NAME WM_NAME; do
  line=$(xprop -id "$window" "$property")
  shown=$(printf '%s\n' "$line" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
  if [ "$shown" = "$want" ]; then
    echo "ok: $property is \"$shown\""
  else
    echo "FAIL: $property: $line, want \"$want\""
    failed=1
  fi
done
exit "$failed"
