#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds a minimal Qt 6.4.2 (qtbase: Core, Gui, Widgets, PrintSupport, Test; the windows,
# offscreen and minimal platform plugins, the windowsvista style) for x86_64-w64-mingw32 from Debian 12's own
# qt6-base source, installs it into $QT_PREFIX and packs it as $QT_PREFIX.tar.xz.
# Needs root (apt) on Debian 12 (bookworm). Usage: build-qt-mingw.sh [WORKDIR]
#   WORKDIR (default ${XDG_CACHE_HOME:-$HOME/.cache}/qt-mingw-work) gets the sources and the build tree;
#   QT_PREFIX (default $WORKDIR/qt6-mingw) the install; JOBS (default 2) the parallel jobs.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/qt-mingw-work}
QT_PREFIX=${QT_PREFIX:-$WORK/qt6-mingw}
JOBS=${JOBS:-2}
mkdir -p "$WORK"
cd "$WORK"

# 1. Packages: the mingw-w64 posix toolchain, the host Qt 6.4.2 tools (moc/rcc/uic...), cmake, ninja.
bash "$HERE/enable-deb-src.sh"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools \
  qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev perl python3 xz-utils

# 2. Debian's source of qt6-base (6.4.2+dfsg, Debian patches applied).
if [ ! -d qt6-base-6.4.2+dfsg ]; then
  apt-get source -qq qt6-base=6.4.2+dfsg-10 || apt-get source -qq qt6-base
fi
SRCDIR=$(find . -maxdepth 1 -type d -name 'qt6-base-*' | head -1)

# Qt 6.4.2 bug: with direct2d off (its plugin needs src/3rdparty/wintab, missing from the +dfsg
# source), Gui has no DirectWrite font engine or database (qwindowsfontdatabase*.cpp guard them with
# directwrite && direct2d), but PrintSupport and the windows platform plugin use them with
# directwrite alone: Qt6PrintSupport.dll and qwindows.dll fail to link (undefined
# QWindowsFontEngineDirectWrite::createHFONT, QWindowsDirectWriteFontDatabase's constructor).
# Guard them the same way.
sed -i 's/^#if QT_CONFIG(directwrite)$/#if QT_CONFIG(directwrite) \&\& QT_CONFIG(direct2d)/' \
  "$SRCDIR/src/printsupport/platform/windows/qprintengine_win.cpp"
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
  "$SRCDIR/src/plugins/platforms/windows/qwindowsintegration.cpp"

# 3. Configure. Bundled 3rdparty code (zlib, pcre2, libpng, libjpeg, harfbuzz, double-conversion)
#    is used; the +dfsg source lacks src/3rdparty/wintab, hence tabletevent off. FreeType is on
#    only because the offscreen platform plugin (used by the tests) needs it.
START=$(date +%s)
rm -rf build-qt
cmake -G Ninja -S "$SRCDIR" -B build-qt \
  -DCMAKE_TOOLCHAIN_FILE="$HERE/../../cmake/toolchains/mingw-w64-x86_64.cmake" -DVMD_NO_WINE_EMULATOR=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_pkg_config=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
  -DFEATURE_direct2d=OFF -DFEATURE_tabletevent=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_fontconfig=OFF \
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_libb2=OFF \
  -DFEATURE_testlib=ON -DFEATURE_printsupport=ON -DFEATURE_widgets=ON \
  2>&1 | tee configure-qt.log
CONF=$(date +%s)

# 4. Build and install (nice: the machine is shared).
if ! nice -n 10 cmake --build build-qt --parallel "$JOBS" > build-qt.log 2>&1; then
  grep -E -A5 'FAILED|error:' build-qt.log | head -60
  echo "Qt build failed, see $WORK/build-qt.log"; exit 1
fi
BUILT=$(date +%s)
rm -rf "$QT_PREFIX"
cmake --install build-qt 2>&1 | tail -1
echo "configure: $((CONF-START)) s, build: $((BUILT-CONF)) s"

# 5. Pack.
tar -C "$(dirname "$QT_PREFIX")" -cJf "$QT_PREFIX.tar.xz" "$(basename "$QT_PREFIX")"
du -sh "$QT_PREFIX" "$QT_PREFIX.tar.xz"
