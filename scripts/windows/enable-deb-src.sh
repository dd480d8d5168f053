#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Adds deb-src entries mirroring the machine's own Debian entries (for apt-get source), then apt-get update.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  for f in /etc/apt/sources.list.d/*.sources; do
    grep -q '^Types: deb$' "$f" && grep -q 'debian-archive-keyring' "$f" || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" > "/etc/apt/sources.list.d/src-$(basename "$f")"
  done
fi
apt-get update -qq
