#!/usr/bin/env bash
# Starts the program from a build folder: the windows when they are built,
# the command-line tool's help otherwise.
set -euo pipefail
build=${1:-build}
if [[ -x "$build/src/app/tolvenor" ]]; then
  exec "$build/src/app/tolvenor"
fi
exec "$build/src/cli/tolvenor-cli" --help
