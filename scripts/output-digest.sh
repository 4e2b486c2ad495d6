#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints one digest line per output file (and the tool's messages and exit
# status) for a run of tolvenor-cli over the real corpus and a few generated
# pictures at several angles. Run it before and after a change that must not
# alter any output, and compare the two listings.
#   scripts/output-digest.sh [BUILD_DIR] [CORPUS_DIR] > digest.txt
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
corpus=${2:-$top/../shared/corpus}
cli=$build/src/cli/tolvenor-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The runs' journals stay with the work folder, not among the user's own.
export XDG_STATE_HOME="$work/state"

src=$work/src
mkdir -p "$src/generated"
[[ -d $corpus ]] && cp -r "$corpus" "$src/corpus"
# Generated pictures: odd and even sides, colour and gray, progressive.
convert -seed 7 -size 401x233 plasma:fractal "$src/generated/plasma_401x233.jpg"
convert -seed 8 -size 64x48 gradient:red-blue -quality 75 "$src/generated/gradient_64x48.jpg"
convert -seed 9 -size 17x31 plasma: -colorspace Gray "$src/generated/gray_17x31.jpg"
convert -seed 10 -size 120x90 plasma: -interlace JPEG "$src/generated/progressive_120x90.jpg"

for angle in 90 180 270 37 -17; do
  out=$work/out_$angle
  echo "== angle $angle"
  "$cli" --quiet -R -r "$angle" -q 85 -o "$out" "$src" 2>&1 | sed "s|$work|WORK|g" | LC_ALL=C sort
  echo "exit ${PIPESTATUS[0]}"
  (cd "$out" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
done
