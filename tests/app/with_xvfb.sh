#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command on an X server of its own (Xvfb, on a display number nobody uses), with DISPLAY
# set and Qt on its X11 platform; ends the server afterwards and passes on the command's status.
# Needs Xvfb (package xvfb).
#
#   with_xvfb.sh COMMAND [ARGUMENT...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (package xvfb)"; exit 1; }
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "$0")/../../scripts/xvfb.sh"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb 1024x768x24 "$work"
export XDG_RUNTIME_DIR="$work"

status=0
"$@" || status=$?
exit "$status"
