#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Which devices the installed udev rule grants to the seat's user and to the group of the watch
# service (vmd220-watch, read and write for the group), as udev itself decides: a small sysfs
# tree of USB and uhid devices is built, and `udevadm test` runs the rule on each hidraw node in a
# private mount namespace (the tree in place of /sys, empty /run and /dev, the rule directories
# holding only this rule, and the user and group database of ROOT, where the package created the
# service's user), so that the machine's udev state is not touched.
#
#   udev_rule_cases.sh RULE_FILE WORK_DIR ROOT
# Prints one line per case; exits 1 when a case goes wrong, 2 when udevadm cannot be run.
set -euo pipefail
rule=$1
work=$2
accounts=$3
gid=$(awk -F: '$1 == "vmd220-watch" {print $3}' "$accounts/etc/group")
[ -n "$gid" ] || { echo "FAIL: no group vmd220-watch in $accounts/etc/group"; exit 1; }
sys="$work/sys"
rm -rf "$sys" "$work/rules"
mkdir -p "$sys/bus/usb" "$sys/bus/hid" "$sys/class/hidraw" "$work/rules"
cp "$rule" "$work/rules/"

attribute() { printf '%s\n' "$3" >"$1/$2"; }
usb_device() {  # DIR PRODUCT VENDOR-ID PRODUCT-ID
  mkdir -p "$1"
  ln -s /sys/bus/usb "$1/subsystem"
  printf 'DEVTYPE=usb_device\nPRODUCT=%s/%s/100\n' "$3" "$4" >"$1/uevent"
  attribute "$1" idVendor "$3"
  attribute "$1" idProduct "$4"
  attribute "$1" product "$2"
  attribute "$1" manufacturer "Maker"
}
usb_interface() {  # DIR [NUMBER SUBCLASS PROTOCOL]: an HID interface, by default no boot device
  local number="${2:-00}" subclass="${3:-00}" protocol="${4:-00}"
  mkdir -p "$1"
  ln -s /sys/bus/usb "$1/subsystem"
  printf 'DEVTYPE=usb_interface\nINTERFACE=3/%d/%d\n' "$subclass" "$protocol" >"$1/uevent"
  attribute "$1" bInterfaceClass 03
  attribute "$1" bInterfaceSubClass "$subclass"
  attribute "$1" bInterfaceProtocol "$protocol"
  attribute "$1" bInterfaceNumber "$number"
}
hid_device() {  # DIR HID_NAME HID_PHYS NODE MINOR: the HID device and its hidraw node
  mkdir -p "$1/hidraw/$4"
  ln -s /sys/bus/hid "$1/subsystem"
  printf 'HID_ID=0003:00001209:00000220\nHID_NAME=%s\nHID_PHYS=%s\nHID_UNIQ=\n' "$2" "$3" >"$1/uevent"
  ln -s /sys/class/hidraw "$1/hidraw/$4/subsystem"
  printf 'MAJOR=245\nMINOR=%s\nDEVNAME=%s\n' "$5" "$4" >"$1/hidraw/$4/uevent"
  attribute "$1/hidraw/$4" dev "245:$5"
}

bus=$sys/devices/pci0000:00/0000:00:14.0/usb1
usb_device "$bus" "xHCI Host Controller" 1d6b 0002
cases=()  # "NODE-PATH GRANTED(yes/no) WHAT"
usb_hid() {  # USB-PATH PRODUCT NODE MINOR GRANTED WHAT
  usb_device "$bus/$1" "$2" 1209 0220
  usb_interface "$bus/$1/${1##*/}:1.0"
  local hid="$bus/$1/${1##*/}:1.0/0003:1209:0220.000$4"
  hid_device "$hid" "Maker $2" "usb-0000:00:14.0-${1##*/}/input0" "$3" "$4"
  cases+=("${hid#"$sys"}/hidraw/$3|$5|$6")
}
uhid() {  # HID_NAME HID_PHYS NODE MINOR GRANTED WHAT
  local hid="$sys/devices/virtual/misc/uhid/0003:1209:0220.000$4"
  hid_device "$hid" "$1" "$2" "$3" "$4"
  cases+=("${hid#"$sys"}/hidraw/$3|$5|$6")
}
usb_hid 1-1 "VMD220" hidraw0 0 yes "the driver on USB"
usb_device "$bus/1-2" "VMD220" 2109 2817  # a hub that calls itself VMD220...
usb_hid 1-2/1-2.1 "USB Keyboard" hidraw1 1 no "a keyboard behind a hub named VMD220"
usb_hid 1-3 "VMD220 " hidraw2 2 no "a USB device named \"VMD220 \""
usb_hid 1-4 "vmd220" hidraw3 3 no "a USB device named \"vmd220\""
# The driver's USB device with a boot keyboard as its second HID interface: only the driver's
# interface is granted, never a keyboard's (whose node would give away every key typed).
usb_interface "$bus/1-1/1-1:1.1" 01 01 01
keyboard="$bus/1-1/1-1:1.1/0003:1209:0220.0008"
hid_device "$keyboard" "Maker VMD220" "usb-0000:00:14.0-1/input1" hidraw8 8
cases+=("${keyboard#"$sys"}/hidraw/hidraw8|no|a boot keyboard of the driver's USB device")
uhid "VMD220" "vmd220-sim" hidraw4 4 yes "the simulated driver"
uhid "VMD220" "00:1a:7d:da:71:13" hidraw5 5 no "a Bluetooth device named VMD220 (uhid)"
uhid "Other HID" "vmd220-sim" hidraw6 6 no "another simulated device"

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r node granted what <<<"$entry"
  log="$work/udevadm-${node##*/}.log"
  SYSTEMD_DEVICE_VERIFY_SYSFS=0 unshare --mount --propagation private sh -s \
    "$sys" "$work/rules" "/sys$node" "$accounts" >"$log" 2>&1 <<'SCRIPT' || { cat "$log" >&2; exit 2; }
set -e
mount --bind "$4/etc/passwd" /etc/passwd
mount --bind "$4/etc/group" /etc/group
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /dev
for dir in /etc/udev/rules.d /lib/udev/rules.d /usr/lib/udev/rules.d /usr/local/lib/udev/rules.d; do
  [ -d "$dir" ] && mount -t tmpfs tmpfs "$dir"
done
mount --bind "$2" /usr/lib/udev/rules.d
mount --bind "$1" /sys
udevadm test --action=add "$3"
SCRIPT
  grep -q "^SUBSYSTEM=hidraw$" "$log" || { cat "$log" >&2; echo "FAIL: udevadm test did not run on $node"; exit 2; }
  if grep -q "^TAGS=.*:uaccess:" "$log"; then got=yes; else got=no; fi
  # The group's access: the node's group and mode as the rule sets them (udevadm test says so).
  group=$(sed -n 's/^.*\.rules:[0-9]* GROUP \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  mode=$(sed -n 's/^.*\.rules:[0-9]* MODE \([0-7]*\)$/\1/p' "$log" | tail -n 1)
  if [ "$granted" = yes ]; then want_group=$gid want_mode=0660; else want_group="" want_mode=""; fi
  if [ "$got" = "$granted" ] && [ "$group" = "$want_group" ] && [ "$mode" = "$want_mode" ]; then
    echo "ok: $what: uaccess $got, group '${group}', mode '${mode}'"
  else
    echo "FAIL: $what: uaccess $got, group '${group}', mode '${mode}';" \
      "want uaccess $granted, group '${want_group}', mode '${want_mode}'"
    failed=1
  fi
  if grep "\.rules:" "$log" | grep -i "unknown"; then
    echo "FAIL: $what: udev does not know a name the rule uses (above)"
    failed=1
  fi
done
exit "$failed"
