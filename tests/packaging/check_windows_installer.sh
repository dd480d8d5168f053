#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows installer as a user gets it, under Wine: cpack builds it from the Windows build tree;
# it is installed silently into a fresh Wine prefix (no Qt, no compiler runtime on its path: the
# installed programs must bring what they load); the Start menu entries, the uninstall entry and
# the files are checked; the installed monitor is started on an X server of the test's own and its
# window checked as Windows shows it (caption, client area, frame), and closed; vmd220ctl, the
# demo and Trends are started too; then the uninstaller runs silently and must leave nothing.
#
#   check_windows_installer.sh --cpack CPACK --build-dir DIR --probe window_probe.exe
#                              --version VERSION --work-dir DIR
set -euo pipefail

cpack="" build_dir="" probe="" version="" work_dir=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --cpack) cpack=$2 ;;
    --build-dir) build_dir=$2 ;;
    --probe) probe=$2 ;;
    --version) version=$2 ;;
    --work-dir) work_dir=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for value in cpack build_dir probe version work_dir; do
  [ -n "${!value}" ] || { echo "missing --${value//_/-}" >&2; exit 2; }
done
for tool in wine wineserver Xvfb makensis; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/windows/build.sh installs it)"; exit 1; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
step() { printf -- '--- %s\n' "$*"; }

rm -rf "$work_dir"
mkdir -p "$work_dir"
# shellcheck source=../../scripts/xvfb.sh
source "$(dirname "$0")/../../scripts/xvfb.sh"
xvfb_pid=
export WINEPREFIX="$work_dir/prefix"
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb 1024x768x24 "$work_dir"
unset QT_QPA_PLATFORM WINEPATH  # the installed programs on their own, on Qt's Windows platform
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

step "building the installer"
(cd "$build_dir" && "$cpack" -G NSIS) >"$work_dir/cpack.log" 2>&1 ||
  { cat "$work_dir/cpack.log"; echo "FAIL: cpack -G NSIS"; exit 1; }
installer=$(ls "$build_dir"/vmd220-monitor-"$version"-win64.exe)
ok "$(basename "$installer"), $(du -h "$installer" | cut -f1)"
case "$(od -An -tx1 -j "$(( $(od -An -tu4 -j60 -N4 "$installer") + 4 ))" -N2 "$installer" | tr -d ' ')" in
  6486) ok "a 64-bit installer" ;;
  *) fail "the installer is not a 64-bit program" ;;
esac

step "a fresh Wine prefix"
wineboot -i >"$work_dir/wineboot.log" 2>&1 || { cat "$work_dir/wineboot.log"; exit 1; }
wineserver -w
drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/VMD220 Monitor"
start=$(date +%s%N)
wine "$installer" /S
wineserver -w
ok "installed silently in $(( ($(date +%s%N) - start) / 1000000 )) ms"

step "what was installed"
for file in bin/vmd220-pc.exe bin/vmd220ctl.exe bin/vmd220-pc-demo.exe bin/vmd220-trends.exe \
            bin/Qt6Core.dll bin/Qt6Widgets.dll bin/platforms/qwindows.dll bin/libhidapi.dll \
            bin/libstdc++-6.dll README.md LICENSE Uninstall.exe; do
  [ -f "$folder/$file" ] && ok "$file" || fail "$file is missing in $folder"
done
menu=$(find "$drive_c" -path '*Start Menu/Programs/VMD220 Monitor' -type d | head -n 1)
[ -n "$menu" ] || fail "no Start menu folder \"VMD220 Monitor\""
for link in "VMD220 Monitor" "VMD220 Monitor demo (simulated driver)" "VMD220 Trends" \
            "VMD220 Trends demo (simulated driver)" "Uninstall"; do
  [ -n "$menu" ] && [ -f "$menu/$link.lnk" ] && ok "Start menu: $link" || fail "no Start menu entry \"$link\""
done
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VMD220 Monitor'
wine reg query "$uninstall_key" >"$work_dir/uninstall-key.txt" 2>&1 &&
  grep -q "DisplayName.*VMD220 Monitor" "$work_dir/uninstall-key.txt" &&
  ok "listed among the installed programs" || fail "no uninstall entry ($uninstall_key)"

step "the installed monitor's window"
windows_exe="C:\\Program Files\\VMD220 Monitor\\bin"
wine "$probe" "$windows_exe\\vmd220-pc.exe" --caption "VMD220-PC  1.01" --client 662x399 \
  --fixed-size || 
  fail "the installed monitor's window"
for program in vmd220-pc-demo vmd220-trends; do
  wine "$probe" "$windows_exe\\$program.exe" >"$work_dir/$program.log" 2>&1 &&
    ok "$program starts, shows its window and closes" || { cat "$work_dir/$program.log"; fail "$program"; }
done
wine "$windows_exe\\vmd220ctl.exe" list >"$work_dir/list.out" 2>&1 &&
  grep -q "no HID device present" "$work_dir/list.out" && ok "vmd220ctl list: no HID device" ||
  fail "vmd220ctl list: $(cat "$work_dir/list.out")"
# Wine lists no HID devices: status says so, with its exit code 3.
set +e
wine "$windows_exe\\vmd220ctl.exe" status >"$work_dir/status.out" 2>&1
code=$?
set -e
[ "$code" -eq 3 ] && grep -q "no VMD220 found" "$work_dir/status.out" &&
  ok "vmd220ctl status: no VMD220 found, exit code 3" ||
  fail "vmd220ctl status ended with $code: $(cat "$work_dir/status.out")"

step "uninstalling"
wine "$folder/Uninstall.exe" /S
wineserver -w
for _ in $(seq 100); do [ -e "$folder" ] || break; sleep 0.1; done
if [ -e "$folder" ]; then
  fail "left behind: $(cd "$folder" && find . -mindepth 1 | head -n 20 | tr '\n' ' ')"
else
  ok "the installation folder is gone"
fi
left=$(find "$drive_c" -iname '*VMD220*' 2>/dev/null | head -n 5)
[ -z "$left" ] && ok "no file or Start menu entry of it anywhere" || fail "left behind: $left"
wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there" ||
  ok "no uninstall entry any more"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "the installer passed"
