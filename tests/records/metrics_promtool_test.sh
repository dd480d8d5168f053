#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The metrics file of vmd220ctl watch --metrics in every case (metrics_cases), checked by
# Prometheus' own promtool: it parses as the text format and follows Prometheus' naming rules
# (promtool check metrics fails on a parse error and on every lint finding). Then the example
# alert rules the README shows: the same text as dist/prometheus/vmd220-alerts.yml, valid rules,
# and firing on the series the program writes (promtool test rules).
#
#   metrics_promtool_test.sh METRICS_CASES SOURCE_DIR WORK_DIR
# Exits 77 (skipped) when promtool is missing: bash scripts/install-deps.sh --packaging installs it
# (Debian's package prometheus).
set -euo pipefail
cases=$1 source=$2 work=$3
if ! command -v promtool >/dev/null 2>&1; then
  echo "SKIPPED: promtool is missing (package prometheus; bash scripts/install-deps.sh --packaging)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
"$cases" "$work"
failed=0
files=("$work"/*.prom)
[ "${#files[@]}" -ge 10 ] || { echo "FAIL: metrics_cases wrote ${#files[@]} files"; exit 1; }
for file in "${files[@]}"; do
  if output=$(promtool check metrics <"$file" 2>&1); then
    echo "ok: $(basename "$file")"
  else
    echo "FAIL: $(basename "$file"): promtool check metrics says:"
    printf '%s\n' "$output" | sed 's/^/    /'
    failed=1
  fi
done

rules="$source/dist/prometheus/vmd220-alerts.yml"
# The README's rules block is the file (without its licence line), line for line.
awk '/^```yaml vmd220-alerts.yml$/ {inside = 1; next} inside && /^```$/ {inside = 0} inside' \
  "$source/README.md" >"$work/readme-alerts.yml"
if grep -v '^# SPDX' "$rules" | diff -u - "$work/readme-alerts.yml"; then
  echo "ok: the README shows dist/prometheus/vmd220-alerts.yml"
else
  echo "FAIL: the README's alert rules differ from dist/prometheus/vmd220-alerts.yml"
  failed=1
fi
if promtool check rules "$rules"; then echo "ok: promtool check rules"; else failed=1; fi
cp "$rules" "$work/vmd220-alerts.yml"
cp "$source/tests/records/vmd220-alerts-test.yml" "$work/"
if (cd "$work" && promtool test rules vmd220-alerts-test.yml); then
  echo "ok: promtool test rules"
else
  failed=1
fi
exit "$failed"
