#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the program's pictures from their SVG drawings with ImageMagick.
# The PNG files are kept in the repository, so the build needs no SVG
# renderer; run this after changing a drawing.
set -euo pipefail
art="$(dirname "$0")/../src/ui/art"

for size in $(cat "$art/icon-sizes"); do
  convert -background none "$art/tolvenor.svg" -resize "${size}x${size}" "PNG32:$art/icons/tolvenor-$size.png"
done
for drawing in "$art"/toolbar/*.svg "$art/donate.svg"; do
  # The toolbar pictures are drawn at the size they are shown.
  convert -background none "$drawing" "PNG32:${drawing%.svg}.png"
done
