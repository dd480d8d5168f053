#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the monitor and starts it. Installs the Debian packages it needs (with sudo when not run
# as root), offers to install the permission rule that lets you open a VMD220 without root, and
# starts the window as the user who ran the script: run with sudo, it still starts it as you.
#
#   bash scripts/run-monitor.sh           the monitor, for a driver plugged in over USB
#   bash scripts/run-monitor.sh --demo    the monitor on a simulated driver: no hardware needed
set -euo pipefail
cd "$(dirname "$0")/.."

target=vmd220-pc
program=build/release/app/vmd220-pc
if [ "${1:-}" = "--demo" ]; then
  shift
  target=vmd220-pc-demo
  program=build/release/app/vmd220-pc-demo
fi

# The window is for the user who ran this, also through sudo.
user=$(id -un)
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  user=$SUDO_USER
fi
as_user() {
  if [ "$(id -un)" = "$user" ]; then
    "$@"
  else
    local home uid
    home=$(getent passwd "$user" | cut -d: -f6)
    uid=$(id -u "$user")
    runuser -u "$user" -- env HOME="$home" XDG_RUNTIME_DIR="/run/user/$uid" "$@"
  fi
}
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

bash scripts/install-deps.sh
as_user cmake --preset release >/dev/null
as_user cmake --build --preset release --target "$target"

# Without the permission rule only root may open the driver: offer it once, for a real driver.
rule_installed() {
  local dir
  for dir in /etc/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d /usr/local/lib/udev/rules.d; do
    [ -e "$dir/70-vmd220.rules" ] && return 0
  done
  return 1
}
if [ "$target" = vmd220-pc ] && ! rule_installed; then
  cat <<'TEXT'

The permission rule for the VMD220 is not installed. Without it only root may open the driver,
and the monitor shows "No connection" with the driver plugged in. The rule (dist/linux/70-vmd220.rules)
gives the user logged in at this machine access to the driver's node, and to no other device.
Installing it copies it to /etc/udev/rules.d and reloads udev's rules (one step with sudo).
TEXT
  answer=n
  if [ -t 0 ]; then read -r -p "Install the rule now? [y/N] " answer || answer=n; fi
  case "$answer" in
    [yY]*)
      as_root install -m 644 dist/linux/70-vmd220.rules /etc/udev/rules.d/70-vmd220.rules
      as_root udevadm control --reload-rules || true
      as_root udevadm trigger --action=change --subsystem-match=hidraw || true
      echo "Installed. A driver plugged in from now on just works." ;;
    *) echo "Not installed; see \"The Linux permission rule\" in README.md to do it later." ;;
  esac
fi

if [ "$user" = root ]; then
  echo "note: starting the window as root; run this script as your own user (it uses sudo where" \
       "it must) so that the monitor runs with your rights." >&2
fi
as_user "$program" "$@"
