#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/review-window.png, the picture of the review window that the
# README and the help page show: the Xvfb test of the review window runs,
# and its screenshot of the grid after the keys is kept, its colours
# reduced so that the file stays small.
#
# Usage: scripts/review-picture.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
bash "$here/tests/ui/review_grid.sh" "$build/src/app/tolvenor" "$shots"
convert "$shots/review-after.png" -strip -colors 96 "PNG8:$here/docs/review-window.png"
echo "$here/docs/review-window.png: $(( $(stat -c %s "$here/docs/review-window.png") / 1024 )) KB"
