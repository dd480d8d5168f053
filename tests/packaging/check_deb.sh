#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build tree, installs it into a scratch root with dpkg, checks what
# was installed (files, the watch service's user and directories, its unit, log rotation and udev
# rule), runs the maintainer scripts the way a running system would, and removes the package again.
# See tests/packaging/CMakeLists.txt for how it is run.
#
# The package is installed with `dpkg --root` (its own status database, --force-depends because the
# scratch root holds none of the libraries, --force-script-chrootless because the scratch root has no
# shell to chroot into): dpkg unpacks, registers and configures it exactly as on a system, and the
# maintainer scripts run with DPKG_ROOT set, which they must take as "not the running system".
set -euo pipefail

cpack="" build_dir="" source_dir="" work_dir="" package="" version="" udev_rules_dir="" unit_dir=""
while [ "$#" -gt 0 ]; do
  case "$1" in
    --cpack) cpack=$2 ;;
    --build-dir) build_dir=$2 ;;
    --source-dir) source_dir=$2 ;;
    --work-dir) work_dir=$2 ;;
    --package) package=$2 ;;
    --version) version=$2 ;;
    --udev-rules-dir) udev_rules_dir=$2 ;;
    --unit-dir) unit_dir=$2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
for value in cpack build_dir source_dir work_dir package version udev_rules_dir unit_dir; do
  [ -n "${!value}" ] || { echo "missing --${value//_/-}" >&2; exit 2; }
done

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing into a scratch root with dpkg and the mount namespace for udevadm need root"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { printf -- '--- %s\n' "$*"; }
need() {
  command -v "$1" >/dev/null 2>&1 || { echo "FAIL: $1 is missing (package $2; bash scripts/install-deps.sh --packaging)" >&2; exit 1; }
}
need dpkg dpkg
need apt-get apt
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need readelf binutils
need udevadm udev
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need unshare util-linux
need lintian lintian
need python3 python3
need systemd-analyze systemd
need logrotate logrotate

rm -rf "$work_dir"
mkdir -p "$work_dir/out" "$work_dir/fakebin" "$work_dir/fakebin-system"
root="$work_dir/root"
udevadm_log="$work_dir/udevadm.log"
: >"$udevadm_log"

# Stand in for udevadm (fakebin: while installing into the scratch root, where the real
# systemd-sysusers and systemd-tmpfiles make the user and directories in that root), and also for
# systemd's tools and deb-systemd-invoke (fakebin-system: when the maintainer scripts run on "the
# running system"), so that they never touch the machine's udev, users or services: each notes its
# call.
for tool in udevadm systemctl deb-systemd-invoke systemd-sysusers systemd-tmpfiles; do
  cat >"$work_dir/fakebin-system/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$udevadm_log"
case " \${FAKE_FAILING:-} " in *" $tool "*) exit 1 ;; esac
exit 0
EOF
  chmod 755 "$work_dir/fakebin-system/$tool"
done
cp "$work_dir/fakebin-system/udevadm" "$work_dir/fakebin/"

step "building the package with cpack"
"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work_dir/out" >"$work_dir/cpack.log" 2>&1 || {
  cat "$work_dir/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
shopt -s nullglob
debs=("$work_dir/out/"*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "FAIL: expected one .deb, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "${package}_${version}_${arch}.deb" ] ||
  fail "package file is $(basename "$deb"), expected ${package}_${version}_${arch}.deb"

step "control data"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
names() { sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$1"; }  # the package names of a relation field
for library in libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0 libudev1 libc6 libstdc++6; do
  names "$depends" | grep -Fx "$library" >/dev/null || fail "Depends lacks $library"
done
names "$(field Recommends)" | grep -Fx fonts-wine >/dev/null || fail "Recommends lacks fonts-wine"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description=$(field Description)
[ -n "${description%%$'\n'*}" ] || fail "no short description"
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - >"$work_dir/control.list"
for script in postinst prerm postrm; do
  grep -Eq "^-rwxr-xr-x root/root .* \./$script\$" "$work_dir/control.list" ||
    fail "$script missing from the control files or not 0755 root/root"
done
dpkg-deb --info "$deb" conffiles >"$work_dir/conffiles" 2>/dev/null || : >"$work_dir/conffiles"
echo /etc/logrotate.d/vmd220-watch | diff -u - "$work_dir/conffiles" ||
  fail "conffiles should list the logrotate file alone"

step "apt resolves the package's dependencies on this system (simulated install)"
# What `apt install ./<package>.deb` does, without changing anything: every dependency must be
# installed or installable from the configured Debian archive.
apt-get install --simulate --quiet "$deb" >"$work_dir/apt-simulate.log" 2>&1 &&
  grep -q "^Inst $package " "$work_dir/apt-simulate.log" ||
  { cat "$work_dir/apt-simulate.log" >&2; fail "apt cannot install the package"; }

step "file list, owners and modes"
rules_path=$udev_rules_dir
case "$rules_path" in /*) ;; *) rules_path="/usr/$rules_path" ;; esac
unit_path=$unit_dir
case "$unit_path" in /*) ;; *) unit_path="/usr/$unit_path" ;; esac
unit_path="${unit_path%/}/vmd220-watch@.service"
expected_files=(
  "/usr/bin/vmd220-pc 755"
  "/usr/bin/vmd220ctl 755"
  "/usr/bin/vmd220-pc-demo 755"
  "/usr/share/applications/vmd220-monitor-demo.desktop 644"
  "/usr/share/man/man1/vmd220-pc-demo.1.gz 644"
  "/usr/bin/vmd220-trends 755"
  "/usr/share/applications/vmd220-trends.desktop 644"
  "/usr/share/applications/vmd220-trends-demo.desktop 644"
  "/usr/share/man/man1/vmd220-trends.1.gz 644"
  "/usr/share/icons/hicolor/48x48/apps/vmd220-trends.png 644"
  "/usr/share/icons/hicolor/scalable/apps/vmd220-trends.svg 644"
  "/usr/share/man/man1/vmd220-pc.1.gz 644"
  "/usr/share/man/man1/vmd220ctl.1.gz 644"
  "/usr/share/doc/vmd220-monitor/changelog.gz 644"
  "/usr/share/doc/vmd220-monitor/copyright 644"
  "/usr/share/doc/vmd220-monitor/README.md 644"
  "${rules_path%/}/70-vmd220.rules 644"
  "/usr/share/applications/vmd220-monitor.desktop 644"
  "/usr/share/icons/hicolor/48x48/apps/vmd220-monitor.png 644"
  "/usr/share/icons/hicolor/scalable/apps/vmd220-monitor.svg 644"
  "/usr/share/metainfo/org.vmd220.monitor.metainfo.xml 644"
  "$unit_path 644"
  "/usr/lib/sysusers.d/vmd220-watch.conf 644"
  "/usr/lib/tmpfiles.d/vmd220-watch.conf 644"
  "/etc/logrotate.d/vmd220-watch 644"
  "/usr/share/doc/vmd220-monitor/examples/vmd220-alerts.yml 644"
)
# The documents the README shows and links to, beside it.
for doc in "$source_dir"/docs/*.md "$source_dir"/docs/*.png "$source_dir"/docs/pictures/*.svg \
  "$source_dir"/docs/pictures/*.png; do
  expected_files+=("/usr/share/doc/$package/${doc#"$source_dir"/} 644")
done
printf '%s\n' "${expected_files[@]}" | sort >"$work_dir/files.expected"
dpkg-deb --fsys-tarfile "$deb" | tar -tvf - >"$work_dir/data.list"
python3 - "$work_dir/data.list" >"$work_dir/files.actual" <<'EOF' || fail "unreadable data listing"
import sys
modes = {"r": 4, "w": 2, "x": 1, "-": 0}
for line in open(sys.argv[1]):
    perms, owner, _size, _date, _time, name = line.split(None, 5)
    name = name.rstrip("\n").removeprefix(".")
    if owner != "root/root":
        print(f"{name} owned by {owner}")
    if perms[0] == "d":
        continue
    mode = "".join(str(sum(modes[c] for c in perms[i:i + 3])) for i in (1, 4, 7))
    print(f"{name} {mode}" if perms[0] == "-" else f"{name} type {perms[0]}")
EOF
sort -o "$work_dir/files.actual" "$work_dir/files.actual"
diff -u "$work_dir/files.expected" "$work_dir/files.actual" || fail "the package's files differ from the list above"

step "lintian: no error"
# Errors are faults of the package (lintian exits 1 on them); warnings are shown for the record.
lintian_status=0
lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >"$work_dir/lintian.log" 2>&1 ||
  lintian_status=$?
cat "$work_dir/lintian.log"
case "$lintian_status" in
  0) ;;
  1) fail "lintian reports errors (above)" ;;
  *) fail "lintian did not run (exit status $lintian_status)" ;;
esac

step "installing into a scratch root with dpkg --root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg_root() {
  PATH="$work_dir/fakebin:$PATH" dpkg --root="$root" --log=/dev/null --force-depends \
    --force-script-chrootless --force-not-root "$@"
}
dpkg_root -i "$deb" >"$work_dir/dpkg-install.log" 2>&1 || { cat "$work_dir/dpkg-install.log" >&2; fail "dpkg -i"; }
status=$(dpkg --root="$root" -s "$package" 2>/dev/null | sed -n 's/^Status: //p')
[ "$status" = "install ok installed" ] || fail "status after installing is '$status'"
[ ! -s "$udevadm_log" ] || fail "postinst called udevadm while installing into another root: $(cat "$udevadm_log")"

step "the watch service's user and directories, made by the package (systemd-sysusers and -tmpfiles)"
account=$(awk -F: '$1 == "vmd220-watch"' "$root/etc/passwd" 2>/dev/null || true)
echo "user: $account"
IFS=: read -r name _ uid gid _ home shell <<<"$account" || true
[ "$name" = vmd220-watch ] || fail "no user vmd220-watch in the root's /etc/passwd"
[ -n "$uid" ] && [ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "vmd220-watch is no system user (uid '$uid')"
[ "$home" = /nonexistent ] && [ ! -e "$root/nonexistent" ] || fail "vmd220-watch has a home: '$home'"
[ "$shell" = /usr/sbin/nologin ] || fail "vmd220-watch may log in: shell '$shell'"
group_line=$(awk -F: '$1 == "vmd220-watch"' "$root/etc/group" 2>/dev/null || true)
echo "group: $group_line"
[ -n "$gid" ] && [ "$(cut -d: -f3 <<<"$group_line")" = "$gid" ] ||
  fail "no group vmd220-watch with the user's gid '$gid'"
[ -z "$(cut -d: -f4 <<<"$group_line")" ] || fail "the group vmd220-watch has other members: $group_line"
for dir in /var/lib/vmd220-watch /var/lib/vmd220-watch/metrics /var/log/vmd220-watch; do
  owner=$(stat -c '%u:%g %a' "$root$dir" 2>/dev/null || echo missing)
  echo "$dir: $owner"
  [ "$owner" = "$uid:$gid 755" ] || fail "$dir is '$owner', want $uid:$gid 755"
done

step "the watch service's unit (systemd-analyze verify and security, as installed)"
bash "$(dirname "$0")/check_unit.sh" "$root$unit_path" "$root/usr/bin/vmd220ctl" "$work_dir/unit" ||
  fail "the installed unit (above)"

step "logrotate reads the log rotation (logrotate --debug, with the package's user)"
mkdir -p "$work_dir/logrotate"
unshare --mount --propagation private sh -s "$root" "$work_dir/logrotate" \
  >"$work_dir/logrotate.log" 2>&1 <<'SCRIPT' || { cat "$work_dir/logrotate.log" >&2; fail "logrotate --debug failed"; }
set -e
mount --bind "$1/etc/passwd" /etc/passwd
mount --bind "$1/etc/group" /etc/group
logrotate --debug --state "$2/state" "$1/etc/logrotate.d/vmd220-watch"
SCRIPT
if grep -i "error" "$work_dir/logrotate.log"; then fail "logrotate complains (above)"; fi
grep -q "rotating pattern: /var/log/vmd220-watch/\*.csv" "$work_dir/logrotate.log" ||
  { cat "$work_dir/logrotate.log" >&2; fail "logrotate did not read the pattern"; }

step "installed files"
python3 "$(dirname "$0")/check_installed_files.py" --root "$root" --source-dir "$source_dir" \
  --version "$version" --rules "${rules_path%/}/70-vmd220.rules" || fail "installed files"
if readelf -d "$root/usr/bin/vmd220-pc" | grep -E 'R(UN)?PATH' | grep -F "$build_dir" >/dev/null; then
  fail "vmd220-pc keeps a run path into the build tree"
fi
for entry in vmd220-monitor vmd220-monitor-demo vmd220-trends vmd220-trends-demo; do
  desktop-file-validate "$root/usr/share/applications/$entry.desktop" || fail "desktop-file-validate $entry"
done
appstreamcli validate --no-net "$root/usr/share/metainfo/org.vmd220.monitor.metainfo.xml" ||
  fail "appstreamcli validate"

step "udev reads the rule without complaint"
# udev in Debian 12 (systemd 252) has no `udevadm verify`; where it exists it is used. Otherwise
# `udevadm test` loads the rules, in a private mount namespace where the rule directories hold only
# the installed rule and /run is empty, so the machine's udev state is not touched. Every message
# udev prints about the file is a fault (invalid key, operator or value, a line that has no effect).
rules_file="$root${rules_path%/}/70-vmd220.rules"
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify --resolve-names=never "$rules_file" || fail "udevadm verify"
else
  mkdir -p "$work_dir/rules.d"
  cp "$rules_file" "$work_dir/rules.d/"
  test_device=/sys/class/net/lo
  [ -e "$test_device" ] || test_device=/sys/devices/virtual/mem/null
  unshare --mount --propagation private sh -s "$work_dir/rules.d" "$test_device" "$root" >"$work_dir/udevadm-test.log" 2>&1 <<'EOF' ||
set -e
mount --bind "$3/etc/passwd" /etc/passwd
mount --bind "$3/etc/group" /etc/group
mount -t tmpfs tmpfs /run
for dir in /etc/udev/rules.d /lib/udev/rules.d /usr/lib/udev/rules.d /usr/local/lib/udev/rules.d; do
  [ -d "$dir" ] && mount -t tmpfs tmpfs "$dir"
done
mount --bind "$1" /usr/lib/udev/rules.d
udevadm test --action=add "$2"
EOF
    { cat "$work_dir/udevadm-test.log" >&2; fail "udevadm test did not run"; }
  grep -q "^Reading rules file: .*/70-vmd220.rules" "$work_dir/udevadm-test.log" ||
    fail "udevadm test did not read the rule: $(cat "$work_dir/udevadm-test.log")"
  if grep "70-vmd220.rules" "$work_dir/udevadm-test.log" | grep -v "^Reading rules file:"; then
    fail "udev complains about the rule (above)"
  fi
fi

step "the rule grants the driver's node, and no other device, to the seat's user and the service (udevadm test)"
bash "$(dirname "$0")/udev_rule_cases.sh" "$rules_file" "$work_dir/rule-cases" "$root" ||
  fail "the udev rule grants the wrong devices (above)"

step "maintainer scripts on a running system"
# A private mount namespace gives a /run of its own: with /run/udev/control present (udevd running)
# postinst must reload the rules and re-trigger hidraw devices, without it do nothing; with
# /run/systemd/system (systemd running) reload systemd and, on an upgrade, restart the watches; a
# failing reload or restart must not fail the installation. The user and directories are made
# every time; a user that cannot be made fails it (as in debhelper's packages).
dpkg-deb --control "$deb" "$work_dir/control"
run_script() {  # run_script <script> <argument> <udevd: yes/no> <systemd: yes/no> [failing tools] [old version]
  : >"$udevadm_log"
  unshare --mount --propagation private sh -s "$@" <<EOF
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/udev
[ "\$3" = yes ] && : >/run/udev/control
[ "\$4" = yes ] && mkdir -p /run/systemd/system
PATH="$work_dir/fakebin-system:\$PATH" FAKE_FAILING="\${5:-}" DPKG_ROOT= "$work_dir/control/\$1" "\$2" \${6:-}
EOF
}
expect_calls() {  # expect_calls <what> [call]...
  local what=$1
  shift
  { [ "$#" -eq 0 ] || printf '%s\n' "$@"; } | diff -u - "$udevadm_log" || fail "$what: the calls differ"
}
user_calls=("systemd-sysusers vmd220-watch.conf" "systemd-tmpfiles --create vmd220-watch.conf")
udev_calls=("udevadm control --reload-rules" "udevadm trigger --action=change --subsystem-match=hidraw")
run_script postinst configure yes yes || fail "postinst configure failed"
expect_calls "postinst configure" "${user_calls[@]}" "${udev_calls[@]}" "systemctl --system daemon-reload"
run_script postinst configure yes yes "" 1.0.0 || fail "postinst configure (upgrade) failed"
expect_calls "postinst configure after 1.0.0" "${user_calls[@]}" "${udev_calls[@]}" \
  "systemctl --system daemon-reload" "deb-systemd-invoke try-restart vmd220-watch@*.service"
run_script postinst configure no no || fail "postinst configure without udevd and systemd failed"
expect_calls "postinst configure without udevd and systemd" "${user_calls[@]}"
run_script postinst configure yes yes "udevadm systemctl deb-systemd-invoke systemd-tmpfiles" 1.0.0 ||
  fail "postinst failed because a reload or restart failed"
! run_script postinst configure yes yes systemd-sysusers 2>/dev/null ||
  fail "postinst went on without the service's user"
run_script prerm remove yes yes || fail "prerm remove failed"
expect_calls "prerm remove" "deb-systemd-invoke stop vmd220-watch@*.service"
run_script prerm upgrade yes yes || fail "prerm upgrade failed"
expect_calls "prerm upgrade"
run_script postrm remove yes yes || fail "postrm remove failed"
expect_calls "postrm remove" "udevadm control --reload-rules" "systemctl --system daemon-reload"
run_script postrm upgrade yes yes || fail "postrm upgrade failed"
expect_calls "postrm upgrade"

step "removing the package from the scratch root"
: >"$udevadm_log"
dpkg_root --purge "$package" >"$work_dir/dpkg-purge.log" 2>&1 || { cat "$work_dir/dpkg-purge.log" >&2; fail "dpkg --purge"; }
# What stays is the system's user and group database, where the service's user remains (as Debian
# keeps system users); its directories and everything else go.
left=$(find "$root" -type f ! -path "$root/var/lib/dpkg/*" | sed "s|^$root||" |
  grep -Ev '^/etc/(passwd|group|shadow|gshadow|\.pwd\.lock)-?$' || true)
[ -z "$left" ] || fail "files left after purging: $left"
for dir in /var/lib/vmd220-watch /var/log/vmd220-watch; do
  [ ! -e "$root$dir" ] || fail "$dir is left after purging"
done
[ ! -s "$udevadm_log" ] || fail "postrm called udevadm while removing from another root: $(cat "$udevadm_log")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") checked"
