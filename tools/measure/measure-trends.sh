#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures vmd220-trends under Xvfb on the simulated driver, side by side with the monitor in the
# same run: both programs poll their own simulated VMD220 at 25 reports a second, the trends
# window shows all eight traces at the 1 h span over an hour of reports (--prefill 3600, with a
# short circuit of one report in it). Prints each program's CPU share of one core (from
# /proc/<pid>/stat) over the measured window, for the trends plot on QCustomPlot (the program's)
# and on Qt Charts (the library it was compared with), and the memory an hour of data takes: the
# resident set with the hour against the same program without it.
#
#   bash tools/measure/measure-trends.sh [--build-dir DIR] [--seconds N] [--warmup W]
#
# --build-dir: a build with vmd220-measure-monitor and vmd220-trends-measure (default build/measure,
# configured here in RelWithDebInfo as the release is; vmd220-trends-measure needs qt6-charts-dev
# and libqt6opengl6-dev). --seconds: length of each measured window (default 30), after --warmup
# seconds (default 5). Needs xvfb. Not part of the tests: the figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build/measure
window=30
warmup=5
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --seconds) window=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh --measuring  # xvfb, Qt Charts
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMD_BUILD_TESTS=OFF \
    >/dev/null
fi
cmake --build "$build_dir" -j 2 --target vmd220-measure-monitor vmd220-trends-measure >/dev/null
monitor=$build_dir/tools/measure/vmd220-measure-monitor
trends=$build_dir/tools/measure/vmd220-trends-measure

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

# side_by_side PLOT: the monitor and the trends window at once; prints both CPU shares.
side_by_side() {
  local plot=$1 m t m0 t0 m1 t1
  "$monitor" >/dev/null 2>&1 &
  m=$!
  pids+=("$m")
  "$trends" --demo --prefill 3600 --span 1h --plot "$plot" >/dev/null 2>&1 &
  t=$!
  pids+=("$t")
  sleep "$warmup"
  m0=$(cpu_ticks "$m")
  t0=$(cpu_ticks "$t")
  sleep "$window"
  m1=$(cpu_ticks "$m")
  t1=$(cpu_ticks "$t")
  echo "plot=$plot trends_cpu_percent=$(percent $((t1 - t0)) "$window") monitor_cpu_percent=$(percent $((m1 - m0)) "$window") trends_rss_mb=$(( $(rss_kb "$t") / 1024 ))"
  kill "$m" "$t"
  wait "$m" "$t" 2>/dev/null || true
}

# rss_after ARGS...: the trends program's resident set after the warm-up, in kB.
rss_after() {
  local p rss
  "$trends" --demo --span 1h "$@" >/dev/null 2>&1 &
  p=$!
  pids+=("$p")
  sleep "$warmup"
  rss=$(rss_kb "$p")
  kill "$p"
  wait "$p" 2>/dev/null || true
  echo "$rss"
}

echo "25 reports a second, eight traces, 1 h span with an hour of data; ${window} s measured after ${warmup} s:"
side_by_side qcustomplot
side_by_side charts
empty=$(rss_after)
hour=$(rss_after --prefill 3600)
echo "memory: empty_rss_mb=$((empty / 1024)) hour_rss_mb=$((hour / 1024)) hour_minus_empty_mb=$(( (hour - empty) / 1024 ))"
