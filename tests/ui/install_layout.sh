#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks that a Linux desktop
# finds everything there: the program (through a link in bin), its help page
# beside it, the terminal tool, the desktop entry and every icon size.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -L $prefix/bin/tolvenor ]] || fail "bin/tolvenor is not a link"
[[ $(readlink -f "$prefix/bin/tolvenor") == "$prefix/libexec/tolvenor/tolvenor" ]] || fail "bin/tolvenor points elsewhere"
[[ -x $prefix/libexec/tolvenor/tolvenor ]] || fail "no program"
[[ -f $prefix/libexec/tolvenor/help.html ]] || fail "no help page beside the program"
[[ -x $prefix/bin/tolvenor-cli ]] || fail "no terminal tool"
"$prefix/bin/tolvenor-cli" --version >/dev/null || fail "the terminal tool does not start"
[[ -f $prefix/share/applications/tolvenor.desktop ]] || fail "no desktop entry"
for size in 16 24 32 48 64 72 96 128; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tolvenor.png
  [[ -f $icon ]] || fail "no ${size} px icon"
done
[[ -f $prefix/share/icons/hicolor/scalable/apps/tolvenor.svg ]] || fail "no scalable icon"
echo PASS
