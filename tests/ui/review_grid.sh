#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under a virtual X server on a folder of 40
# photos, opens the review window from "Review...", turns two photos and
# flips one by keys, and saves the plan through the save dialog. The grid
# before and after the keys is left in the given folder for a person to
# look at (review-before.png, review-after.png).
#
# Usage: review_grid.sh PROGRAM SHOTS_FOLDER
set -euo pipefail
program=$1
shots=$2

source "$(dirname "$0")/virtual_desktop.sh" convert import
# The tiles go to this test's thumbnail cache, not the user's.
export XDG_CACHE_HOME=$work/cache

mkdir -p "$work/bin" "$shots"
cp "$program" "$work/bin/tolvenor"

# Forty photos of 160 x 120, each of its own colour, with a red square in
# the top-left corner and a white bar along the top edge, so that a turn
# or a flip shows on its tile.
photos=$work/photos
mkdir -p "$photos"
for i in $(seq 0 39); do
  convert -size 160x120 "xc:hsl($((i * 9)),55%,40%)" -fill red -draw "rectangle 0,0 39,39" \
    -fill white -draw "rectangle 50,0 159,15" -quality 90 "$photos/photo-$(printf %02d "$i").jpg"
done

cat >"$work/bin/tolvenor.ini" <<INI
[Main]
aMainTop=30
aMainLeft=40
aLastFolder=$photos
aSaveSettings=1
aIncludeSubs=0
aReviewWindowState=
aReviewTop=30
aReviewLeft=40
aReviewWidth=860
aReviewHeight=640
INI

"$work/bin/tolvenor" >"$work/program.log" 2>&1 &
app_pid=$!
main=$(window Tolvenor) || fail "the main window did not appear"
sleep 0.5
click "$main" 281 394  # "Review..."
review=$(window "Review - Tolvenor") || fail "the review window did not appear: $(cat "$work/program.log")"

# The colour of a point of the review window, as "R G B".
colour() {
  import -window "$review" "$work/review.png"
  convert "$work/review.png" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:
}
red_at() { local r g b; read -r r g b <<<"$(colour "$1" "$2")"; (( r > 180 && g < 90 && b < 90 )); }

# The first tile's picture, 128 pixels square from (30, 67), shows the photo 128 x 96
# at its middle: its red corner at the top left once the tile has come.
tile_x=30 tile_y=67
for _ in $(seq 100); do red_at "$((tile_x + 8))" "$((tile_y + 24))" && break; sleep 0.2; done
sleep 1
import -window "$review" "$shots/review-before.png"
red_at "$((tile_x + 8))" "$((tile_y + 24))" || fail "the first tile did not come (see review-before.png)"

# The first photo turned right, the second left, the third flipped left to
# right: a click and the arrow key pick each.
click "$review" "$((tile_x + 64))" "$((tile_y + 64))"
xdotool key r Right l Right h
sleep 0.5
import -window "$review" "$shots/review-after.png"
cmp -s "$shots/review-before.png" "$shots/review-after.png" && fail "the keys changed nothing on the grid"
# Turned right, the first photo stands 96 x 128 with its red corner at the
# top right.
red_at "$((tile_x + 16 + 96 - 8))" "$((tile_y + 8))" || fail "the first tile is not turned right (see review-after.png)"
red_at "$((tile_x + 16 + 8))" "$((tile_y + 8))" && fail "the first tile still has red at its top left"

# "Save plan...": the save dialog offers plan.jsonl in the photos' folder.
eval "$(xdotool getwindowgeometry --shell "$review")"
click "$review" "$((WIDTH - 227))" "$((HEIGHT - 22))"
dialog=$(window "Save the plan") || fail "the save dialog did not appear"
sleep 0.5
xdotool key --window "$dialog" Return
for _ in $(seq 50); do [[ -s $photos/plan.jsonl ]] && break; sleep 0.1; done
expected='{"path":"photo-00.jpg","rotate":90,"flip":"none"}
{"path":"photo-01.jpg","rotate":270,"flip":"none"}
{"path":"photo-02.jpg","rotate":0,"flip":"horizontal"}'
[[ $(cat "$photos/plan.jsonl" 2>/dev/null) == "$expected" ]] || fail "the plan saved: $(cat "$photos/plan.jsonl" 2>&1)"

# The close box of the review window, then "Quit..." on the main window;
# the window's place is kept.
xdotool key --window "$review" Escape
click "$review" "$((WIDTH - 52))" "$((HEIGHT - 22))"
sleep 0.3
click "$main" 621 394
program_ended ""
grep -qx "aReviewWidth=860" "$work/bin/tolvenor.ini" || fail "the review window's size was not kept"
echo PASS
