#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X server of its own (Xvfb, on a display number nobody uses), with DISPLAY
# set and Qt on its X11 platform; ends the server afterwards and passes on the command's status.
# Needs Xvfb and xwininfo (packages xvfb, x11-utils).
#
#   with_xvfb.sh COMMAND [ARGUMENT...]
set -euo pipefail
for tool in Xvfb xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (packages xvfb, x11-utils)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "FAIL: no free display number"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
xwininfo -root >/dev/null 2>&1 || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work"

status=0
"$@" || status=$?
exit "$status"
