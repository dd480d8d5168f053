#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a program of the Windows cross build under Wine, as CTest and try_run do (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR):
#
#   wine-run.sh DEPS PROGRAM.exe [ARGUMENT...]
#
# - The DLLs it needs are found in DEPS (Qt, hidapi, QCustomPlot) and with the compiler's runtime.
# - Wine keeps variables named QT_* from Windows programs and passes WINEQT_* as QT_*: each QT_*
#   variable set here (QT_QPA_PLATFORM=offscreen for the window tests) is passed on that way.
# - Qt's offscreen platform reads its fonts from one folder on Windows: Wine's own (Tahoma among
#   them) unless QT_QPA_FONTDIR names another.
# - A Wine prefix of the build's own (DEPS/wine-prefix) unless WINEPREFIX is set; Wine's messages
#   are off unless WINEDEBUG is set.
set -euo pipefail
deps=$1
shift
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$deps/qt6-mingw/bin;$runtime;/usr/x86_64-w64-mingw32/lib;$deps/hidapi/bin;$deps/qcustomplot/bin${WINEPATH:+;$WINEPATH}"
export WINEPREFIX="${WINEPREFIX:-$deps/wine-prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
if [ -n "${QT_QPA_PLATFORM:-}" ] && [ -z "${QT_QPA_FONTDIR:-}" ]; then
  for fonts in /usr/share/wine/fonts /usr/lib/wine/fonts /opt/wine-stable/share/wine/fonts; do
    if [ -f "$fonts/tahoma.ttf" ]; then
      export QT_QPA_FONTDIR="Z:$fonts"
      break
    fi
  done
fi
while IFS='=' read -r name value; do
  export "WINE$name=$value"
done < <(env | grep -E '^QT_[A-Za-z0-9_]*=' || true)
exec wine "$@"
