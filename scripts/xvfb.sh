# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced, not run: an X server of the caller's own for window tests and measurements.
#
#   start_xvfb SCREEN SCRATCH_DIR    e.g. start_xvfb 1280x1024x24 "$scratch"
#
# Starts Xvfb on a display number it picks itself (it writes the number once it accepts
# connections), exports DISPLAY and puts Qt on its X11 platform at scale 1. Sets xvfb_pid: the
# caller ends the server. Returns 1, with the server's log, when it does not start.
start_xvfb() {
  local screen=$1 scratch=$2
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  if [ ! -s "$scratch/display" ]; then
    echo "FAIL: Xvfb did not start:"
    cat "$scratch/xvfb.log"
    return 1
  fi
  export DISPLAY=":$(cat "$scratch/display")"
  export QT_QPA_PLATFORM=xcb
  unset QT_SCALE_FACTOR
}
