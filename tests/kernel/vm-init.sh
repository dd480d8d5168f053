#!/bin/busybox sh
# SPDX-License-Identifier: GPL-3.0-or-later
# init of the bench VM: mounts the kernel's file systems, loads the modules in the order the bench
# script listed them (one that works without modules.dep), starts udevd when the image has it,
# runs vmd-link-bench and powers off. Its result leaves on the serial console as
# "VMD-BENCH-EXIT <code>".
/bin/busybox --install -s /bin
export PATH=/bin:/opt/vmd/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
while IFS= read -r module; do
  case "$module" in
    dummy_hcd) options="num=2" ;;  # two virtual controllers: two simulated drivers at once
    *) options="" ;;
  esac
  insmod "/modules/$module.ko" $options || echo "VMD-BENCH: insmod $module failed"
done </modules/order
[ -c /dev/uhid ] || echo "VMD-BENCH: /dev/uhid is missing"
if [ -d /sys/kernel/config ]; then
  mount -t configfs configfs /sys/kernel/config
fi
if [ -x /lib/systemd/systemd-udevd ]; then
  # systemd's tools take an initramfs root for a chroot and would do nothing there.
  export SYSTEMD_IGNORE_CHROOT=1
  mkdir -p /run/udev
  /lib/systemd/systemd-udevd --daemon --resolve-names=never 2>/dev/null ||
    echo "VMD-BENCH: udevd did not start"
  udevadm trigger --action=add >/dev/null 2>&1
  udevadm settle --timeout=30 || echo "VMD-BENCH: udev did not settle"
fi
# The loopback interface, for node_exporter and its scrapes (the VM has no other).
ip link set lo up || echo "VMD-BENCH: lo did not come up"
echo "VMD-BENCH-START $(cut -d' ' -f1 /proc/uptime)"
mkdir -p /tmp/bench /tmp/runtime
chmod 700 /tmp/runtime
export HOME=/tmp XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen
export QT_PLUGIN_PATH="$(cat /qt-plugin-path)"
while IFS= read -r setting; do [ -n "$setting" ] && export "$setting"; done </bench-env
set --
while IFS= read -r arg; do [ -n "$arg" ] && set -- "$@" "$arg"; done </bench-args
vmd-link-bench --sim /opt/vmd/bin/vmd220-sim --ctl /opt/vmd/bin/vmd220ctl --work /tmp/bench "$@"
echo "VMD-BENCH-EXIT $?"
sync
poweroff -f
