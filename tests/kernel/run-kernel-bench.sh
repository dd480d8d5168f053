#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real-kernel bench: boots a Debian kernel under qemu (software emulation) with a small
# initramfs holding busybox, the kernel's HID modules and the project's own binaries built on the
# host, runs vmd-link-bench there against vmd220-sim, and reads the result back from the serial
# console.
#
#   tests/kernel/run-kernel-bench.sh [--usb] [BUILD_DIR] [-- ARGS FOR vmd-link-bench]
#
# Without --usb: the cloud kernel, and the simulated drivers are uhid devices (uhid -> hid-generic
# -> hidraw). With --usb: the generic kernel, which has USB, and the simulated drivers are USB
# gadgets (configfs, usb_f_hid) on the dummy_hcd virtual host controller (its gadget side and its
# host side in the same VM: usbhid -> hid-generic -> hidraw), with udevd running the project's
# udev rule; vmd-link-bench then runs its USB scenarios (--usb).
#
# BUILD_DIR (default build/ci) must hold sim/vmd220-sim, tests/kernel/vmd-link-bench and cli/vmd220ctl.
# Environment: VMD_BENCH_CACHE (downloads and extracted packages, default ~/.cache/vmd220-bench),
# VMD_BENCH_TIMEOUT (seconds for the whole boot, default 420), VMD_BENCH_MEMORY (MiB of the VM,
# default 1024), VMD_BENCH_LOG (serial log file, default BUILD_DIR/tests/kernel/kernel-bench.log). The
# sanitizers' options (ASAN_OPTIONS, UBSAN_OPTIONS, LSAN_OPTIONS, TSAN_OPTIONS) go into the VM as
# they are set here, for a build made with a sanitizer.
# Exits 0 only when the VM booted, ran every scenario and reported success.
set -eEuo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
usb=0
if [ "${1:-}" = "--usb" ]; then
  usb=1
  shift
fi
build="${1:-$repo/build/ci}"
[ "$#" -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
bench_args=("$@")
build="$(cd "$build" && pwd)"
cache="${VMD_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vmd220-bench}"
timeout_s="${VMD_BENCH_TIMEOUT:-420}"
memory_mb="${VMD_BENCH_MEMORY:-1024}"
log="${VMD_BENCH_LOG:-$build/tests/kernel/kernel-bench.log}"

say() { printf 'kernel-bench: %s\n' "$*" >&2; }
die() { say "FAILED: $*"; exit 1; }
# A command that fails outside die() still says where, instead of ending the bench without a word.
trap 'say "FAILED: line $LINENO: $BASH_COMMAND (exit $?)"' ERR
# Under pipefail a reader that stops early would fail the writer with SIGPIPE, now and then: every
# reader in a pipeline below reads its input to the end (awk without exit, no head or grep -q).

binaries=("$build/sim/vmd220-sim" "$build/tests/kernel/vmd-link-bench" "$build/cli/vmd220ctl")
for binary in "${binaries[@]}"; do
  [ -x "$binary" ] ||
    die "$binary is missing: build the targets vmd220-sim, vmd-link-bench and vmd220ctl"
done

# --- tools -------------------------------------------------------------------------------------
apt_updated=0
apt_update() {
  if [ "$apt_updated" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq || die "apt-get update failed"
    apt_updated=1
  fi
}
need=()
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
command -v cpio >/dev/null || need+=(cpio)
command -v ldd >/dev/null || need+=(libc-bin)
udevd=/lib/systemd/systemd-udevd
if [ "$usb" -eq 1 ]; then
  [ -x "$udevd" ] || need+=(udev)
  command -v xz >/dev/null || need+=(xz-utils)  # unpacks the kernel image
fi
if [ "${#need[@]}" -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || die "needs ${need[*]} (install them, or run as root)"
  say "installing ${need[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
    >/dev/null || die "apt-get install ${need[*]} failed"
fi

# --- kernel and busybox, downloaded once (not installed) ----------------------------------------
mkdir -p "$cache"
first_path() {  # the first of a glob's matches (pass the glob unquoted), or nothing when none exists
  if [ -e "$1" ]; then printf '%s\n' "$1"; fi
}
# The cloud kernel has no USB; the generic one has it, and dummy_hcd.
flavour=linux-image-cloud-amd64
[ "$usb" -eq 1 ] && flavour=linux-image-amd64
kernel_package() {
  { apt-cache depends "$flavour" 2>/dev/null || true; } |
    awk '/Depends: linux-image-[0-9]/ && !found {print $2; found = 1}'
}
kpkg="$(kernel_package)"
if [ -z "$kpkg" ]; then
  apt_update
  kpkg="$(kernel_package)"
fi
[ -n "$kpkg" ] || die "no Debian kernel package found (apt-cache depends $flavour)"
fetch() {  # package name -> path of its .deb in the cache
  local name="$1" deb
  deb="$(first_path "$cache/${name}"_*.deb)"
  if [ -z "$deb" ]; then
    say "downloading $name"
    (cd "$cache" && apt-get download -qq "$name" 2>/dev/null) ||
      { apt_update; (cd "$cache" && apt-get download -qq "$name" 2>/dev/null); } ||
      die "apt-get download $name failed"
    deb="$(first_path "$cache/${name}"_*.deb)"
    [ -n "$deb" ] || die "apt-get download $name left no .deb in $cache"
  fi
  printf '%s\n' "$deb"
}
kdeb="$(fetch "$kpkg")"
bdeb="$(fetch busybox-static)"
# node_exporter, which the scenario of the unattended watch scrapes (over uhid): this machine's
# (scripts/install-deps.sh --packaging installs it), or else one downloaded once (not installed).
node_exporter=""
if [ "$usb" -eq 0 ]; then
  node_exporter="$(command -v prometheus-node-exporter || true)"
  if [ -z "$node_exporter" ]; then
    nedeb="$(fetch prometheus-node-exporter)"
    nedir="$cache/extracted-$(basename "$nedeb" .deb)"
    if [ ! -x "$nedir/usr/bin/prometheus-node-exporter" ]; then
      rm -rf "$nedir"
      dpkg-deb -x "$nedeb" "$nedir"
    fi
    node_exporter="$nedir/usr/bin/prometheus-node-exporter"
  fi
fi
root_pkgs="$cache/extracted-$kpkg"
if [ ! -f "$root_pkgs/.done" ]; then
  rm -rf "$root_pkgs"
  mkdir -p "$root_pkgs"
  dpkg-deb -x "$kdeb" "$root_pkgs"
  dpkg-deb -x "$bdeb" "$root_pkgs"
  touch "$root_pkgs/.done"
fi
kernel="$(first_path "$root_pkgs"/boot/vmlinuz-*)"
moddir="$(first_path "$root_pkgs"/lib/modules/*/kernel)"
busybox="$root_pkgs/bin/busybox"
[ -f "$kernel" ] && [ -d "$moddir" ] && [ -x "$busybox" ] ||
  die "kernel, its modules or busybox missing in $root_pkgs"
if [ "$usb" -eq 1 ]; then
  # The uncompressed image boots straight into the kernel (PVH): under emulation about 7 s sooner
  # than the compressed one, which first unpacks itself. Debian compresses it with xz.
  if [ ! -f "$root_pkgs/vmlinux" ]; then
    offset="$(grep -abo "$(printf '\3757zXZ')" "$kernel" | awk -F: 'NR == 1 {print $1}')"
    [ -n "$offset" ] || die "no xz stream in $kernel"
    { tail -c +$((offset + 1)) "$kernel" | xz -dc >"$root_pkgs/vmlinux.part" 2>/dev/null; } || true
    [ -s "$root_pkgs/vmlinux.part" ] || die "could not unpack $kernel"
    mv "$root_pkgs/vmlinux.part" "$root_pkgs/vmlinux"
  fi
  kernel="$root_pkgs/vmlinux"
fi

# --- initramfs -----------------------------------------------------------------------------------
work="$(mktemp -d "${TMPDIR:-/tmp}/vmd220-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
rootfs="$work/root"
mkdir -p "$rootfs"/{bin,modules,opt/vmd/bin,proc,sys,dev,tmp,run,etc}
cp "$busybox" "$rootfs/bin/busybox"
# In an order that needs no modules.dep: each after those it depends on.
modules=(hid hid-generic uhid)
if [ "$usb" -eq 1 ]; then
  modules+=(usb-common usbcore usbhid udc-core configfs libcomposite usb_f_hid dummy_hcd)
fi
for module in "${modules[@]}"; do
  src="$(find "$moddir" -name "$module.ko*" -print -quit)"
  case "$src" in
    *.ko) cp "$src" "$rootfs/modules/$module.ko" ;;
    *.ko.xz) xz -dc "$src" >"$rootfs/modules/$module.ko" ;;
    *.ko.zst) zstd -qdc "$src" >"$rootfs/modules/$module.ko" ;;
    *) die "module $module not found in $moddir" ;;
  esac
done
printf '%s\n' "${modules[@]}" >"$rootfs/modules/order"
copy_with_libraries() {  # binary -> /opt/vmd/bin, its shared libraries at their host paths
  local binary="$1" lib
  cp "$binary" "$rootfs/opt/vmd/bin/"
  while read -r lib; do
    [ -n "$lib" ] || continue
    mkdir -p "$rootfs$(dirname "$lib")"
    cp -L "$lib" "$rootfs$lib"
  done < <(ldd "$binary" | awk '/=> \// {print $3} /^[ \t]*\/.*ld-linux/ {print $1}')
}
for binary in "${binaries[@]}"; do copy_with_libraries "$binary"; done
if [ -n "$node_exporter" ]; then
  # The watch service's unit, whose command the scenario runs, and node_exporter beside it.
  copy_with_libraries "$node_exporter"
  mkdir -p "$rootfs/opt/vmd/share"
  cp "$repo/dist/linux/vmd220-watch@.service" "$rootfs/opt/vmd/share/"
fi
if [ "$usb" -eq 1 ]; then
  # udevd, with the project's rule alone: it tags the driver's node for the seat's user.
  copy_with_libraries "$udevd"
  mkdir -p "$rootfs/lib/systemd" "$rootfs/etc/udev/rules.d"
  mv "$rootfs/opt/vmd/bin/$(basename "$udevd")" "$rootfs/lib/systemd/systemd-udevd"
  ln -s /lib/systemd/systemd-udevd "$rootfs/opt/vmd/bin/udevadm"
  cp "$repo/dist/linux/70-vmd220.rules" "$rootfs/etc/udev/rules.d/"
  bench_args=(--usb "${bench_args[@]}")
fi
# The window runs on Qt's offscreen platform: its plugin, and fonts for the labels.
qtcore="$(ldd "$build/tests/kernel/vmd-link-bench" | awk '/libQt6Core/ && !found {print $3; found = 1}')"
[ -n "$qtcore" ] || die "vmd-link-bench is not linked to Qt 6"
plugin="$(dirname "$qtcore")/qt6/plugins/platforms/libqoffscreen.so"
[ -f "$plugin" ] || die "Qt's offscreen platform plugin is missing ($plugin)"
mkdir -p "$rootfs$(dirname "$plugin")"
cp "$plugin" "$rootfs$plugin"
dirname "$(dirname "$plugin")" >"$rootfs/qt-plugin-path"
while read -r lib; do
  [ -e "$rootfs$lib" ] && continue
  mkdir -p "$rootfs$(dirname "$lib")"
  cp -L "$lib" "$rootfs$lib"
done < <(ldd "$plugin" | awk '/=> \// {print $3}')
for fonts in /etc/fonts /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/wine; do
  if [ -d "$fonts" ]; then
    mkdir -p "$rootfs$(dirname "$fonts")"
    cp -rL "$fonts" "$rootfs$fonts"
  fi
done
printf 'root:x:0:0:root:/tmp:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/bin/false\n' \
  >"$rootfs/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$rootfs/etc/group"
printf '%s\n' "${bench_args[@]}" >"$rootfs/bench-args"
: >"$rootfs/bench-env"
if [ -n "$node_exporter" ]; then
  printf 'VMD_NODE_EXPORTER=/opt/vmd/bin/prometheus-node-exporter\nVMD_WATCH_UNIT=%s\n' \
    "/opt/vmd/share/vmd220-watch@.service" >>"$rootfs/bench-env"
fi
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then printf '%s=%s\n' "$name" "${!name}" >>"$rootfs/bench-env"; fi
done
cp "$here/vm-init.sh" "$rootfs/init"
chmod 755 "$rootfs/init"
(cd "$rootfs" && find . | cpio -o -H newc --quiet) >"$work/initrd.cpio"

# --- boot ------------------------------------------------------------------------------------------
mkdir -p "$(dirname "$log")"
say "booting $(basename "$kernel") with $(du -h "$work/initrd.cpio" | cut -f1) initramfs (time-out ${timeout_s}s)"
start=$(date +%s)
set +e
timeout -k 10 "$timeout_s" qemu-system-x86_64 -accel tcg -cpu max -m "$memory_mb" -smp 1 \
  -nographic -no-reboot -nic none -monitor none -serial stdio \
  -kernel "$kernel" -initrd "$work/initrd.cpio" \
  -append "console=ttyS0 rdinit=/init panic=-1 quiet loglevel=3" </dev/null | tee "$log"
qemu_rc=${PIPESTATUS[0]}
set -e
elapsed=$(($(date +%s) - start))
[ "$qemu_rc" -eq 124 ] || [ "$qemu_rc" -eq 137 ] && die "time-out after ${elapsed}s (log: $log)"
[ "$qemu_rc" -eq 0 ] || die "qemu exited with $qemu_rc after ${elapsed}s (log: $log)"
grep -aq 'VMD-BENCH-START' "$log" || die "the VM did not reach the bench after ${elapsed}s (log: $log)"
result="$(grep -a -o 'VMD-BENCH-EXIT [0-9]*' "$log" | tail -n 1 | awk '{print $2}')"
[ -n "$result" ] || die "the bench did not finish in the VM after ${elapsed}s (log: $log)"
[ "$result" -eq 0 ] || die "the bench reported failures (exit $result) after ${elapsed}s (log: $log)"
say "passed in ${elapsed}s"
