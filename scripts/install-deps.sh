#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, running and testing the monitor needs, from Debian 12's packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev
  libqcustomplot-dev qt6-svg-dev
  libhidapi-dev libudev-dev
  fonts-wine fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb x11-utils
)
# Only the packaging test needs these (--packaging): building the .deb, installing it into a scratch
# root and checking its udev rule, desktop entry, AppStream metainfo, the watch service's unit
# (systemd-analyze) and log rotation; promtool (package prometheus), which checks the metrics
# files of vmd220ctl watch --metrics and the README's alert rules; and node_exporter, which the
# kernel bench runs beside the watch (without it the bench downloads its package).
packaging_tools=(dpkg-dev binutils util-linux udev desktop-file-utils appstream python3 lintian
  systemd logrotate prometheus prometheus-node-exporter)
while [ "$#" -gt 0 ]; do
  case "$1" in
    --packaging) packages+=("${packaging_tools[@]}"); shift ;;
    *) break ;;
  esac
done
if [ "$#" -gt 0 ]; then packages+=("$@"); fi

missing=()
for package in "${packages[@]}"; do
  [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == *"install ok installed"* ]] ||
    missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
