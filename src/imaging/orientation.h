// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The eight ways a photo can be stored against the way it is meant to be
// seen (its EXIF orientation), and turns made through them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/downsample.h"
#include "imaging/jpeg_codec.h"
#include "imaging/pixel_move.h"
#include "imaging/rotation.h"

namespace tolvenor {

// How a turn by `angle` degrees counter-clockwise, of a photo as it is seen
// with EXIF `orientation`, is made on its stored pixels: they are moved by
// the orientation's upright move `upright_first` (1: none), then turned by
// `angle` (counter-clockwise, free or not), and the output carries the
// orientation `tag`.
struct TStoredTurn {
    int angle = 0;
    // The orientation whose upright move is the exact move made first (each
    // of the eight moves is one orientation's): 1 for none.
    int upright_first = 1;
    int tag = 1;

    // Stood upright (auto-orientation, or an output without metadata, which
    // shows its stored pixels as they are): the orientation's move, then the
    // turn, and orientation 1. Otherwise the tag is kept and the stored
    // pixels are turned so that, shown through it, they are the photo as
    // seen, turned: by the angle itself for the four rotations, by the
    // opposite angle for the four mirrored orientations (a mirror reverses
    // the sense of a turn).
    static TStoredTurn For(int angle, int orientation, bool upright);
    // The same for the photo as seen moved by `seen_first` (any of the
    // eight moves), then turned by `angle`. Stood upright: the
    // orientation's move, then `seen_first`, then the turn. Kept: the
    // stored pixels move by O^-1 . M . O (the orientation's upright move
    // O, then the seen move M, then O undone), and the angle as above.
    static TStoredTurn For(TPixelMove seen_first, int angle, int orientation, bool upright);

    // The exact move made before the turn by `angle`.
    TPixelMove First() const { return TPixelMove::Upright(upright_first); }
    // The whole exact move of the stored pixels, for quarter and half
    // turns; for others, the exact move made before the free turn.
    TPixelMove Move() const;
};

// The rows of `source` under `move`, made on demand a band at a time.
class TMovedRows final : public IRowSource {
public:
    // `source` must outlive this object.
    TMovedRows(const TBitmap& source, TPixelMove move);
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Fill(int first, int count, std::uint8_t* const* rows) const override;

private:
    const TBitmap& src_;
    TPixelMove move_;
    int width_, height_;
};

TBitmap MovePixels(const TBitmap& source, TPixelMove move);

// How one decoded photo becomes its output. Stored upright (orientation 1,
// or orientation not asked for), it is turned as it always was: the
// picture itself at 0 degrees, TurnedRows otherwise. Otherwise quarter and
// half turns are one exact pixel move that undoes the orientation and turns
// at once, and any other angle turns a bitmap made upright first.
class TOrientedTurn {
public:
    // `picture` must outlive this object; `angle` is counter-clockwise.
    TOrientedTurn(const TBitmap& picture, int angle, int orientation);
    // The stored pixels moved by `first`, then turned by `angle`
    // (TStoredTurn): what the constructor above does with the orientation's
    // upright move.
    TOrientedTurn(const TBitmap& picture, TPixelMove first, int angle);
    int Width() const;
    int Height() const;
    EncodedJpeg Encode(int quality, const std::vector<JpegMarker>& segments) const;
    // The same coded as `source` was: its quantisation tables and sampling
    // (not turned with the picture), gray where it is gray.
    EncodedJpeg EncodeWithTablesOf(const JpegHeader& source, const std::vector<JpegMarker>& segments) const;
    // The same turn at thumbnail size: the picture sampled down so that the
    // result's longer side is about `longest_side`, turned, and encoded.
    std::vector<std::uint8_t> Thumbnail(int longest_side, int quality) const;

private:
    const TBitmap& picture_;
    int angle_;
    TPixelMove upright_;
    TBitmap upright_picture_;
    std::optional<TurnedRows> turned_;
    std::optional<TMovedRows> moved_;
};

// How a dry run tells what a turn of `clockwise` degrees, as the photo is
// seen, does to the pixels of a photo stored with `orientation`. Stood
// `upright`: "pixels turned 180 clockwise", "pixels mirrored left to right,
// then turned 90 clockwise", "pixels turned 90 clockwise to stand upright,
// then 37 clockwise"; with the tag kept: "pixels turned 90 clockwise,
// orientation kept", "pixels turned 37 counter-clockwise, orientation kept".
std::string DescribeOrientedTurn(int orientation, long long clockwise, bool upright);
// The same for the photo as seen moved by `seen_first` first (a flip, a
// transpose ...), then turned `clockwise`: "pixels mirrored top to bottom",
// "pixels mirrored left to right, then turned 37 clockwise, orientation
// kept". With the identity it is DescribeOrientedTurn.
std::string DescribeSeenTurn(int orientation, TPixelMove seen_first, long long clockwise, bool upright);

}  // namespace tolvenor
