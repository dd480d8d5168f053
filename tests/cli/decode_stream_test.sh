#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vmd220ctl decode reads standard input in constant memory: a generated gigabyte of recorded
# replies (with comments and blank lines) is decoded under an address-space limit far below the
# input's size, and every status reply comes out.
#
#   decode_stream_test.sh PATH-TO-vmd220ctl [MEGABYTES]
set -euo pipefail
ctl=$1
megabytes=${2:-1024}
limit_mb=256
info="02 0a 65 41 00 00 00 00 00 00 00 00 64 80 bb 00 00 64 00 e8 03 b8 0b"
status="02 0b 05 08 03 00 72 06 c4 09 02 02 46 00 24 fa ff ff dc 05 00 00 3b 5e 00 00 d4 fe e8 03"
block=$(printf '# %s\n\n%s' "recorded status, padded with a long comment: $(printf 'x%.0s' $(seq 200))" "$status")
block_bytes=$(( $(printf '%s\n' "$block" | wc -c) ))
blocks=$(( megabytes * 1024 * 1024 / block_bytes ))
command -v prlimit >/dev/null || { echo "FAIL: prlimit is missing (util-linux)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=$({ printf '%s\n' "$info"; yes "$block" | head -n "$((blocks * 3))"; } |
  { prlimit --as=$((limit_mb << 20)) -- "$ctl" decode --format json - 2>"$work/err"
    echo $? >"$work/code"; } |
  grep -c '"potentiometer"' || true)
echo "decoded $rows status replies of $blocks in $(( blocks * block_bytes >> 20 )) MiB of input," \
  "address space limited to $limit_mb MiB"
[ "$(cat "$work/code")" = 0 ] || { cat "$work/err"; echo "FAIL: exit code $(cat "$work/code")"; exit 1; }
[ "$rows" -eq "$blocks" ] || { echo "FAIL: $rows status replies decoded, want $blocks"; exit 1; }
