#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times a lossless quarter turn right of photo-like JPEGs whose sides are
# whole coding blocks, by tolvenor-cli --lossless next to the command-line
# peers that turn JPEGs in the compressed domain, on the same files:
#   jpegtran -copy all -perfect -rotate 90    (one call per file)
#   exiftran -9                                (one call per file)
#   jpegtran -copy all                         (no turn: the entropy decode and
#                                               encode a lossless turn cannot avoid)
# and tolvenor's own usual turn (decode, turn, encode at quality 90). Two
# kinds of photo, each in a folder of its own: 4:2:0 at quality 90 and
# 4:4:4 at quality 92, 4000 x 3008 (whole 16 x 16 blocks) by default.
# tolvenor runs with --jobs 1, one photo at a time on one thread as the
# peers, and once more with its default of one photo per processor.
#
# Then the floor per sampling: tolvenor-cli --lossless --jobs 1 turned by
# 90, 180 and 270 degrees against `jpegtran -copy all` (no turn) of the
# same files, for 4:2:0, 4:2:2, 4:4:4, gray and progressive 4:2:0 photos,
# and bench/bench_lossless on one photo of each, the turn and an
# in-process copy paired in one process.
#
# Usage: bench/lossless_bench.sh [BUILD_DIR]      (default: build)
#   BENCH_FILES=6 BENCH_ROUNDS=5 BENCH_SIZE=4000x3008 change the defaults;
#   BENCH_KEEP=1 keeps the work folder; BENCH_FLOOR_ONLY=1 times the floor
#   per sampling alone.
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
build=${1:-build}
files=${BENCH_FILES:-6}
rounds=${BENCH_ROUNDS:-5}
size=${BENCH_SIZE:-4000x3008}

scripts/install-deps.sh exiftran bc

if [[ ! -x "$build/src/cli/tolvenor-cli" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target tolvenor-cli
fi
cli=$(realpath "$build/src/cli/tolvenor-cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-lossless-bench-XXXXXX")
[[ -n "${BENCH_KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT
# The runs' journals stay with the work folder, not among the user's own.
export XDG_STATE_HOME="$work/state"
out=$work/out

echo "Load before: $(uptime)"
echo "Making $files photo-like ${size} JPEGs of each kind in $work ..."
kinds=(420 444 422 gray progressive)
for kind in "${kinds[@]}"; do mkdir -p "$work/$kind"; done
for ((i = 1; i <= files; i++)); do
  convert -seed "$i" -size "$size" plasma:fractal "$work/plasma.ppm"
  name=$(printf 'photo_%02d.jpg' "$i")
  convert "$work/plasma.ppm" -sampling-factor 2x2 -quality 90 "$work/420/$name"
  convert "$work/plasma.ppm" -sampling-factor 1x1 -quality 92 "$work/444/$name"
  convert "$work/plasma.ppm" -sampling-factor 2x1 -quality 90 "$work/422/$name"
  convert "$work/plasma.ppm" -colorspace Gray -quality 90 "$work/gray/$name"
  convert "$work/plasma.ppm" -sampling-factor 2x2 -quality 90 -interlace JPEG "$work/progressive/$name"
done
rm -f "$work/plasma.ppm"
for kind in "${kinds[@]}"; do du -sh "$work/$kind" | sed "s/^/  $kind folder size: /"; done

# Best wall-clock seconds of $rounds runs of the command, each into an
# empty output folder, which must then hold one result for each file of
# $src.
best_of() {
  local best="" start end t made
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$out" && mkdir -p "$out"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    made=$(find "$out" -name '*.jpg' | wc -l)
    [[ $made -eq $files ]] || { echo "$1 wrote $made files" >&2; exit 1; }
    t=$(echo "$end - $start" | bc -l)
    if [[ -z "$best" ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

run_lossless() { "$cli" --quiet --lossless --jobs 1 --rotate 90 --output-dir "$out" "$src"; }
run_lossless180() { "$cli" --quiet --lossless --jobs 1 --rotate 180 --output-dir "$out" "$src"; }
run_lossless270() { "$cli" --quiet --lossless --jobs 1 --rotate 270 --output-dir "$out" "$src"; }
run_lossless_jobs() { "$cli" --quiet --lossless --rotate 90 --output-dir "$out" "$src"; }
run_usual() { "$cli" --quiet --jobs 1 --rotate 90 --output-dir "$out" "$src"; }
run_jpegtran() {
  local f
  for f in "$src"/*.jpg; do jpegtran -copy all -perfect -rotate 90 -outfile "$out/$(basename "$f")" "$f"; done
}
run_exiftran() {
  local f
  for f in "$src"/*.jpg; do exiftran -9 -o "$out/$(basename "$f")" "$f"; done
}
run_copy() {
  local f
  for f in "$src"/*.jpg; do jpegtran -copy all -outfile "$out/$(basename "$f")" "$f"; done
}

declare -A secs
tools=(lossless jpegtran exiftran copy usual lossless_jobs)
[[ -z "${BENCH_FLOOR_ONLY:-}" ]] || tools=()
for kind in 420 444; do
  ((${#tools[@]})) || break
  src=$work/$kind
  echo "Timing $kind (best of $rounds) ..."
  for tool in "${tools[@]}"; do secs[$kind,$tool]=$(best_of "run_$tool"); done
  # A check that the results are what they claim to be: lossless, and
  # turned the way jpegtran turns.
  rm -rf "$out" && mkdir -p "$out" && run_lossless 2>/dev/null
  jpegtran -copy none -perfect -rotate 90 -outfile "$work/peer.jpg" "$src/photo_01.jpg"
  cmp -s <(djpeg -dct int "$out/photo_01.jpg") <(djpeg -dct int "$work/peer.jpg") ||
    { echo "the lossless result of $kind does not decode as jpegtran's" >&2; exit 1; }
done

if ((${#tools[@]})); then
printf '\n%-44s %12s %12s\n' "seconds per file (best of $rounds, $files files)" "4:2:0 q90" "4:4:4 q92"
label() {
  case $1 in
    lossless) echo "tolvenor --lossless --jobs 1" ;;
    lossless_jobs) echo "tolvenor --lossless (one job per processor)" ;;
    usual) echo "tolvenor, usual turn (decode+encode), --jobs 1" ;;
    jpegtran) echo "jpegtran -copy all -perfect -rotate 90" ;;
    exiftran) echo "exiftran -9" ;;
    copy) echo "jpegtran -copy all (no turn)" ;;
  esac
}
for tool in "${tools[@]}"; do
  printf '%-44s %12.3f %12.3f\n' "$(label "$tool")" "$(echo "${secs[420,$tool]} / $files" | bc -l)" \
    "$(echo "${secs[444,$tool]} / $files" | bc -l)"
done
printf '\n%-44s %12s %12s\n' "tolvenor --lossless --jobs 1 against" "4:2:0 q90" "4:4:4 q92"
for tool in jpegtran exiftran copy usual; do
  printf '%-44s %11.2fx %11.2fx\n' "$(label "$tool")" "$(echo "${secs[420,lossless]} / ${secs[420,$tool]}" | bc -l)" \
    "$(echo "${secs[444,lossless]} / ${secs[444,$tool]}" | bc -l)"
done
fi

# The floor per sampling: every angle of the lossless turn against the
# copy of the same files, in the same rounds.
floor_tools=(copy lossless lossless180 lossless270)
printf '\n%-18s %10s %10s %10s %10s %8s %8s %8s\n' "seconds per file" "copy" "turn 90" "turn 180" "turn 270" \
  "90/copy" "180/copy" "270/copy"
for kind in "${kinds[@]}"; do
  src=$work/$kind
  for tool in "${floor_tools[@]}"; do secs[$kind,$tool]=$(best_of "run_$tool"); done
  per() { echo "${secs[$kind,$1]} / $files" | bc -l; }
  over() { echo "${secs[$kind,$1]} / ${secs[$kind,copy]}" | bc -l; }
  printf '%-18s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f\n' "$kind" "$(per copy)" "$(per lossless)" \
    "$(per lossless180)" "$(per lossless270)" "$(over lossless)" "$(over lossless180)" "$(over lossless270)"
done

# The same in one process, the turn and the copy paired.
bench=$build/bench/bench_lossless
if [[ -x "$bench" ]]; then
  mkdir -p "$work/one"
  for kind in "${kinds[@]}"; do cp "$work/$kind/photo_01.jpg" "$work/one/$kind.jpg"; done
  echo
  TOLVENOR_BENCH_PHOTOS=$work/one "$bench" --benchmark_min_time=1 | sed -n '/^sampling/,$p'
fi
echo
echo "Load after: $(uptime)"
