#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times a whole-folder quarter turn of 24 photo-sized JPEGs (4000 x 3000,
# ImageMagick plasma at quality 90, each with a camera's EXIF block, its
# thumbnail and a colour profile) by tolvenor-cli on one and on two worker
# threads, next to the command-line peers, measured side by side in one run,
# best of the rounds; every round runs every tool once, so a drift of the
# shared machine's speed reaches them all alike:
#   tolvenor-cli     --jobs 1, --jobs 2 (one file at a time when it has no --jobs)
#   floor            bench_floor: decode and encode of every file, no turn,
#                    nothing written, one after the other in one process
#   libvips          vips rot, one process per file; also two files at once
#   ImageMagick      mogrify -rotate 90
#   GraphicsMagick   gm mogrify -rotate 90
# all at quality 90 and writing the same 4:2:0 chroma as tolvenor (the peers
# would otherwise write 4:4:4 at quality 90, a third more to encode); the
# peers keep the metadata as tolvenor does. The peers run with their default
# thread use, all processors, as tolvenor's default does; with
# BENCH_ONE_THREAD_PEERS=1 they are also timed on one thread.
# Every run goes through /usr/bin/time for its peak resident memory (the
# largest process of the run; the most of the rounds).
# Then the goals, printed PASS or MISS (a miss does not fail the script: it
# is a measurement), and the engine's own cost: one run over N files against
# N runs over one.
#
# Usage: bench/batch_bench.sh [BUILD_DIR]      (default: build)
#   BENCH_FILES=24 BENCH_ROUNDS=3 change the defaults; BENCH_KEEP=1 keeps
#   the work folder; BENCH_CACHE=DIR is where the plasma pictures, slow to
#   make (some 15 s each), are kept between runs (default
#   ~/.cache/tolvenor-bench).
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
build=${1:-build}
files=${BENCH_FILES:-24}
rounds=${BENCH_ROUNDS:-3}
cache=${BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolvenor-bench}

scripts/install-deps.sh graphicsmagick libvips-tools time bc

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVENOR_BUILD_UI=OFF >/dev/null
fi
cmake --build "$build" -j2 --target tolvenor-cli bench_photos bench_floor
cli=$(realpath "$build/src/cli/tolvenor-cli")
floor=$(realpath "$build/bench/bench_floor")

# The peers' defaults, not a limit left over in the caller's environment.
unset OMP_NUM_THREADS MAGICK_THREAD_LIMIT VIPS_CONCURRENCY

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-bench-XXXXXX")
if [[ -n "${BENCH_KEEP:-}" ]]; then echo "Work folder (kept): $work"; else trap 'rm -rf "$work"' EXIT; fi
# The runs' journals stay with the work folder, not among the user's own.
export XDG_STATE_HOME="$work/state"
src=$work/src one=$work/one out=$work/out
mkdir -p "$src" "$one" "$cache"

# The same seed makes the same picture, so the made ones are kept.
missing=()
for ((i = 1; i <= files; i++)); do
  [[ -s $(printf '%s/plasma_%02d.jpg' "$cache" "$i") ]] || missing+=("$i")
done
if ((${#missing[@]})); then
  echo "Making ${#missing[@]} photo-like 4000x3000 JPEGs (quality 90) in $cache, $(nproc) at a time ..."
  # shellcheck disable=SC2016  # the child shell expands them
  printf '%s\n' "${missing[@]}" | xargs -P "$(nproc)" -I{} sh -c \
    'f=$(printf "%s/plasma_%02d.jpg" "$2" "$1"); convert -seed "$1" -size 4000x3000 plasma:fractal -quality 90 "jpeg:$f.part" && mv "$f.part" "$f"' \
    sh {} "$cache"
fi
for ((i = 1; i <= files; i++)); do
  cp "$(printf '%s/plasma_%02d.jpg' "$cache" "$i")" "$(printf '%s/photo_%02d.jpg' "$src" "$i")"
done
"$build/bench/bench_photos" "$src"/*.jpg
cp "$src/photo_01.jpg" "$one/"
du -sh "$src" | sed "s/^/  $files files with EXIF, thumbnail and ICC profile, folder size: /"

have_jobs=""
"$cli" --help | grep -q -- '--jobs' && have_jobs=1
ncpu=$(nproc)

# The 4:2:0 chroma tolvenor's encoder writes.
vips_out='[Q=90,subsample-mode=on]'
run_tolvenor_j1() { "$cli" --quiet --rotate 90 --quality 90 ${have_jobs:+--jobs 1} --output-dir "$out" "$src"; }
run_tolvenor_j2() { "$cli" --quiet --rotate 90 --quality 90 --jobs 2 --output-dir "$out" "$src"; }
run_tolvenor_one() { "$cli" --quiet --rotate 90 --quality 90 ${have_jobs:+--jobs 1} --output-dir "$out" "$one"; }
run_floor() { "$floor" "$src"/*.jpg; }
run_vips() {
  local f
  for f in "$src"/*.jpg; do vips rot "$f" "$out/${f##*/}$vips_out" d90; done
}
run_vips_two() {
  # shellcheck disable=SC2016  # the child shell expands them
  printf '%s\0' "$src"/*.jpg | xargs -0 -P 2 -I{} sh -c 'vips rot "$1" "$2/${1##*/}$3" d90' sh {} "$out" "$vips_out"
}
run_mogrify() { mogrify -path "$out" -rotate 90 -quality 90 -sampling-factor 2x2 "$src"/*.jpg; }
# gm puts the input name as given below the output folder: give it bare names.
run_gm() { (cd "$src" && gm mogrify -output-directory "$out" -rotate 90 -quality 90 -sampling-factor 2x2 ./*.jpg); }
run_vips_1t() { VIPS_CONCURRENCY=1 run_vips; }
run_mogrify_1t() { MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 run_mogrify; }
run_gm_1t() { OMP_NUM_THREADS=1 run_gm; }
export cli floor src one out have_jobs vips_out
export -f run_tolvenor_j1 run_tolvenor_j2 run_tolvenor_one run_floor run_vips run_vips_two run_mogrify run_gm \
  run_vips_1t run_mogrify_1t run_gm_1t

im_threads=$(identify -list resource | awk '/Thread/ {print $2}')
gm_threads=$(gm convert -list resource | awk '/Threads/ {print $2}')
declare -A label threads
label[tolvenor_j1]="tolvenor-cli --jobs 1" threads[tolvenor_j1]=1
[[ -n $have_jobs ]] || label[tolvenor_j1]="tolvenor-cli (no --jobs: one file at a time)"
label[tolvenor_j2]="tolvenor-cli --jobs 2" threads[tolvenor_j2]=2
label[floor]="floor: bench_floor, decode + encode" threads[floor]=1
label[vips]="vips rot, one file at a time" threads[vips]=$ncpu
label[vips_two]="vips rot, two files at once" threads[vips_two]="2 x $ncpu"
label[mogrify]="ImageMagick mogrify" threads[mogrify]=$im_threads
label[gm]="GraphicsMagick gm mogrify" threads[gm]=$gm_threads
label[vips_1t]="vips rot, one file at a time" threads[vips_1t]=1
label[mogrify_1t]="ImageMagick mogrify" threads[mogrify_1t]=1
label[gm_1t]="GraphicsMagick gm mogrify" threads[gm_1t]=1

shown=(tolvenor_j1)
[[ -n $have_jobs ]] && shown+=(tolvenor_j2)
shown+=(floor vips vips_two mogrify gm)
[[ -n "${BENCH_ONE_THREAD_PEERS:-}" ]] && shown+=(vips_1t mogrify_1t gm_1t)
tools=("${shown[@]}" tolvenor_one)

# The results each run must leave in $out.
expected() {
  case $1 in
    floor) echo 0 ;;
    tolvenor_one) echo 1 ;;
    *) echo "$files" ;;
  esac
}

declare -A secs peak_kb
time_once() {
  local tool=$1 start end t made kb size
  rm -rf "$out" && mkdir -p "$out"
  start=$(date +%s.%N)
  if ! /usr/bin/time -f %M -o "$work/rss" bash -c "run_$tool" >/dev/null 2>"$work/stderr"; then
    echo "$tool failed:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  made=$(find "$out" -name '*.jpg' | wc -l)
  [[ $made -eq $(expected "$tool") ]] || { echo "$tool wrote $made files" >&2; exit 1; }
  if ((made > 0)); then
    size=$(identify -ping -format '%w x %h %[jpeg:sampling-factor]' "$out/photo_01.jpg")
    [[ $size == "3000 x 4000 2x2,1x1,1x1" ]] || { echo "$tool wrote $size" >&2; exit 1; }
  fi
  t=$(echo "$end - $start" | bc -l)
  kb=$(tail -n 1 "$work/rss")
  if [[ -z "${secs[$tool]:-}" ]] || (($(echo "$t < ${secs[$tool]}" | bc -l))); then secs[$tool]=$t; fi
  if ((kb > ${peak_kb[$tool]:-0})); then peak_kb[$tool]=$kb; fi
}

echo "Timing, best of $rounds rounds; the peers at their default threads" \
  "(ImageMagick $im_threads, GraphicsMagick $gm_threads, libvips $ncpu: the $ncpu processors) ..."
for ((r = 1; r <= rounds; r++)); do
  for tool in "${tools[@]}"; do time_once "$tool"; done
  echo "  round $r of $rounds done"
done

calc() { echo "$1" | bc -l; }
ref=tolvenor_j2
[[ -n $have_jobs ]] || ref=tolvenor_j1
printf '\n%-46s %8s %9s %9s %10s %8s\n' "tool ($files files, quality 90, rotate 90)" threads seconds "per file" \
  "/ tolvenor" "peak MB"
for tool in "${shown[@]}"; do
  printf '%-46s %8s %9.2f %9.3f %10.2f %8.0f\n' "${label[$tool]}" "${threads[$tool]}" "${secs[$tool]}" \
    "$(calc "${secs[$tool]} / $files")" "$(calc "${secs[$tool]} / ${secs[$ref]}")" "$(calc "${peak_kb[$tool]} / 1024")"
done
printf '%-46s %8s %9.2f %9s %10s %8.0f\n' "tolvenor-cli${have_jobs:+ --jobs 1}, a folder of one file" 1 "${secs[tolvenor_one]}" \
  "" "" "$(calc "${peak_kb[tolvenor_one]} / 1024")"
echo "(/ tolvenor: against ${label[$ref]}; peak MB: the largest process of a run, the most of the rounds)"

# NAME VALUE OP LIMIT: the measured figure against its goal.
check() {
  local verdict=MISS
  (($(calc "$2 $3 $4"))) && verdict=PASS
  printf '  %-58s %6.3f  (goal %s %s)  %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
one_kb=${peak_kb[tolvenor_one]}
echo
echo "Goals (floor $(printf '%.2f' "${secs[floor]}") s; peak of a run over one file $(calc "$one_kb / 1024" | xargs printf '%.0f') MB):"
if [[ -n $have_jobs ]]; then
  check "--jobs 2 time / floor time" "$(calc "${secs[tolvenor_j2]} / ${secs[floor]}")" "<=" 0.55
  check "--jobs 1 time / --jobs 2 time" "$(calc "${secs[tolvenor_j1]} / ${secs[tolvenor_j2]}")" ">=" 1.8
fi
check "peak of --jobs 1 / (1 x peak of one file)" "$(calc "${peak_kb[tolvenor_j1]} / $one_kb")" "<=" 1.10
if [[ -n $have_jobs ]]; then
  check "peak of --jobs 2 / (2 x peak of one file)" "$(calc "${peak_kb[tolvenor_j2]} / (2 * $one_kb)")" "<=" 1.10
else
  echo "  tolvenor-cli has no --jobs yet: the goals of two jobs are not measured"
fi
check "engine cost: --jobs 1 over $files files / ($files x over one)" \
  "$(calc "${secs[tolvenor_j1]} / ($files * ${secs[tolvenor_one]})")" "<=" 1.05
printf '\n--jobs 1 over the floor: %.2fx\n' "$(calc "${secs[tolvenor_j1]} / ${secs[floor]}")"
echo "Load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
