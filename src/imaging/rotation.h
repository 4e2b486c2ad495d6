// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turning a 24-bit bitmap by any angle, counter-clockwise positive as seen on
// screen, by inverse mapping to the nearest source pixel.
#include <cstdint>
#include <memory>

#include "imaging/bitmap.h"

namespace tolvenor {

struct RotatedSize {
    int width = 0;
    int height = 0;
};

namespace detail {
// Where a turn takes each result pixel from. The formula, TurnedRows and
// its kernels all read this one record, so they cannot disagree on a size,
// the sine and cosine or a centre.
struct TurnGeometry {
    long double angle = 0;     // normalised into [0, 360)
    long double s = 0, c = 1;  // exact at the quarter and half turns
    int src_width = 0, src_height = 0;
    int width = 0, height = 0;   // of the result
    int cx_out = 0, cy_out = 0;  // the result's centre
    int cx = 0, cy = 0;          // the source pixel that centre comes from
};

struct FreeTurn;  // the free-angle kernel's state, private to the imaging library
}  // namespace detail

// The result's size for a width x height picture at this angle: H x W at the
// quarter turns, W x H at 0 and 180 degrees, the bounding box otherwise.
RotatedSize RotatedSizeFor(int width, int height, double angle);

// The rows of a turned picture, made on demand a band at a time, so that a
// consumer such as the encoder never needs the whole turned bitmap. Quarter
// and half turns are exact pixel permutations at every size; other angles
// follow the per-pixel formula exactly.
class TurnedRows final : public IRowSource {
public:
    // `source` must outlive this object.
    TurnedRows(const TBitmap& source, double angle, TColor background);
    ~TurnedRows();
    TurnedRows(const TurnedRows&) = delete;
    TurnedRows& operator=(const TurnedRows&) = delete;

    int Width() const override { return geometry_.width; }
    int Height() const override { return geometry_.height; }
    void Fill(int first, int count, std::uint8_t* const* rows) const override;

private:
    enum class Kind { None, Quarter90, Half, Quarter270, Free };

    const TBitmap& src_;
    TColor bg_;
    detail::TurnGeometry geometry_;
    Kind kind_;
    std::unique_ptr<detail::FreeTurn> free_;  // only for free angles
};

// A new bitmap just large enough for the turned picture; pixels that map
// outside the source keep the background. Quarter and half turns are exact
// pixel permutations, with no background; with angles counter-clockwise and
// rows from the top, result (x, y) is source (W-1-y, x) at 90 degrees,
// (W-1-x, H-1-y) at 180 and (y, H-1-x) at 270.
TBitmap CreateRotatedBitmap(const TBitmap& source, double angle, TColor background);

namespace detail {
// The per-pixel formula applied to any angle: the yardstick the free-angle
// kernels are held to. Its centres are whole pixels, so at a quarter or half
// turn of a picture with an odd side it lands one pixel off; those turns
// never take it.
TBitmap CreateRotatedBitmapByFormula(const TBitmap& source, double angle, TColor background);
// Turns made from then on keep to the plain loops even where the processor
// offers vector instructions, so tests can hold both ways to the same results.
void UsePortableTurn(bool on);
// Whether turns keep to the plain loops: by UsePortableTurn, or for the whole
// run by TOLVENOR_PORTABLE_TURN=1 in the environment, which is read at the
// first turn, so that a slow or suspect vector path can be ruled out without
// a rebuild.
bool PortableTurnInForce();
}  // namespace detail

}  // namespace tolvenor
