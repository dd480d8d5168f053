#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the pictures of the documents from their sources: each docs/pictures/NAME.dot becomes
# docs/pictures/NAME.svg (Graphviz; package graphviz).
set -euo pipefail
cd "$(dirname "$0")"
command -v dot >/dev/null || { echo "make.sh: dot is missing (package graphviz)" >&2; exit 1; }
for source in *.dot; do
  dot -Tsvg "$source" -o "${source%.dot}.svg"
done
