#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Started without a display, or with one that cannot be reached, `make
# run`'s script and the program itself say that the windows need a desktop
# session and how to do the job from the terminal, and end with status 1,
# instead of Qt's platform-plugin error.
#
# Usage: no_display.sh RUN_SCRIPT BUILD_DIR
set -uo pipefail
run_script=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60)

said=$("${headless[@]}" bash "$run_script" "$build" 2>&1 </dev/null)
status=$?
[[ $status == 1 ]] || fail "run.sh ended with $status: $said"
[[ $said == *"needs a desktop session"* ]] || fail "run.sh said: $said"
[[ $said == *"$build/src/cli/tolvenor-cli --help"* ]] || fail "run.sh showed no terminal command: $said"
[[ $(wc -l <<<"$said") == 2 ]] || fail "run.sh said more than its two lines: $said"
"$build/src/cli/tolvenor-cli" --help >/dev/null || fail "the command run.sh shows does not work"

said=$("${headless[@]}" "$build/src/app/tolvenor" 2>&1 </dev/null)
status=$?
[[ $status == 1 ]] || fail "the program ended with $status: $said"
[[ $said == *"needs a desktop session"* && $said == *"tolvenor-cli --help"* ]] || fail "the program said: $said"
[[ $said == *"platform plugin"* ]] && fail "Qt's own error came through: $said"

# A display named but not there: the same words and status, not Qt's abort.
gone=97
while [[ -e /tmp/.X11-unix/X$gone || -e /tmp/.X$gone-lock ]]; do gone=$((gone + 1)); done
said=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:$gone timeout 60 "$build/src/app/tolvenor" 2>&1 </dev/null)
status=$?
[[ $status == 1 ]] || fail "with an unreachable display the program ended with $status: $said"
[[ $said == *"needs a desktop session"*"\":$gone\" cannot be reached"* ]] || fail "the program said: $said"
[[ $said == *"tolvenor-cli --help"* ]] || fail "the program showed no terminal command: $said"
[[ $(wc -l <<<"$said") == 2 ]] || fail "the program said more than its two lines: $said"
echo PASS
