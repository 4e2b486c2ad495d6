#pragma once
// Turning a 24-bit bitmap by any angle, counter-clockwise positive as seen on
// screen, by inverse mapping to the nearest source pixel.
#include "imaging/bitmap.h"

namespace tolvenor {

struct RotatedSize {
    int width = 0;
    int height = 0;
};

// The result's size for a width x height picture at this angle: H x W at the
// quarter turns, W x H at 0 and 180 degrees, the bounding box otherwise.
RotatedSize RotatedSizeFor(int width, int height, double angle);

// A new bitmap just large enough for the turned picture; pixels that map
// outside the source keep the background. Quarter and half turns are pure
// pixel moves; the result is the same as the per-pixel formula gives.
TBitmap CreateRotatedBitmap(const TBitmap& source, double angle, TColor background);

namespace detail {
// The per-pixel formula applied to every angle, quarter turns included: the
// yardstick the fast paths are held to.
TBitmap CreateRotatedBitmapByFormula(const TBitmap& source, double angle, TColor background);
}  // namespace detail

}  // namespace tolvenor
