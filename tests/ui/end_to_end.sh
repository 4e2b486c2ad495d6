#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under a virtual X server with a prepared settings
# file, works it with the mouse as a user would, closes it, and checks the
# files it wrote. Screenshots of its windows are left in the given folder.
#
# Usage: end_to_end.sh PROGRAM HELP_PAGE SHOTS_FOLDER
set -euo pipefail
program=$1
help_page=$2
shots=$3

source "$(dirname "$0")/virtual_desktop.sh" xclip convert identify import
# The originals a replacing run keeps go to this Trash, not the user's.
export XDG_DATA_HOME=$work/data
# The runs' journals, which the Runs window lists: this test's alone.
export XDG_STATE_HOME=$work/state

# The program keeps its settings beside itself: a copy of it in a folder of
# its own keeps the build folder out of the test.
mkdir -p "$work/bin" "$shots"
cp "$program" "$work/bin/tolvenor"
cp "$help_page" "$work/bin/help.html"

shot() { import -window root "$shots/$1.png"; }
# The width of the current-image line's text in the progress window, in pixels.
end_text_width() {
  import -window "$progress" "$work/progress.png"
  convert "$work/progress.png" -crop 600x16+30+70 +repage -threshold 50% -trim -format %w info:
}

# A small tree of photos: a landscape with a red top-left corner, a portrait
# below it, and a file that is no photo.
photos=$work/photos
mkdir -p "$photos/sub"
convert -size 60x40 xc:white -fill red -draw "rectangle 0,0 11,11" -quality 95 "$photos/a.jpg"
convert -size 30x50 xc:blue -quality 95 "$photos/sub/b.JPEG"
echo "no photo" >"$photos/notes.txt"
touch -d "2015-06-01 12:00:00" "$photos/a.jpg"

cat >"$work/bin/tolvenor.ini" <<INI
[Main]
aMainWindowState=
aMainTop=30
aMainLeft=40
aMainWidth=665
aMainHeight=435
aLastFolder=$photos
aRotateAngle=1
aCompressIma=1
aSetModiDate=1
aAngle=1
aAngleCustom=
aFileOptio=3
aPrefix=rotated_
aWhereInsert=1
aSaveSettings=1
aCloseProgress=0
aIncludeSubs=1
aXZ=$work/turned
aXX=85
INI

start_program
shot main-window

# The About window, shown modally, closed with its button.
click "$main" 492 394
about=$(window "About Tolvenor") || fail "the About window did not appear"
sleep 0.3
shot about-window
click "$about" 269 234
sleep 0.3
xdotool search --onlyvisible --name "^About Tolvenor\$" >/dev/null && fail "the About window stayed open"

# "Start!": the progress window takes the main window's place until the
# user closes it.
click "$main" 349 394
progress=$(window Progress) || fail "the progress window did not appear"
for _ in $(seq 100); do
  [[ -s $work/turned/a.jpg && -s $work/turned/sub/b.JPEG ]] && break
  sleep 0.1
done
sleep 0.5
shot progress-window
xdotool search --onlyvisible --name "^Tolvenor\$" >/dev/null && fail "the main window stayed during the run"

# Turned a quarter to the right: the red corner is now top right.
[[ $(identify -format %wx%h "$work/turned/a.jpg") == 40x60 ]] || fail "a.jpg was not turned"
[[ $(identify -format %wx%h "$work/turned/sub/b.JPEG") == 50x30 ]] || fail "b.JPEG was not turned"
red() { convert "$work/turned/a.jpg" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)]" info:; }
read -r r g <<<"$(red 35 4)"; (( r > 200 && g < 80 )) || fail "no red at the top right ($r $g)"
read -r r g <<<"$(red 4 4)"; (( r > 200 && g > 200 )) || fail "the top left is not white ($r $g)"
[[ $(date -r "$work/turned/a.jpg" "+%F %T") == "2015-06-01 12:00:00" ]] || fail "the date was not kept"
[[ -e $work/turned/notes.txt ]] && fail "a file that is no photo was copied"

click "$progress" 316 348
main=$(window Tolvenor) || fail "the main window did not come back"
xdotool search --onlyvisible --name "^Progress\$" >/dev/null && fail "the progress window stayed"

# The toolbar's first turn button selects "-90"; "Quit..." closes the program.
click "$main" 114 19
sleep 0.2
click "$main" 621 394
program_ended ""

expected=$(cat <<INI
[Main]
aMainWindowState=
aMainTop=30
aMainLeft=40
aMainWidth=665
aMainHeight=435
aLastFolder=$photos
aRotateAngle=0
aCompressIma=1
aSetModiDate=1
aAngle=0
aAngleCustom=
aFileOptio=3
aPrefix=rotated_
aWhereInsert=1
aSaveSettings=1
aCloseProgress=0
aIncludeSubs=1
aXZ=$work/turned
aXX=85
aForceLossless=0
aAutoOrient=0
aKeepMetadata=1
aKeepOriginals=1
aLosslessEdges=closest
aRecentFolders=$photos|
INI
)
diff <(echo "$expected") "$work/bin/tolvenor.ini" || fail "the settings file differs"

# A first start: no settings file, so the built-in defaults (over the
# originals, the output folder field empty). The user types a folder of
# photos and presses "Start!".
rm "$work/bin/tolvenor.ini"
first=$work/first
mkdir -p "$first"
convert -size 60x40 xc:green -quality 95 "$first/c.jpg"
convert -size 30x50 xc:yellow -quality 95 "$first/d.JPG"
cp "$first/c.jpg" "$first/d.JPG" "$work/"
start_program
click "$main" 200 86
xdotool key ctrl+a
xdotool type --delay 20 "$first"
sleep 0.3
shot first-start
click "$main" 349 394
progress=$(window Progress) || fail "no progress window at the first start (an error box instead?)"
for _ in $(seq 100); do
  [[ $(identify -format %wx%h "$first/c.jpg") == 40x60 && $(identify -format %wx%h "$first/d.JPG") == 50x30 ]] && break
  sleep 0.1
done
[[ $(identify -format %wx%h "$first/c.jpg") == 40x60 ]] || fail "c.jpg was not turned at the first start"
[[ $(identify -format %wx%h "$first/d.JPG") == 50x30 ]] || fail "d.JPG was not turned at the first start"
[[ $(ls "$first") == $'c.jpg\nd.JPG' ]] || fail "the first start left other files: $(ls "$first")"
sleep 0.3
clean_width=$(end_text_width)  # "Done."
# The originals went to the Trash; "Undo" brings them back.
(( $(ls "$XDG_DATA_HOME/Trash/files" | wc -l) == 2 )) || fail "the originals are not in the Trash"
click "$progress" 124 348
for _ in $(seq 100); do cmp -s "$first/c.jpg" "$work/c.jpg" && cmp -s "$first/d.JPG" "$work/d.JPG" && break; sleep 0.1; done
cmp -s "$first/c.jpg" "$work/c.jpg" || fail "Undo did not bring c.jpg back as it was"
cmp -s "$first/d.JPG" "$work/d.JPG" || fail "Undo did not bring d.JPG back as it was"
[[ -z $(ls "$XDG_DATA_HOME/Trash/files") ]] || fail "Undo left originals in the Trash"
click "$progress" 316 348
main=$(window Tolvenor) || fail "the main window did not come back after the first start"
click "$main" 621 394
program_ended " after the first start"
grep -qx "aLastFolder=$first" "$work/bin/tolvenor.ini" || fail "the typed folder was not kept"

# Starts the program on `folder`, each photo's result going below `out`,
# and presses "Start!"; sets main and progress.
start_run() {
  cat >"$work/bin/tolvenor.ini" <<INI
[Main]
aLastFolder=$1
aRotateAngle=1
aAngle=1
aFileOptio=3
aSaveSettings=1
aIncludeSubs=1
aXZ=$2
INI
  start_program
  click "$main" 349 394
  progress=$(window Progress) || fail "no progress window for $1"
}
# Closes the progress window and quits.
quit() {
  click "$progress" 316 348
  main=$(window Tolvenor) || fail "the main window did not come back"
  click "$main" 621 394
  program_ended ""
}

# A run with a photo whose data ends early: it is turned all the same, the
# list names it in the terminal tool's words, and the end is not "Done.".
mixed=$work/mixed
mkdir -p "$mixed"
convert -size 60x40 xc:white -quality 95 "$mixed/good.jpg"
convert -size 300x200 gradient:red-blue -quality 95 "$work/whole.jpg"
head -c $(( $(stat -c %s "$work/whole.jpg") * 2 / 3 )) "$work/whole.jpg" >"$mixed/cut.jpg"
start_run "$mixed" "$work/mixed-out"
for _ in $(seq 100); do [[ -s $work/mixed-out/good.jpg && -s $work/mixed-out/cut.jpg ]] && break; sleep 0.1; done
sleep 0.5
shot progress-with-list
click "$progress" 300 250
xdotool key ctrl+a ctrl+c
sleep 0.3
listed=$(xclip -o -selection clipboard)
[[ $listed == "Data of \"$mixed/cut.jpg\" ends early; the missing part is filled in." ]] || fail "the list says: $listed"
(( $(end_text_width) > 3 * clean_width )) || fail "the end reads like \"Done.\" (see progress-with-list.png)"
quit

# Stop during a long run: the run takes no further photo, every result is
# a whole photo, and the end is not "Done.".
many=$work/many
mkdir -p "$many"
convert -size 1200x900 gradient:white-green -quality 95 "$work/big.jpg"
for i in $(seq 300); do cp "$work/big.jpg" "$many/p$i.jpg"; done
start_run "$many" "$work/many-out"
click "$progress" 220 348
sleep 2
shot progress-stopped
made=$(find "$work/many-out" -name "*.jpg" | wc -l)
(( made < 300 )) || fail "Stop did not stop the run"
for f in "$work/many-out"/*.jpg; do
  [[ -e $f ]] || continue
  [[ $(identify -format %wx%h "$f" 2>/dev/null) == 900x1200 ]] || fail "$f is not a whole turned photo"
done
[[ -z $(find "$work/many-out" -name ".tolvenor-*") ]] || fail "a temporary file was left"
(( $(end_text_width) > 3 * clean_width )) || fail "the stopped run ends as \"Done.\" (see progress-stopped.png)"

# The Runs window from the toolbar: this test's runs, the stopped one first.
click "$progress" 316 348
main=$(window Tolvenor) || fail "the main window did not come back after the stop"
click "$main" 300 19
runs=$(window Runs) || fail "the Runs window did not appear"
sleep 1
shot runs-window
eval "$(xdotool getwindowgeometry --shell "$runs")"
click "$runs" $((WIDTH - 50)) $((HEIGHT - 22))
sleep 0.3
xdotool search --onlyvisible --name "^Runs\$" >/dev/null && fail "the Runs window stayed open after Close"
click "$main" 621 394
program_ended " after the Runs window"
echo "PASS"
