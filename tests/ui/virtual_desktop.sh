# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the tests that start the real program: a virtual X server on a
# free display, a work folder, both gone at the end with the program, and
# the helpers that find and work its windows.
#
# Usage: source virtual_desktop.sh TOOL...   (the tools needed besides
# Xvfb and xdotool; without one the test is skipped)
for tool in Xvfb xdotool "$@"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Waits for a top-level window with exactly this title; prints its id. A
# machine under load may take long to show one.
window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Starts the program copied to $work/bin, from the work folder, with these
# arguments and its output in program.log; waits for its main window and
# sets app_pid and main.
start_program() {
  (cd "$work" && exec "$work/bin/tolvenor" "$@") >"$work/program.log" 2>&1 &
  app_pid=$!
  main=$(window Tolvenor) || fail "the main window did not appear (tolvenor $*): $(cat "$work/program.log")"
  sleep 0.5
}
# Clicks at a point of a window's client area.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Waits for the program, asked to close, to end well; $1 tells when.
program_ended() {
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end$1"
  wait "$app_pid" || fail "the program ended with $?$1"
  app_pid=
}
