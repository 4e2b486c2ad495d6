#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under a virtual X server with a folder on its
# command line, as a file manager's "Turn photos with Tolvenor" does: the
# source folder field shows that folder, and closing the window leaves the
# settings file as it was, unless the user chose another folder.
#
# Usage: open_with_folder.sh PROGRAM
set -euo pipefail
program=$1

source "$(dirname "$0")/virtual_desktop.sh" xclip

# A copy of the program keeps its settings beside itself, out of the build.
mkdir -p "$work/bin" "$work/kept" "$work/photos" "$work/other"
cp "$program" "$work/bin/tolvenor"

# The text of the source folder field, through the clipboard.
source_field() {
  click "$main" 200 86
  xdotool key ctrl+a ctrl+c
  sleep 0.2
  xclip -o -selection clipboard
}
# "Quit...", and the program's end.
quit() {
  click "$main" 621 394
  program_ended ""
}

# The settings file as the program writes it, naming another folder.
cat >"$work/bin/tolvenor.ini" <<INI
[Main]
aMainWindowState=
aMainTop=30
aMainLeft=40
aMainWidth=665
aMainHeight=435
aLastFolder=$work/kept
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
aForceLossless=0
aAutoOrient=0
aKeepMetadata=1
aKeepOriginals=1
aLosslessEdges=closest
INI
cp "$work/bin/tolvenor.ini" "$work/before.ini"

# A relative name, as typed in a terminal, shows as the folder's whole path.
start_program photos/../photos/
[[ $(source_field) == "$work/photos" ]] || fail "the field shows '$(source_field)', not $work/photos"
quit
cmp "$work/before.ini" "$work/bin/tolvenor.ini" || fail "the settings file changed: $(diff "$work/before.ini" "$work/bin/tolvenor.ini")"

# Without a folder the settings' folder is back.
start_program
[[ $(source_field) == "$work/kept" ]] || fail "without a folder the field shows '$(source_field)'"
quit

# Another folder chosen in the window is kept, as always.
start_program "$work/photos"
click "$main" 200 86
xdotool key ctrl+a
xdotool type --delay 20 "$work/other"
sleep 0.3
quit
grep -qx "aLastFolder=$work/other" "$work/bin/tolvenor.ini" || fail "the folder chosen in the window was not kept"

# Wrong usage: an option of its own, or two folders.
for args in "--bogus" "$work/photos $work/other"; do
  status=0
  # shellcheck disable=SC2086
  "$work/bin/tolvenor" $args >"$work/usage.log" 2>&1 || status=$?
  [[ $status == 64 && $(cat "$work/usage.log") == "Usage: tolvenor [FOLDER]" ]] ||
    fail "'tolvenor $args' ended with $status: $(cat "$work/usage.log")"
done
echo PASS
