#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the program from a build folder: the windows when they are built,
# the command-line tool's help otherwise.
set -euo pipefail
build=${1:-build}
if [[ -x "$build/src/app/tolvenor" ]]; then
  # Without a display the windows cannot open; say what works instead.
  if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    echo "tolvenor: the windowed program needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "The same job from this terminal: $build/src/cli/tolvenor-cli --help" >&2
    exit 1
  fi
  exec "$build/src/app/tolvenor"
fi
exec "$build/src/cli/tolvenor-cli" --help
