#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows programs, cross-built on Debian 12 with MinGW-w64 and tested under Wine: makes the
# libraries (build-deps.sh), builds the preset "windows" with warnings as errors, runs every test
# under Wine, then builds the installer, installs it silently into a fresh Wine prefix, starts the
# installed programs and uninstalls it (CTest label "packaging").
#
#   scripts/windows/build.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/windows/build-deps.sh
jobs=$(nproc)
deps=${VMD_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vmd220-windows}
export VMD_WINDOWS_DEPS=$deps

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# The tests' Wine prefix, made once before they run side by side.
WINEPREFIX="$deps/wine-prefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1
WINEPREFIX="$deps/wine-prefix" wineserver -w
ctest --preset windows -j "$jobs" --label-exclude packaging
ctest --preset windows --label-regex packaging
