#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the tests need, builds them and runs them: with warnings as errors, then a brief
# run of the measuring script and the Debian package test on that build, then again under
# AddressSanitizer and UBSan, then the thread tests under ThreadSanitizer, then a short run of
# every fuzz target, then the Windows programs: cross-built, their tests and installer under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --packaging
jobs=$(nproc)

stage() { printf '\n=== %s ===\n' "$*"; }

stage "build and test (warnings as errors)"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs" --label-exclude packaging

stage "measuring script, a brief run: that it runs and prints its figures (no threshold)"
bash tools/measure/measure-monitor.sh --build-dir build/ci --seconds 2 --warmup 1 --rounds 1

stage "Debian package: build it, install it into a scratch root with dpkg, check it"
ctest --preset ci --label-regex packaging

stage "build and test under AddressSanitizer and UBSan, the link also on the real kernel stack"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" --label-exclude 'bench|packaging'

stage "thread tests under ThreadSanitizer: device threads, controller, discovery, hot-plug storm, the link on the real kernel stack"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target tsan_tests
ctest --preset tsan -j "$jobs" --label-regex tsan

stage "short fuzz run: every libFuzzer target for 20 s (a long run: see docs/building.md, Fuzzing)"
bash fuzz/run-fuzz.sh --seconds 20 --build-dir build/fuzz

stage "Windows: cross-built with MinGW-w64 (warnings as errors), every test and the installer under Wine"
bash scripts/windows/build.sh
