#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program with a file system that fills up: a tmpfs of 64 KiB, mounted in a private
# mount namespace (the machine's mounts stay as they are), named by VMD_SMALL_TMPFS.
#
#   with_small_tmpfs.sh PROGRAM [ARGS...]
#
# Exits 77 (skipped) where that cannot be had: not root, or no mount namespace of our own.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: mounting a small tmpfs needs root"
  exit 77
fi
if ! unshare --mount true 2>/dev/null; then
  echo "skipped: no mount namespace of our own (unshare --mount fails)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rmdir "$dir" 2>/dev/null || true' EXIT
unshare --mount --propagation private sh -ec \
  'mount -t tmpfs -o size=64k vmd-small-tmpfs "$0"; VMD_SMALL_TMPFS="$0" exec "$@"' "$dir" "$@"
