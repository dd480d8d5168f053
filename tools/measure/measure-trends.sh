#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures vmd220-trends under Xvfb over a whole shift:
#  - opening a recording of H hours (default 8: 720,000 rows of the demo's simulated driver, made
#    by vmd220-measure-recording) from the command line until its plot is drawn and the window
#    written as a picture (--screenshot, --seconds 0): the wall time of the whole run, the same
#    for the program without a recording (its start-up and the picture), and the peak resident
#    memory of both;
#  - the live window at 25 reports a second with eight hours of history (--demo --prefill 28800)
#    at the spans 10 s, 1 min, 1 h and 8 h: its CPU share of one core (from /proc/<pid>/stat);
#  - the resident memory of the eight hours of history against the same program without them.
#
#   bash tools/measure/measure-trends.sh [--build-dir DIR] [--hours H] [--seconds N] [--warmup W]
#                                        [--rounds R]
#
# --build-dir: a build with vmd220-trends and vmd220-measure-recording (default build/release,
# configured with the release preset when missing). --seconds: each CPU window (default 30), after
# --warmup seconds (default 15: the prefill of eight hours comes first). --rounds: how often the
# recording is opened (default 3). Needs xvfb. Not part of the tests: the figures depend on the
# machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build/release
hours=8
window=30
warmup=15
rounds=3
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --hours) hours=$2; shift 2 ;;
    --seconds) window=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

command -v Xvfb >/dev/null || bash scripts/install-deps.sh
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake --preset release -B "$build_dir" >/dev/null
fi
cmake --build "$build_dir" -j 2 --target vmd220-trends vmd220-measure-recording >/dev/null
trends=$build_dir/trends/window/vmd220-trends
make_recording=$build_dir/tools/measure/vmd220-measure-recording

scratch=$(mktemp -d)
xvfb_pid=
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb 1920x1080x24 "$scratch"

ticks_per_s=$(getconf CLK_TCK)
cpu_ticks() { # utime + stime of a process, in ticks
  local stat
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
percent() { awk -v t="$1" -v hz="$ticks_per_s" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# timed ARGS...: runs the program to its end; prints "wall_seconds peak_rss_kb".
timed() {
  /usr/bin/time -f "%e %M" -o "$scratch/time" "$trends" "$@" >/dev/null 2>"$scratch/err" ||
    { cat "$scratch/err" >&2; return 1; }
  cat "$scratch/time"
}

recording=$scratch/shift.csv
"$make_recording" --hours "$hours" "$recording"
rows=$(grep -c "^\"\?status" "$recording")
echo "opening a recording of $hours h ($rows reports, $(mb $(( $(stat -c %s "$recording") / 1024 ))) MB), $rounds rounds:"
for round in $(seq "$rounds"); do
  read -r empty_s empty_kb < <(timed --screenshot "$scratch/empty.png" --seconds 0)
  read -r open_s open_kb < <(timed "$recording" --screenshot "$scratch/open.png" --seconds 0)
  echo "round=$round open_s=$open_s startup_s=$empty_s open_minus_startup_s=$(awk -v a="$open_s" -v b="$empty_s" 'BEGIN { printf "%.2f", a - b }') peak_rss_mb=$(mb "$open_kb") empty_peak_rss_mb=$(mb "$empty_kb") recording_mb=$(mb $((open_kb - empty_kb)))"
done

# live SPAN: the demo with eight hours of history at SPAN; prints its CPU share and memory.
live() {
  local span=$1 p c0 c1
  "$trends" --demo --prefill 28800 --span "$span" >/dev/null 2>&1 &
  p=$!
  pids+=("$p")
  sleep "$warmup"
  c0=$(cpu_ticks "$p")
  sleep "$window"
  c1=$(cpu_ticks "$p")
  echo "span=$span cpu_percent=$(percent $((c1 - c0)) "$window") rss_mb=$(mb "$(rss_kb "$p")")"
  kill "$p"
  wait "$p" 2>/dev/null || true
}

# rss_after ARGS...: the demo's resident set after the warm-up, in kB.
rss_after() {
  local p rss
  "$trends" --demo "$@" >/dev/null 2>&1 &
  p=$!
  pids+=("$p")
  sleep "$warmup"
  rss=$(rss_kb "$p")
  kill "$p"
  wait "$p" 2>/dev/null || true
  echo "$rss"
}

echo "live, 25 reports a second, eight hours of history, ${window} s measured after ${warmup} s:"
for span in 10s 1min 1h 8h; do live "$span"; done
empty=$(rss_after --span 8h)
shift_kb=$(rss_after --span 8h --prefill 28800)
echo "memory: empty_rss_mb=$(mb "$empty") eight_hours_rss_mb=$(mb "$shift_kb") eight_hours_minus_empty_mb=$(mb $((shift_kb - empty)))"
