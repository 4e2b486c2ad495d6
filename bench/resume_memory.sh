#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The memory a --resume takes for a long journal: a run over a few photos
# is made, its journal given many more file lines (as a run over a large
# archive leaves, each with a message, as many do) and its end taken off,
# as a kill leaves it; then tolvenor-cli --resume runs under /usr/bin/time
# for its peak resident memory, which is printed beside the journal's size
# with their ratio, and the goal (at most the journal's size over again,
# PASS or MISS; a miss does not fail the script: it is a measurement).
#
# Usage: bench/resume_memory.sh [BUILD_DIR]    (default: build)
#   BENCH_RECORDS=150000 (some 90 MB of journal) changes the number of
#   file lines; BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
shopt -s inherit_errexit

cd "$(dirname "$0")/.."
build=${1:-build}
records=${BENCH_RECORDS:-150000}

scripts/install-deps.sh time
cmake --build "$build" -j2 --target tolvenor-cli
cli=$(realpath "$build/src/cli/tolvenor-cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-resume-XXXXXX")
if [[ -n "${BENCH_KEEP:-}" ]]; then echo "Work folder (kept): $work"; else trap 'rm -rf "$work"' EXIT; fi
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
mkdir -p "$work/src" "$work/out"
for i in 1 2 3; do
  convert -size 64x48 "plasma:fractal" -seed "$i" "$work/src/p$i.jpg" 2>/dev/null ||
    printf '\377\330\377\331' >"$work/src/p$i.jpg"
done
journal=$work/run.jsonl
"$cli" --quiet -r 90 -o "$work/out" --journal "$journal" "$work/src" 2>/dev/null || true
# Its end taken off, the other lines made up after the run's own.
grep -v '"type":"end"' "$journal" >"$journal.cut"
awk -v n="$records" -v src="$work/src" -v out="$work/out" 'BEGIN {
  hash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
  for (i = 0; i < n; ++i) {
    name = sprintf("folder%04d/IMG_%08d.jpg", i % 1000, i)
    printf "{\"type\":\"writing\",\"source\":\"%s/%s\",\"output\":\"%s/%s\",\"angle\":-90,\"orientation\":1,\"move\":\"none\",\"turn\":\"reencoded\",\"why\":null,\"source_sha256\":\"%s\",\"output_sha256\":\"%s\",\"backup\":null,\"replaced\":false,\"replaced_sha256\":null,\"other_names\":[]}\n", src, name, out, name, hash, hash
    printf "{\"type\":\"file\",\"source\":\"%s/%s\",\"output\":\"%s/%s\",\"outcome\":\"reported\",\"angle\":-90,\"orientation\":1,\"move\":\"none\",\"turn\":\"reencoded\",\"why\":null,\"source_sha256\":\"%s\",\"output_sha256\":\"%s\",\"backup\":null,\"replaced\":false,\"replaced_sha256\":null,\"other_names\":[],\"messages\":[\"Data of \\\"%s/%s\\\" ends early; the missing part is filled in.\"]}\n", src, name, out, name, hash, hash, src, name
  }
}' >>"$journal.cut"
mv "$journal.cut" "$journal"
rm -f "$work"/out/*.jpg

bytes=$(stat -c %s "$journal")
/usr/bin/time -f '%M' -o "$work/peak" "$cli" --quiet --resume "$journal" >/dev/null 2>&1 || true
peak_kb=$(tail -n 1 "$work/peak")
awk -v b="$bytes" -v k="$peak_kb" 'BEGIN {
  mb = b / 1048576; peak = k / 1024; ratio = peak / mb
  printf "journal %.1f MB, resume peak %.1f MB, %.2f x the journal: %s (goal <= 2 x)\n", mb, peak, ratio, ratio <= 2 ? "PASS" : "MISS"
}'
