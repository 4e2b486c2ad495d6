#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under a virtual X server on a folder of 40
# photos, opens the review window from "Review...", turns two photos and
# flips one by keys, saves the plan through the save dialog, runs it with
# "Turn 3 photos" (the three planned photos written, the others left byte
# for byte) and takes the run back with the progress window's "Undo"
# (every byte back). The grid before and after the keys is left in the
# given folder for a person to look at (review-before.png, review-after.png).
#
# Usage: review_grid.sh PROGRAM SHOTS_FOLDER
set -euo pipefail
program=$1
shots=$2

source "$(dirname "$0")/virtual_desktop.sh" convert import identify
# The tiles go to this test's thumbnail cache, the originals the run
# replaces to its Trash and the run's journal to its state folder, not the
# user's.
export XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state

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

start_program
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
window "Save the plan" >/dev/null || fail "the save dialog did not appear"
sleep 0.5
# Through the XTEST extension, as a keyboard would: sent to the dialog
# alone, the key's release, coming after the dialog is gone, never reaches
# the server, which then repeats the key on whatever button has the focus.
xdotool key Return
for _ in $(seq 50); do [[ -s $photos/plan.jsonl ]] && break; sleep 0.1; done
expected='{"path":"photo-00.jpg","rotate":90,"flip":"none"}
{"path":"photo-01.jpg","rotate":270,"flip":"none"}
{"path":"photo-02.jpg","rotate":0,"flip":"horizontal"}'
[[ $(cat "$photos/plan.jsonl" 2>/dev/null) == "$expected" ]] || fail "the plan saved: $(cat "$photos/plan.jsonl" 2>&1)"

# "Turn 3 photos" runs the plan over the originals, kept in the Trash, in
# the progress window; the run has ended when its journal has its end.
cp -a "$photos" "$work/before"
click "$review" "$((WIDTH - 140))" "$((HEIGHT - 22))"
progress=$(window Progress) || fail "no progress window for the plan: $(cat "$work/program.log")"
journal_end() { grep -qs '"type":"end"' "$XDG_STATE_HOME"/tolvenor/runs/*.jsonl; }
for _ in $(seq 300); do journal_end && break; sleep 0.1; done
journal_end || fail "the plan's run did not end"
sleep 0.5
(( $(cat "$XDG_STATE_HOME"/tolvenor/runs/*.jsonl | grep -c '"type":"run"') == 1 )) || fail "the plan ran more than once"
changed=()
for f in "$work/before"/*; do
  cmp -s "$f" "$photos/${f##*/}" || changed+=("${f##*/}")
done
[[ ${changed[*]} == "photo-00.jpg photo-01.jpg photo-02.jpg" ]] || fail "the run changed: ${changed[*]}"
[[ $(ls "$work/before") == $(ls "$photos") ]] || fail "the run left other files: $(ls "$photos")"
for f in photo-00 photo-01; do
  [[ $(identify -format %wx%h "$photos/$f.jpg") == 120x160 ]] || fail "$f.jpg was not turned: $(identify "$photos/$f.jpg" 2>&1)"
done
[[ $(identify -format %wx%h "$photos/photo-02.jpg") == 160x120 ]] || fail "photo-02.jpg was turned"
# The photos as written: the first with its red corner at the top right,
# the second at the bottom left, the third, flipped, at the top right.
red_in() { convert "$photos/$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)]" info:; }
while read -r name x y; do
  read -r r g <<<"$(red_in "$name" "$x" "$y")"
  (( r > 180 && g < 90 )) || fail "no red where the move puts it in $name: ($r $g) at $x, $y"
done <<'SPOTS'
photo-00.jpg 100 20
photo-01.jpg 20 140
photo-02.jpg 140 20
SPOTS

# "Undo" in the progress window puts every byte back.
click "$progress" 124 348
for _ in $(seq 100); do diff -r "$work/before" "$photos" >/dev/null && break; sleep 0.1; done
diff -r "$work/before" "$photos" || fail "Undo did not bring the folder back as it was"
[[ -z $(ls "$XDG_DATA_HOME/Trash/files") ]] || fail "Undo left originals in the Trash"
click "$progress" 316 348
main=$(window Tolvenor) || fail "the main window did not come back after the run"

# The close box of the review window, then "Quit..." on the main window;
# the window's place is kept.
review=$(window "Review - Tolvenor") || fail "the review window is gone after the run"
xdotool key --window "$review" Escape
click "$review" "$((WIDTH - 52))" "$((HEIGHT - 22))"
sleep 0.3
click "$main" 621 394
program_ended ""
grep -qx "aReviewWidth=860" "$work/bin/tolvenor.ini" || fail "the review window's size was not kept"
echo PASS
