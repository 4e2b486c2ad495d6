#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fault trials for tolvenor-cli: the ways a run meets a hostile world, tried
# over and over at random, each checked and reported as it goes.
#   kill -9   a --replace run killed at a random moment: every photo must be
#             its old bytes or exactly what a whole run writes; temporary
#             files a kill leaves behind are counted; the run resumed from
#             its journal must remove them and leave every photo turned
#             exactly once.
#   full disk a run with -o into a small, nearly full tmpfs (needs root for
#             the mount, else skipped): status 2, "Cannot create file", and
#             no output or temporary file written half.
#   fuzz      small JPEG files with random bytes changed or cut short: the
#             run ends with status 0, 1 or 2 (no crash), within a time limit
#             (no hang), and its last line counts every file.
#
# Usage: fault_trials.sh [--short | --seconds S | --rounds N] [--seed N] TOLVENOR_CLI
# Exit status: 0 all checks held, 1 some did not, 64 wrong usage, 77 a tool
# the trials need is missing.
set -u

usage() {
    echo "Usage: $0 [--short | --seconds S | --rounds N] [--seed N] TOLVENOR_CLI" >&2
    exit 64
}

seconds=60 rounds=0 short=0 seed=$(( $$ ^ $(date +%s) ))
cli=""
while (($#)); do
    case $1 in
        --short) short=1 rounds=3 seconds=0 ;;
        --seconds) (($# >= 2)) || usage; seconds=$2 rounds=0; shift ;;
        --rounds) (($# >= 2)) || usage; rounds=$2 seconds=0; shift ;;
        --seed) (($# >= 2)) || usage; seed=$2; shift ;;
        -*) usage ;;
        *) [[ -z $cli ]] || usage; cli=$1 ;;
    esac
    shift
done
[[ -n $cli && -x $cli ]] || usage
[[ $seconds =~ ^[0-9]+$ && $rounds =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]] || usage
cli=$(realpath "$cli")

for tool in convert cmp timeout dd truncate find; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is missing"
        exit 77
    fi
done

# A sanitizer's own exit status would pass for "some files reported".
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86"
export LC_ALL=C

RANDOM=$((seed % 32768))
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-fault-XXXXXX")
mnt=""
cleanup() {
    [[ -n $mnt ]] && umount "$mnt" 2>/dev/null && rmdir "$mnt"
    rm -rf "$work"
}
trap cleanup EXIT
# The runs' journals and Trash stay with the trials, not in the user's own.
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
trap 'exit 130' INT
trap 'exit 143' TERM

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Keeps a folder that made a check fail, for running it again by hand.
keep() {
    local kept
    kept=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-fault-kept-XXXXXX")
    cp -a "$1" "$kept/"
    echo "  kept in $kept"
}

rand() { echo $(((RANDOM << 15 | RANDOM) % $1)); }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# "N turned, N reported, N left." with the three numbers adding up to $2.
counts_all() {
    local turned reported left
    [[ $1 =~ ^(Interrupted:\ )?([0-9]+)\ turned,\ ([0-9]+)\ reported,\ ([0-9]+)\ left\.$ ]] || return 1
    turned=${BASH_REMATCH[2]} reported=${BASH_REMATCH[3]} left=${BASH_REMATCH[4]}
    ((turned + reported + left == $2))
}

# Photos: $1 folder, $2 how many, $3 size. One convert call for all, each a
# shifted, recoloured copy of a noisy swirl, so that every file differs.
make_photos() {
    local args=() i
    mkdir -p "$1"
    for ((i = 1; i < $2; i++)); do
        args+=('(' -clone 0 -roll "+$((i * 13))+$((i * 7))" -modulate "100,100,$(((i * 37) % 200))" ')')
    done
    convert -seed "$((seed % 100000))" -size "$3" gradient:navy-orange -attenuate 0.4 +noise Gaussian -swirl 120 \
        "${args[@]}" -quality 90 "$1/p%02d.jpg"
}

if ((short)); then photos=10 size=160x120; else photos=40 size=320x240; fi
echo "tolvenor-cli: $cli"
echo "seed $seed; $photos photos of $size; $(
    if ((rounds)); then echo "$rounds rounds"; else echo "$seconds seconds"; fi
)"

make_photos "$work/originals" "$photos" "$size" || { echo "skipped: convert cannot make photos"; exit 77; }
# What an uninterrupted run writes: a killed run's photos must be these or
# the originals, byte for byte.
"$cli" --quiet -r 90 -o "$work/expected" "$work/originals" >/dev/null 2>&1 || {
    fail "a plain run over the photos did not succeed"
    exit 1
}

# ---- kill -9 -------------------------------------------------------------
cp -a "$work/originals" "$work/timed"
start=$(now_ms)
"$cli" --quiet -r 90 --replace "$work/timed" >/dev/null 2>&1
run_ms=$(($(now_ms) - start + 1))
rm -rf "$work/timed"
kill_rounds=0 kill_turned=0 kill_untouched=0 kill_temps=0

kill_trial() {
    local run="$work/killed" journal="$work/killed.jsonl" delay_ms pid turned=0 untouched=0 temps name bad=0
    rm -rf "$run" "$journal"
    cp -a "$work/originals" "$run"
    delay_ms=$(rand $((run_ms + run_ms / 4 + 1)))
    "$cli" --quiet -r 90 --replace --journal "$journal" "$run" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    for f in "$work/originals"/*.jpg; do
        name=${f##*/}
        if cmp -s "$f" "$run/$name"; then
            untouched=$((untouched + 1))
        elif cmp -s "$work/expected/$name" "$run/$name"; then
            turned=$((turned + 1))
        else
            fail "kill -9 after $delay_ms ms: $name is neither the photo nor the turned photo"
            bad=1
        fi
    done
    ((bad)) && keep "$run"
    temps=$(find "$run" -name '*.tolvenor-*' | wc -l)
    echo "kill -9 after $delay_ms ms (a whole run: $run_ms ms): $turned turned, $untouched untouched," \
        "$temps temporary file(s) left"
    # The resumed run removes what the killed one left and turns the rest,
    # none twice. Killed before its journal was begun, it is run again.
    if (($(wc -l <"$journal") > 0)); then
        "$cli" --quiet --resume "$journal" >/dev/null 2>&1 || fail "kill -9 after $delay_ms ms: the resumed run failed"
    else
        rm -f "$journal"
        "$cli" --quiet -r 90 --replace --journal "$journal" "$run" >/dev/null 2>&1
    fi
    [[ -z $(find "$run" -name '.tolvenor-*') ]] || fail "kill -9 after $delay_ms ms: the next run left the temporary files"
    for f in "$work/expected"/*.jpg; do
        cmp -s "$f" "$run/${f##*/}" ||
            fail "kill -9 after $delay_ms ms, then resumed: ${f##*/} is not turned exactly once"
    done
    kill_rounds=$((kill_rounds + 1)) kill_turned=$((kill_turned + turned))
    kill_untouched=$((kill_untouched + untouched)) kill_temps=$((kill_temps + temps))
}

# ---- full disk -----------------------------------------------------------
disk_trial() {
    mnt=$(mktemp -d "${TMPDIR:-/tmp}/tolvenor-fault-mnt-XXXXXX")
    if ! mount -t tmpfs -o size=4m tmpfs "$mnt" 2>/dev/null; then
        rmdir "$mnt"
        mnt=""
        echo "full disk: skipped (mount -t tmpfs needs root)"
        return
    fi
    local total average room status err last outputs f
    total=$(cat "$work/expected"/*.jpg | wc -c)
    average=$((total / photos))
    for room in 0 $((average * 3 / 2)) $((average * 7 / 2)); do
        rm -rf "${mnt:?}"/*
        dd if=/dev/zero of="$mnt/fill" bs=64k status=none 2>/dev/null
        truncate -s "-$room" "$mnt/fill"
        err="$work/disk.err"
        "$cli" -r 90 -o "$mnt/out" "$work/originals" >/dev/null 2>"$err"
        status=$?
        last=$(tail -n 1 "$err")
        outputs=0
        for f in "$mnt"/out/*; do
            [[ -e $f ]] || continue
            outputs=$((outputs + 1))
            cmp -s "$f" "$work/expected/${f##*/}" || fail "full disk, room $room bytes: ${f##*/} is written half"
        done
        echo "full disk, room for $room bytes: status $status, $outputs whole output(s); $(head -n 1 "$err")"
        ((status == 2)) || fail "full disk, room $room bytes: status $status, not 2"
        grep -q "^Cannot create file \"$mnt/out/" "$err" || fail "full disk, room $room bytes: no \"Cannot create file\""
        counts_all "$last" "$photos" || fail "full disk, room $room bytes: the last line \"$last\" does not count the files"
        [[ -z $(find "$mnt" -name '*.tolvenor-*') ]] || fail "full disk, room $room bytes: a temporary file is left"
    done
    umount "$mnt" && rmdir "$mnt"
    mnt=""
}

# ---- fuzz ----------------------------------------------------------------
make_fuzz_bases() {
    local d="$work/fuzz-bases"
    mkdir -p "$d"
    convert "$work/originals/p00.jpg" -resize 64x48 -quality 85 "$d/baseline.jpg" &&
        convert "$work/originals/p01.jpg" -resize 97x61! -interlace JPEG "$d/progressive.jpg" &&
        convert "$work/originals/p02.jpg" -resize 80x60 -colorspace Gray "$d/gray.jpg" &&
        convert "$work/originals/p03.jpg" -resize 72x40 -sampling-factor 1x1 "$d/444.jpg" &&
        convert "$work/originals/p04.jpg" -resize 50x50 -colorspace CMYK "$d/cmyk.jpg"
}

# Writes the byte $3 at offset $2 of the file $1 (an octal escape in the
# format is the way printf makes any byte, NUL included).
# shellcheck disable=SC2059
poke() { printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" count=1 conv=notrunc status=none; }

mutate() {
    local f=$1 size n k pos value values=(0 1 127 128 254 255)
    size=$(stat -c %s "$f")
    n=$((1 + $(rand 12)))
    for ((k = 0; k < n; k++)); do
        # Half the changes fall into the headers, where they matter most.
        if (($(rand 2))); then pos=$(rand $((size < 600 ? size : 600))); else pos=$(rand "$size"); fi
        if (($(rand 2))); then value=${values[$(rand 6)]}; else value=$(rand 256); fi
        poke "$f" "$pos" "$value"
    done
    if (($(rand 4) == 0)); then truncate -s "$(rand "$size")" "$f"; fi
}

fuzz_rounds=0 fuzz_files=0
declare -A fuzz_status=()
fuzz_trial() {
    local dir="$work/fuzz" bases=("$work"/fuzz-bases/*.jpg) angles=(90 -90 180 37 -123 0) angle i status last files=8
    rm -rf "$dir" "$work/fuzz-out"
    mkdir -p "$dir"
    for ((i = 0; i < files; i++)); do
        cp "${bases[$(rand ${#bases[@]})]}" "$dir/f$i.jpg"
        mutate "$dir/f$i.jpg"
    done
    angle=${angles[$(rand ${#angles[@]})]}
    timeout -k 5 60 "$cli" -r "$angle" -o "$work/fuzz-out" "$dir" >/dev/null 2>"$work/fuzz.err"
    status=$?
    last=$(tail -n 1 "$work/fuzz.err")
    echo "fuzz: $files changed files, -r $angle: status $status, \"$last\""
    if ((status == 124 || status == 137)); then
        fail "fuzz: no end within 60 seconds"
        keep "$dir"
    elif ((status > 2)); then
        fail "fuzz: status $status (a crash)"
        keep "$dir"
    elif ! counts_all "$last" "$files"; then
        fail "fuzz: the last line does not count the $files files"
        keep "$dir"
    fi
    [[ -z $(find "$work/fuzz-out" -name '*.tolvenor-*' 2>/dev/null) ]] || fail "fuzz: a temporary file is left"
    fuzz_rounds=$((fuzz_rounds + 1)) fuzz_files=$((fuzz_files + files))
    fuzz_status[$status]=$((${fuzz_status[$status]:-0} + 1))
}

make_fuzz_bases || { echo "skipped: convert cannot make the fuzz files"; exit 77; }
disk_trial
deadline=$(($(date +%s) + seconds))
for ((round = 1; ; round++)); do
    kill_trial
    fuzz_trial
    if ((rounds)); then ((round >= rounds)) && break; else (($(date +%s) >= deadline)) && break; fi
done

echo "----"
echo "kill -9: $kill_rounds runs, $kill_turned photos turned whole, $kill_untouched untouched," \
    "$kill_temps temporary file(s) left by a kill"
statuses=""
for s in "${!fuzz_status[@]}"; do statuses+=" status $s: ${fuzz_status[$s]} runs;"; done
echo "fuzz: $fuzz_rounds runs over $fuzz_files changed files;$statuses"
if ((failures)); then
    echo "$failures check(s) failed (seed $seed)"
    exit 1
fi
echo "all checks held (seed $seed)"
