#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The review window on COUNT photos of 12 megapixels (4000 x 3000, quality
# 90, no EXIF thumbnail, so every tile is a scaled decode: the slow case):
# review_bench opens it twice, first with an empty thumbnail cache, then
# with the cache the first opening filled, and prints each time the time
# to the first screen of tiles, to all of them, the longest stall of the
# event loop and the peak memory; then the goals, PASS or MISS (a miss
# does not fail the script: it is a measurement).
#
# One photo is made with ImageMagick and copied COUNT times, each copy
# with its own comment segment after the start of the image, so that they
# are different files to the cache.
#
# Usage: bench/review_bench.sh [COUNT] [BUILD_DIR]     (defaults: 2000, build)
#   BENCH_KEEP=1 keeps the work folder.
#   BENCH_PHOTOS=DIR makes the photos in DIR and keeps them there; a later
#   run with the same DIR and COUNT takes them as they are (the thumbnail
#   cache is always made anew).
set -euo pipefail
count=${1:-2000}
build=${2:-build}
bench=$build/bench/review_bench
[[ -x $bench ]] || { echo "build $bench first: cmake --build $build --target review_bench" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick's convert is needed" >&2; exit 1; }

work=$(mktemp -d)
[[ ${BENCH_KEEP:-} == 1 ]] || trap 'rm -rf "$work"' EXIT
photos=${BENCH_PHOTOS:-$work/photos}
mkdir -p "$photos" "$work/cache"

if [[ $(find "$photos" -name 'photo-*.jpg' | wc -l) != "$count" ]]; then
  find "$photos" -name 'photo-*.jpg' -delete
  # A photo-like picture: smooth colour and fine noise, as a camera gives.
  convert -size 4000x3000 gradient:'#3a6ea5'-'#e8c07d' -attenuate 0.4 +noise Gaussian \
    -sampling-factor 2x2 -quality 90 "$work/base.jpg"
  for i in $(seq 0 $((count - 1))); do
    # FF FE, length 12, then ten bytes of text: a comment segment of its own.
    { printf '\xff\xd8\xff\xfe\x00\x0c'; printf 'photo-%04d' "$i"; tail -c +3 "$work/base.jpg"; } \
      >"$photos/photo-$(printf %04d "$i").jpg"
  done
fi
echo "$count photos of 4000 x 3000, $(($(stat -c %s "$photos/photo-0000.jpg") / 1024)) KB each; $(nproc) processors"

run() {
  local line
  line=$("$bench" "$photos" "$work/cache")
  echo "$1: $line" >&2
  echo "$line"
}
cold=$(run "no cache")
warm=$(run "with the cache")

# The goals are set for 2,000 photos; the times of a smaller count are
# scaled up to 2,000 for the comparison.
field() { sed -E "s/.*$1 ([0-9.]+).*/\\1/" <<<"$2"; }
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "PASS" : "MISS" }'; }
scaled() { awk -v v="$1" -v n="$count" 'BEGIN { printf "%.1f", v * 2000 / n }'; }
echo "first screen (goal <= 1.5 s):           $(field "first screen" "$cold") s $(verdict "$(field "first screen" "$cold")" 1.5)"
echo "all, no cache, for 2000 (goal <= 40 s): $(scaled "$(field "all tiles" "$cold")") s $(verdict "$(scaled "$(field "all tiles" "$cold")")" 40)"
echo "all, cached, for 2000 (goal <= 3 s):    $(scaled "$(field "all tiles" "$warm")") s $(verdict "$(scaled "$(field "all tiles" "$warm")")" 3)"
stall=$(( $(field stall "$cold") > $(field stall "$warm") ? $(field stall "$cold") : $(field stall "$warm") ))
echo "longest stall (goal < 100 ms):          $stall ms $(verdict "$stall" 99)"
memory=$(( $(field memory "$cold") > $(field memory "$warm") ? $(field memory "$cold") : $(field memory "$warm") ))
echo "peak memory (goal <= 500 MB):           $memory MB $(verdict "$memory" 500)"
