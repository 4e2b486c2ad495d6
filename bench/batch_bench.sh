#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times a whole-folder quarter turn of a dozen 4000 x 3000 photo-like JPEGs
# by tolvenor-cli next to the command-line peers, all at quality 90 and one
# thread each (tolvenor turns one file at a time on one thread):
#   ImageMagick      mogrify -rotate 90
#   GraphicsMagick   gm mogrify -rotate 90
#   libvips          vips rot (one call per file)
#   floor            djpeg -dct float | cjpeg -dct float -quality 90 per file
#                    (decode and encode only, no turn: nothing can do less)
# and the engine's own cost: one run over N files against N runs over one.
#
# Usage: bench/batch_bench.sh [BUILD_DIR]      (default: build)
#   BENCH_FILES=12 BENCH_ROUNDS=3 BENCH_THREADS=1 change the defaults;
#   BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
build=${1:-build}
files=${BENCH_FILES:-12}
rounds=${BENCH_ROUNDS:-3}
threads=${BENCH_THREADS:-1}

scripts/install-deps.sh graphicsmagick libvips-tools

if [[ ! -x "$build/src/cli/tolvenor-cli" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 --target tolvenor-cli
fi
cli=$(realpath "$build/src/cli/tolvenor-cli")

export OMP_NUM_THREADS=$threads MAGICK_THREAD_LIMIT=$threads VIPS_CONCURRENCY=$threads

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-bench-XXXXXX")
[[ -n "${BENCH_KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT
src=$work/src one=$work/one out=$work/out
mkdir -p "$src" "$one"

echo "Making $files photo-like 4000x3000 JPEGs (quality 90) in $src ..."
for ((i = 1; i <= files; i++)); do
  name=$(printf 'photo_%02d.jpg' "$i")
  convert -seed "$i" -size 4000x3000 plasma:fractal -quality 90 "$src/$name"
done
cp "$src/photo_01.jpg" "$one/"
du -sh "$src" | sed 's/^/  folder size: /'

# Best wall-clock seconds of $rounds runs of the command, each into an
# empty output folder, which must then hold one result for each file of
# $src_of_run.
best_of() {
  local best="" start end t
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$out" && mkdir -p "$out"
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    local made
    made=$(find "$out" -name '*.jpg' | wc -l)
    [[ $made -eq $(find "$src_of_run" -name '*.jpg' | wc -l) ]] || { echo "$1 wrote $made files" >&2; exit 1; }
    t=$(echo "$end - $start" | bc -l)
    if [[ -z "$best" ]] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

run_tolvenor() { "$cli" --quiet --rotate 90 --output-dir "$out" "$src"; }
run_tolvenor_one() { "$cli" --quiet --rotate 90 --output-dir "$out" "$one"; }
run_mogrify() { mogrify -path "$out" -rotate 90 -quality 90 "$src"/*.jpg; }
# gm puts the input name as given below the output folder: give it bare names.
run_gm() { (cd "$src" && gm mogrify -output-directory "$out" -rotate 90 -quality 90 ./*.jpg); }
run_vips() {
  local f
  for f in "$src"/*.jpg; do vips rot "$f" "$out/$(basename "$f")[Q=90]" d90; done
}
run_floor() {
  local f
  for f in "$src"/*.jpg; do djpeg -dct float "$f" | cjpeg -dct float -quality 90 >"$out/$(basename "$f")"; done
}

command -v bc >/dev/null || scripts/install-deps.sh bc

echo "Timing (best of $rounds, $threads thread(s) for the peers) ..."
declare -A secs
for tool in tolvenor mogrify gm vips floor tolvenor_one; do
  src_of_run=$src
  [[ $tool == tolvenor_one ]] && src_of_run=$one
  secs[$tool]=$(best_of "run_$tool")
done

# A check that the results are what they claim to be.
rm -rf "$out" && mkdir -p "$out" && run_tolvenor
identify -format '%w x %h\n' "$out/photo_01.jpg" | sed 's/^/  tolvenor result size: /'

printf '\n%-34s %10s %12s %14s\n' "tool ($files files)" "seconds" "per file" "vs tolvenor"
for tool in tolvenor floor mogrify gm vips; do
  printf '%-34s %10.2f %12.3f %13.2fx\n' "$tool" "${secs[$tool]}" \
    "$(echo "${secs[$tool]} / $files" | bc -l)" "$(echo "${secs[$tool]} / ${secs[tolvenor]}" | bc -l)"
done
printf '\ntolvenor over the floor: %.2fx\n' "$(echo "${secs[tolvenor]} / ${secs[floor]}" | bc -l)"
printf 'engine cost: one run over %d files / (%d x one run over 1 file) = %.3f (must stay <= 1.05)\n' \
  "$files" "$files" "$(echo "${secs[tolvenor]} / ($files * ${secs[tolvenor_one]})" | bc -l)"
