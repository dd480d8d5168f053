#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the real monitor window under Xvfb, connected to a simulated VMD220 that answers the
# program's requests (vmd220-measure-monitor, built here in RelWithDebInfo as the release is), side by
# side with two baselines in the same run: an idle window of the same size with one 40 ms timer
# (vmd220-measure-idle, the floor) and the naive window, which rewrites and repaints every control
# on every tick (the ceiling). Cases run interleaved, round after round, so that a change of load
# meets all of them alike.
#
# Prints per case: CPU share of one core (from /proc/<pid>/stat; median and range over the
# rounds), wake-ups per second of the main thread and of the device threads (voluntary context
# switches), peak RSS (VmHWM), time from launch to the first shown frame, repaints per second
# (and how many repainted a control whose content had not changed), the time from a status report
# being read on its thread to its record being updated on the main thread; then the ratios to the
# baselines. A last case has the driver send 1,000 status reports a second on top of its replies:
# no backlog may build up and every report must reach the records.
#
#   bash tools/measure/measure-monitor.sh [--build-dir DIR] [--seconds N] [--warmup W] [--rounds R]
#                                         [--pieces]
#
# --pieces: also the monitor with each of its painting shortcuts left out in turn (frames, bars,
# labels, glyphs: app/painting_pieces.h), values unchanged and changing, in the same rounds, and a
# table of what each one saves.
# --seconds: length of each measured window (default 30; at most 15 for the 1,000/s case), after
# --warmup seconds (default 3) of start-up; --rounds: default 3. Needs xvfb (scripts/install-deps.sh
# installs it). Not part of the tests: the figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build/measure
window=30
warmup=3
rounds=3
pieces=0
while [ "$#" -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --seconds) window=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --pieces) pieces=1; shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh  # xvfb among the rest
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMD_BUILD_TESTS=OFF \
    >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target vmd220-measure-monitor vmd220-measure-idle >/dev/null
demo=$build_dir/tools/measure/vmd220-measure-monitor
idle=$build_dir/tools/measure/vmd220-measure-idle

scratch=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb 1280x1024x24 "$scratch"

ticks_per_s=$(getconf CLK_TCK)
now_ns() { date +%s%N; }
calc() { awk "BEGIN { printf \"%.${1}f\", $2 }"; }
# One line per thread: TID NAME CPU_US WAKEUPS, sorted by TID. CPU is the time on a CPU as the
# scheduler counts it, in nanoseconds (schedstat), else utime + stime in clock ticks, which
# resolve only 10 ms; wake-ups are voluntary context switches (each time the thread slept and was
# woken). Spaces in names become _.
threads() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v tid="${task##*/}" -v hz="$ticks_per_s" '
      FILENAME ~ /comm$/ { gsub(/ /, "_"); name = $0 }
      FILENAME ~ /\/stat$/ { sub(/.*\) /, ""); split($0, f, " "); ticks = f[12] + f[13] }
      FILENAME ~ /schedstat$/ { ns = $1 }
      /^voluntary_ctxt_switches/ { wake = $2 }
      END {
        cpu = (ns != "") ? ns / 1000 : ticks * 1e6 / hz
        if (name != "") printf "%s %s %.0f %s\n", tid, name, cpu, wake
      }' "$task/comm" "$task/stat" "$task/status" $([ -r "$task/schedstat" ] && echo "$task/schedstat")
  done 2>/dev/null | LC_ALL=C sort
}

# The programs of the cases; the demo gets its measuring options in run().
program_of() {
  case $1 in
    idle) echo "$idle" ;;
    naive-steady) echo "$demo --window naive --values steady" ;;
    steady) echo "$demo --values steady" ;;
    naive-changing) echo "$demo --window naive --values changing" ;;
    changing) echo "$demo --values changing" ;;
    stream) echo "$demo --values changing --stream 1000" ;;
    *-without-*) echo "$demo --values ${1%%-without-*} --without ${1##*-without-}" ;;
  esac
}
label_of() {
  case $1 in
    idle) echo "idle window, one 40 ms timer" ;;
    naive-steady) echo "naive window, values unchanged" ;;
    steady) echo "monitor, values unchanged" ;;
    naive-changing) echo "naive window, values changing" ;;
    changing) echo "monitor, values changing every tick" ;;
    stream) echo "monitor, 1,000 reports a second" ;;
    steady-without-*) echo "monitor without ${1##*-without-}, unchanged" ;;
    changing-without-*) echo "monitor without ${1##*-without-}, changing" ;;
  esac
}

# run CASE ROUND SECONDS: one run; leaves CASE.ROUND.measure (key=value) and, for the demo,
# CASE.ROUND.stats. The program outlives the measured window by far: the script ends it once it
# has read what it needs, however long the reading took.
run() {
  local name=$1 round=$2 seconds=$3
  local tag=$name.$round
  local stats_at launch pid w0 w1
  stats_at=$(calc 1 "$warmup + $seconds")
  read -r -a command <<<"$(program_of "$name")"
  if [ "$name" != idle ]; then
    command+=(--warmup "$warmup" --stats-at "$stats_at" --stats "$scratch/$tag.stats")
  fi
  launch=$(now_ns)
  "${command[@]}" --seconds "$(calc 1 "$stats_at + 600")" >"$scratch/$tag.log" 2>&1 &
  pid=$!
  program_pid=$pid
  sleep "$warmup"
  w0=$(now_ns); threads "$pid" >"$scratch/$tag.threads0"
  sleep "$seconds"
  w1=$(now_ns); threads "$pid" >"$scratch/$tag.threads1"
  local hwm
  hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  if [ "$name" != idle ]; then
    for _ in $(seq 600); do [ -f "$scratch/$tag.stats" ] && break; sleep 0.1; done
    [ -f "$scratch/$tag.stats" ] || { echo "run $tag wrote no figures:"; cat "$scratch/$tag.log"; exit 1; }
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  program_pid=
  local main_comm first_frame=
  main_comm=$(awk -v pid="$pid" '$1 == pid { print $2 }' "$scratch/$tag.threads0")
  [ "$name" != idle ] && first_frame=$(sed -n 's/^first_frame_unix_ns=//p' "$scratch/$tag.stats")
  # Per thread over the window: main, the device threads (unnamed, so named as the program), the
  # simulated driver's stream (sim-stream, not the monitor's own) and Qt's threads (the rest).
  LC_ALL=C join "$scratch/$tag.threads0" "$scratch/$tag.threads1" |
    awk -v pid="$pid" -v main_comm="$main_comm" -v w="$((w1 - w0))" \
        -v hwm="$hwm" -v launch="$launch" -v frame="$first_frame" '
      {
        kind = ($1 == pid) ? "main" : ($2 == main_comm ? "device" : ($2 == "sim-stream" ? "driver" : "qt"))
        cpu[kind] += $6 - $3; wake[kind] += $7 - $4
        per = per sprintf("%s%s=%dms", (n++ ? " " : ""), ($1 == pid ? "main" : $2), ($6 - $3) / 1000)
      }
      END {
        s = w / 1e9
        total = cpu["main"] + cpu["device"] + cpu["qt"] + cpu["driver"]
        printf "cpu_percent=%.3f\n", 100 * (total / 1e6) / s
        printf "cpu_own_percent=%.3f\n", 100 * ((total - cpu["driver"]) / 1e6) / s
        printf "cpu_main_percent=%.3f\n", 100 * (cpu["main"] / 1e6) / s
        printf "wake_main_per_s=%.1f\nwake_device_per_s=%.1f\nwake_qt_per_s=%.1f\n",
          wake["main"] / s, wake["device"] / s, wake["qt"] / s
        printf "rss_peak_mb=%.1f\n", hwm / 1024
        if (frame != "") printf "first_frame_ms=%.1f\n", (frame - launch) / 1e6
        printf "threads=%s\n", per
      }' >"$scratch/$tag.measure"
}

value() { sed -n "s/^$3=//p" "$scratch/$1.$2.measure"; }
stat() { sed -n "s/^$3=//p" "$scratch/$1.$2.stats"; }
# per_s CASE KEY: a count of the last round's stats per second of its window.
per_s() { awk -v n="$(stat "$1" "$rounds" "$2")" -v w="$(stat "$1" "$rounds" window_s)" 'BEGIN { printf "%.1f", n / w }'; }
# median CASE KEY [DIGITS]: the median over the rounds of a measured figure.
median() {
  local r
  for r in $(seq "$rounds"); do value "$1" "$r" "$2"; done | LC_ALL=C sort -g |
    awk -v d="${3:-2}" '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.*f", d, m }'
}
range() {
  local r
  for r in $(seq "$rounds"); do value "$1" "$r" "$2"; done | LC_ALL=C sort -g |
    awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'
}

cases=(idle naive-steady steady naive-changing changing stream)
piece_names=(frames bars labels glyphs)
if [ "$pieces" -eq 1 ]; then
  for piece in "${piece_names[@]}"; do cases+=("steady-without-$piece" "changing-without-$piece"); done
fi
echo "monitor (vmd220-measure-monitor) under Xvfb ($DISPLAY), $(nproc) cores, $rounds rounds of ${window} s windows after ${warmup} s"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
stream_window=$(( window < 15 ? window : 15 ))
for round in $(seq "$rounds"); do
  for name in "${cases[@]}"; do
    seconds=$window
    [ "$name" = stream ] && seconds=$stream_window
    run "$name" "$round" "$seconds"
  done
done
last=$rounds

printf '\n%-38s %16s %9s %10s %8s %8s %8s\n' "case" "CPU % (range)" "main" "device" "Qt" "RSS MB" "frame"
printf '%-38s %16s %9s %10s %8s %8s %8s\n' "" "" "wake-ups a second" "" "" "" "ms"
for name in "${cases[@]}"; do
  frame=-
  [ "$name" != idle ] && frame=$(median "$name" first_frame_ms 0)
  printf '%-38s %16s %9s %10s %8s %8s %8s\n' "$(label_of "$name")" \
    "$(median "$name" cpu_percent) ($(range "$name" cpu_percent))" \
    "$(median "$name" wake_main_per_s 1)" "$(median "$name" wake_device_per_s 1)" \
    "$(median "$name" wake_qt_per_s 1)" "$(median "$name" rss_peak_mb 1)" "$frame"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
steady_cpu=$(median steady cpu_percent)
changing_cpu=$(median changing cpu_percent)
echo
echo "monitor, values unchanged / idle window:          $(ratio "$steady_cpu" "$(median idle cpu_percent)") x  (goal <= 2)"
echo "monitor, values changing / naive window changing:  $(ratio "$changing_cpu" "$(median naive-changing cpu_percent)") x  (goal <= 0.25)"
echo "monitor, values changing, CPU:                     $changing_cpu %  (goal <= 1.5)"
echo "monitor, 1,000 reports a second, own threads:      $(median stream cpu_own_percent) %  (goal <= 5)"
echo "wake-ups per 40 ms tick, values unchanged:         main $(ratio "$(median steady wake_main_per_s 1)" 25), device threads $(ratio "$(median steady wake_device_per_s 1)" 25)"
echo "wake-ups per 40 ms tick, idle window:              main $(ratio "$(median idle wake_main_per_s 1)" 25)"

if [ "$pieces" -eq 1 ]; then
  # What each piece saves: the monitor without it less the monitor with everything, in per cent
  # of one core (medians over the rounds), and the repaints without it.
  difference() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.3f", a - b }'; }
  printf '\n%-10s %22s %22s %24s\n' "left out" "unchanged: CPU % (+)" "changing: CPU % (+)" \
    "repaints/s changing"
  for piece in "${piece_names[@]}"; do
    printf '%-10s %22s %22s %24s\n' "$piece" \
      "$(median "steady-without-$piece" cpu_percent 3) ($(difference "$(median "steady-without-$piece" cpu_percent 3)" "$(median steady cpu_percent 3)"))" \
      "$(median "changing-without-$piece" cpu_percent 3) ($(difference "$(median "changing-without-$piece" cpu_percent 3)" "$(median changing cpu_percent 3)"))" \
      "$(per_s "changing-without-$piece" paints_controls)"
  done
  printf '%-10s %22s %22s %24s\n' "(none)" "$(median steady cpu_percent 3)" \
    "$(median changing cpu_percent 3)" "$(per_s changing paints_controls)"
fi

# A latency in ms; "-" when no report was handed over (all were repeats).
ms() {
  awk -v v="$(stat "$1" "$last" "$2")" -v n="$(stat "$1" "$last" status_reports_handled)" \
    'BEGIN { if (n > 0) printf "%.3f", v / 1000; else print "-" }'
}
printf '\nThe monitor, round %s:\n%-44s %12s %12s %12s   %s\n' "$last" "" "steady" "changing" "1,000/s" "goal"
row() { printf '%-44s %12s %12s %12s   %s\n' "$@"; }
row "repaints of controls per second" "$(per_s steady paints_controls)" \
  "$(per_s changing paints_controls)" "$(per_s stream paints_controls)" "0 steady"
row "  of them unchanged controls (total)" "$(stat steady "$last" paints_unchanged_controls)" \
  "$(stat changing "$last" paints_unchanged_controls)" "$(stat stream "$last" paints_unchanged_controls)" "0"
row "repaints of window and frames per second" "$(per_s steady paints_containers)" \
  "$(per_s changing paints_containers)" "$(per_s stream paints_containers)" ""
read_handled() { echo "$(stat "$1" "$last" status_reports_read)/$(stat "$1" "$last" status_reports_handled)"; }
row "status reports read / handled (rest: repeats)" "$(read_handled steady)" \
  "$(read_handled changing)" "$(read_handled stream)" ""
row "hand-off read -> record, median, ms" "$(ms steady handoff_median_us)" \
  "$(ms changing handoff_median_us)" "$(ms stream handoff_median_us)" "<= 0.5"
row "hand-off read -> record, 99th pct, ms" "$(ms steady handoff_p99_us)" \
  "$(ms changing handoff_p99_us)" "$(ms stream handoff_p99_us)" ""
row "sent -> record, 99th pct, ms" "$(ms steady sent_to_record_p99_us)" \
  "$(ms changing sent_to_record_p99_us)" "$(ms stream sent_to_record_p99_us)" ""
row "reports sent / backlog max / at end" \
  "$(stat steady "$last" reports_sent)/$(stat steady "$last" backlog_max)/$(stat steady "$last" backlog_end)" \
  "$(stat changing "$last" reports_sent)/$(stat changing "$last" backlog_max)/$(stat changing "$last" backlog_end)" \
  "$(stat stream "$last" reports_sent)/$(stat stream "$last" backlog_max)/$(stat stream "$last" backlog_end)" "no backlog"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in "${cases[@]}"; do
  echo "CPU by thread ($name, round $last): $(value "$name" "$last" threads)"
done
echo "controls repainted (changing): $(stat changing "$last" paints_per_control)"
echo "controls repainted (steady):   $(stat steady "$last" paints_per_control)"
