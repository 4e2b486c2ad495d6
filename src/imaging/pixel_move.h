// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The eight moves that keep a picture whole (a mirror, a turn by a multiple
// of 90 degrees, or both): what an EXIF orientation asks for, what a
// quarter turn is, and what the pixel and block kernels carry out.
#include <optional>
#include <string>

namespace tolvenor {

// Result pixel (x, y) comes from source pixel (u', v') where (u, v) is
// (y, x) when `transpose` is set and (x, y) otherwise, u' is u counted from
// the right when `flip_x` is set, and v' is v counted from the bottom when
// `flip_y` is set.
struct TPixelMove {
    bool transpose = false, flip_x = false, flip_y = false;

    // What shows a photo stored with this EXIF orientation upright; values
    // outside 1..8 act as 1.
    static TPixelMove Upright(int orientation);
    // A turn by `angle` degrees counter-clockwise; `angle` a multiple of 90.
    static TPixelMove Turn(int angle);
    // This move, then `next` applied to its result.
    TPixelMove Then(TPixelMove next) const;
    // The move that takes this one back.
    TPixelMove Inverse() const;

    bool IsIdentity() const { return !transpose && !flip_x && !flip_y; }
    // Clockwise degrees (0, 90, 180, 270) of the turn in it, and whether it
    // mirrors left to right first.
    int ClockwiseDegrees() const;
    bool Mirrors() const;

    friend bool operator==(const TPixelMove&, const TPixelMove&) = default;
};

// The name jpegtran and exiftran give a move ("none", "rotate-90",
// "flip-horizontal", "transverse" ...), and the move of such a name.
std::string MoveName(TPixelMove move);
std::optional<TPixelMove> MoveNamed(const std::string& name);

}  // namespace tolvenor
