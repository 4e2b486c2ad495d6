// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A photo as a viewer shows it and as a person turns it, made here pixel by
// pixel from the EXIF rules, apart from the program's own moves, so that a
// test can hold those moves to them.
#include "imaging/bitmap.h"

namespace testkit {

// The picture stored with EXIF `orientation` (1..8) as a viewer shows it.
tolvenor::TBitmap ShownWithOrientation(const tolvenor::TBitmap& stored, int orientation);

// The stored picture that, shown with EXIF `orientation`, is `upright`:
// what a camera held sideways or a mirror writes.
tolvenor::TBitmap StoredForOrientation(const tolvenor::TBitmap& upright, int orientation);

// `picture` turned by `quarters` quarter turns counter-clockwise (negative:
// clockwise).
tolvenor::TBitmap TurnedQuarters(const tolvenor::TBitmap& picture, int quarters);

// Four flat quadrants of clearly different colours: every mirror and turn
// of it looks different, and on sides that are whole 8 x 8 blocks each
// block is flat, so a JPEG of it decodes alike wherever its blocks move.
tolvenor::TBitmap QuadrantBitmap(int width, int height);

}  // namespace testkit
