#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suggested turns measured on a labelled set made from Debian's
# packages: pictures upright as packaged (a portrait and a drawing of a
# person, the desktop wallpapers) and pages of text rendered with
# ImageMagick, each saved at 0, 90, 180 and 270 degrees clockwise with every
# tag stripped, so the right turn is known. Prints, per cue and overall,
# precision on the photos decided, upright photos turned by mistake,
# coverage and photos a second.
#
#   bench/suggest_bench.sh BUILD_DIR [SET_FOLDER]
#
# The set goes to SET_FOLDER (default /tmp/tolvenor-suggest-set), outside
# the repository; it is made once and reused. Needs python-matplotlib-data,
# libleptonica-dev's documents, desktop-base, fonts-dejavu-core and
# ImageMagick.
set -euo pipefail
build=${1:?BUILD_DIR}
set_dir=${2:-/tmp/tolvenor-suggest-set}
cli=$build/src/cli/tolvenor-cli
jobs=${JOBS:-2}

save_turns() {  # picture kind name
    local picture=$1 kind=$2 name=$3
    mkdir -p "$set_dir/$kind"
    for r in 0 90 180 270; do
        convert "$picture" -auto-orient -rotate "$r" -strip -quality 90 "$set_dir/$kind/$name-r$r.jpg"
    done
}

if [[ ! -d $set_dir ]]; then
    mkdir -p "$set_dir"
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # People.
    hopper=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
    save_turns "$hopper" faces hopper
    convert "$hopper" -resize 1800x "$tmp/hopper-large.jpg" && save_turns "$tmp/hopper-large.jpg" faces hopper-large
    convert "$hopper" -gravity north -crop 512x380+0+0 +repage "$tmp/hopper-head.jpg" && save_turns "$tmp/hopper-head.jpg" faces hopper-head
    convert "$hopper" -bordercolor '#6a8' -border 600x300 "$tmp/hopper-small.jpg" && save_turns "$tmp/hopper-small.jpg" faces hopper-small
    save_turns /usr/share/doc/libleptonica-dev/dave-orig.png faces drawing
    # Pages: licences set in three fonts at three sizes.
    n=0
    for text in /usr/share/common-licenses/{GPL-3,Apache-2.0,Artistic,BSD,MPL-2.0}; do
        for font in DejaVuSans DejaVuSerif DejaVuSansMono; do
            n=$((n + 1))
            size=$((18 + (n % 3) * 8))
            head -c 2500 "$text" | fold -s -w 70 | head -n 40 >"$tmp/page.txt"
            # The text given whole: ImageMagick's policy refuses "@file".
            convert -size 1240x1754 xc:white -fill black -font "/usr/share/fonts/truetype/dejavu/$font.ttf" \
                -pointsize "$size" -annotate +80+120 "$(sed 's/\\/\\\\/g; s/%/%%/g' "$tmp/page.txt")" "$tmp/page.png"
            save_turns "$tmp/page.png" text "page$n"
        done
    done
    # Pictures with neither: the wallpapers.
    for svg in /usr/share/desktop-base/*-theme/wallpaper/contents/images/1920x1080.svg; do
        theme=$(basename "$(dirname "$(dirname "$(dirname "$(dirname "$svg")")")")")
        convert -density 96 "$svg" "$tmp/wall.png" 2>/dev/null && save_turns "$tmp/wall.png" other "$theme"
    done
fi

# Pictures with no up at all, cloudy textures that a face cascade now and
# then takes for a face: any turn decided for them is a wrong one.
if [[ ! -d $set_dir/textures ]]; then
    tmp=$(mktemp -d)
    for seed in 1 2 3 4 5; do
        convert -seed "$seed" -size 1600x1200 plasma:green-blue -blur 0x3 "$tmp/plasma.png"
        save_turns "$tmp/plasma.png" textures "plasma$seed"
    done
    rm -rf "$tmp"
fi

count=$(find "$set_dir" -name '*.jpg' | wc -l)
start=$(date +%s.%N)
"$cli" --suggest -R --jobs "$jobs" "$set_dir" >"$set_dir.lines"
end=$(date +%s.%N)
python3 - "$set_dir.lines" "$count" "$start" "$end" <<'PY'
import json, re, sys
lines, count, start, end = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rows = {}
for line in open(lines):
    j = json.loads(line)
    kind = j["path"].split("/")[0]
    stored = int(re.search(r"-r(\d+)\.jpg$", j["path"]).group(1))
    rows.setdefault(kind, []).append((stored, j))
def report(name, items):
    decided = [(s, j) for s, j in items if j["turn"] is not None]
    right = sum(1 for s, j in decided if j["turn"] == (360 - s) % 360)
    upright = [j for s, j in items if s == 0]
    turned_upright = sum(1 for j in upright if j["turn"] not in (None, 0))
    print(f"| {name} | {len(items)} | {len(decided)} | {right}/{len(decided)} "
          f"({100 * right / max(len(decided), 1):.0f} %) | {turned_upright}/{len(upright)} | "
          f"{100 * len(decided) / max(len(items), 1):.0f} % |")
print("| pictures | photos | decided | right of decided | upright turned by mistake | coverage |")
print("|---|---|---|---|---|---|")
for kind in sorted(rows): report(kind, rows[kind])
report("all", [r for k in rows for r in rows[k]])
abst = {}
for k in rows:
    for s, j in rows[k]:
        if j["turn"] is None: abst[j.get("abstain", "error")] = abst.get(j.get("abstain", "error"), 0) + 1
print(f"\nabstentions: {abst}")
print(f"{count} photos in {end - start:.1f} s: {count / (end - start):.2f} photos a second")
PY

# Speed on photos of a camera's size: 12 megapixels (4000 x 3000), a
# portrait, a page and a picture with neither, each at the four turns.
big_dir=$set_dir-12mp
if [[ ! -d $big_dir ]]; then
    mkdir -p "$big_dir"
    convert /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg -resize 4000x3000^ -gravity center \
        -extent 4000x3000 "$big_dir/portrait.png"
    convert "$set_dir/text/page2-r0.jpg" -resize 4000x3000 -gravity center -background white \
        -extent 4000x3000 "$big_dir/page.png"
    convert -size 4000x3000 plasma:green-blue -blur 0x4 "$big_dir/plain.png"
    for name in portrait page plain; do
        for r in 0 90 180 270; do
            convert "$big_dir/$name.png" -rotate "$r" -quality 90 "$big_dir/$name-r$r.jpg"
        done
        rm "$big_dir/$name.png"
    done
fi
big=$(find "$big_dir" -name '*.jpg' | wc -l)
start=$(date +%s.%N)
"$cli" --suggest --jobs "$jobs" "$big_dir" >"$big_dir.lines"
end=$(date +%s.%N)
python3 -c "import sys; n, t = int(sys.argv[1]), float(sys.argv[3]) - float(sys.argv[2]); print(f'12 MP: {n} photos in {t:.1f} s: {n / t:.2f} photos a second with {sys.argv[4]} jobs')" \
    "$big" "$start" "$end" "$jobs"
