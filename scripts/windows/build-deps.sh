#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes what the Windows cross build needs, on Debian 12 (as root, or with sudo for apt):
#   - Debian's packages: MinGW-w64 (posix threads), the host's Qt tools, Wine (64-bit), NSIS, Xvfb;
#   - Qt 6.4.2 for Windows (qtbase): unpacked from a prebuilt archive (building it takes about 30
#     minutes on 2 cores; build-qt-mingw.sh here does it when no archive is found);
#   - hidapi and QCustomPlot from Debian's own source packages, GoogleTest from /usr/src/googletest,
#     cross-built (about a minute each).
# Everything goes into VMD_WINDOWS_DEPS (default ~/.cache/vmd220-windows), where the toolchain file
# cmake/toolchains/mingw-w64-x86_64.cmake looks; a library already built there is kept.
#
#   scripts/windows/build-deps.sh
#
# Environment: VMD_WINDOWS_DEPS; VMD_QT_MINGW_ARCHIVE, the prebuilt Qt (qt6-mingw.tar.xz), looked
# for otherwise in the team's shared folder beside the checkout (../shared/windows/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
deps=${VMD_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vmd220-windows}
toolchain="$repo/cmake/toolchains/mingw-w64-x86_64.cmake"
jobs=$(nproc)
qt_sha256=73de0c15df35c5b42e1211466f88ca83e6dde0a8f265c303209641bc21d93f29
hidapi_version=0.13.1-1
qcustomplot_version=2.1.0+dfsg1-3.1

say() { printf 'windows deps: %s\n' "$*" >&2; }
die() { say "FAILED: $*"; exit 1; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# --- Debian's packages ---------------------------------------------------------------------------
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
          qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev xz-utils
          wine wine64 fonts-wine nsis xvfb x11-utils googletest)
missing=()
for package in "${packages[@]}"; do
  [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == *"install ok installed"* ]] ||
    missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

mkdir -p "$deps"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVMD_NO_WINE_EMULATOR=ON
       -DVMD_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release)

# --- Qt ------------------------------------------------------------------------------------------
if [ ! -f "$deps/qt6-mingw/.sha256" ] || [ "$(cat "$deps/qt6-mingw/.sha256")" != "$qt_sha256" ]; then
  archive=""
  for candidate in "${VMD_QT_MINGW_ARCHIVE:-}" "$repo/../shared/windows/qt6-mingw.tar.xz" \
                   "$repo/../../shared/windows/qt6-mingw.tar.xz" /work/shared/windows/qt6-mingw.tar.xz; do
    if [ -n "$candidate" ] && [ -f "$candidate" ]; then
      archive=$candidate
      break
    fi
  done
  if [ -z "$archive" ]; then
    say "no prebuilt Qt for Windows found (set VMD_QT_MINGW_ARCHIVE to qt6-mingw.tar.xz);"
    say "building Qt 6.4.2 from Debian's source instead: about 30 minutes on 2 cores"
    "${sudo[@]}" env JOBS="$jobs" QT_PREFIX="$deps/qt-build/qt6-mingw" \
      bash "$here/build-qt-mingw.sh" "$deps/qt-build" || die "building Qt failed"
    archive="$deps/qt-build/qt6-mingw.tar.xz"
    qt_sha256=$(sha256sum "$archive" | cut -d' ' -f1)
  else
    [ "$(sha256sum "$archive" | cut -d' ' -f1)" = "$qt_sha256" ] ||
      say "note: $archive is not the archive this script was made with; using it anyway"
    qt_sha256=$(sha256sum "$archive" | cut -d' ' -f1)
  fi
  say "unpacking Qt from $archive"
  rm -rf "$deps/qt6-mingw"
  tar -C "$deps" -xJf "$archive" || die "cannot unpack $archive"
  [ -f "$deps/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ] || die "$archive holds no Qt 6 for MinGW"
  printf '%s\n' "$qt_sha256" >"$deps/qt6-mingw/.sha256"
fi

# --- hidapi, QCustomPlot, GoogleTest ---------------------------------------------------------------
sources="$deps/sources"
mkdir -p "$sources"
debian_source() {  # package version -> its unpacked source folder, Debian's patches applied
  local package=$1 version=$2 folder
  folder=$(find "$sources" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  if [ -z "$folder" ]; then
    if ! (cd "$sources" && apt-get source -qq "$package=$version" >/dev/null 2>&1); then
      "${sudo[@]}" bash "$here/enable-deb-src.sh" >/dev/null
      (cd "$sources" && apt-get source -qq "$package=$version" >/dev/null 2>&1) ||
        die "apt-get source $package=$version failed"
    fi
    folder=$(find "$sources" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  fi
  printf '%s\n' "$folder"
}
build() {  # name source-folder [cmake arguments...]: cross-builds and installs into $deps/name
  local name=$1 source=$2
  shift 2
  [ -f "$deps/$name/.built" ] && return 0
  say "building $name"
  rm -rf "$deps/build-$name" "$deps/$name"
  cmake -S "$source" -B "$deps/build-$name" "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$deps/$name" "$@" \
    >"$deps/build-$name.log" 2>&1 &&
    cmake --build "$deps/build-$name" -j "$jobs" >>"$deps/build-$name.log" 2>&1 &&
    cmake --install "$deps/build-$name" >>"$deps/build-$name.log" 2>&1 ||
    { tail -n 30 "$deps/build-$name.log"; die "building $name failed (log: $deps/build-$name.log)"; }
  rm -rf "$deps/build-$name"
  touch "$deps/$name/.built"
}
build hidapi "$(debian_source hidapi "$hidapi_version")" -DBUILD_SHARED_LIBS=ON -DHIDAPI_WITH_TESTS=OFF
build googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF
build qcustomplot "$(debian_source qcustomplot "$qcustomplot_version")" -DUSE_QT_VERSION=6 \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_PREFIX_PATH="$deps/qt6-mingw"
say "ready in $deps"
