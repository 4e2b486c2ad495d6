// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Quarter and half turns, and the mirrors an EXIF orientation asks for, made
// on a JPEG file's coefficients: every 8 x 8 block is moved to its new place
// and turned in itself, nothing is decoded or quantised again, and the
// output decodes to the source's picture turned, with no loss however often
// it is turned.
//
// That works only where the edges the move carries to the other side of
// the picture are whole coding blocks: the blocks there, partly outside the
// picture, would otherwise come to lie inside it. Such photos, and turns by
// free angles, are left to the decoding turn (rotate.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/jpeg_read.h"
#include "imaging/jpeg_types.h"
#include "imaging/orientation.h"
#include "imaging/pixel_move.h"

namespace tolvenor {

// The move that shows a photo stored with EXIF `orientation` upright and
// then turns it by `angle` degrees counter-clockwise; `angle` a multiple of
// 90. Orientation 1 (or none asked for) leaves the turn alone.
TPixelMove LosslessMove(int angle, int orientation);

// Why that move of the photo with this header cannot be made on its
// coefficients, as a phrase to follow "Re-encoded "<file>": " ("a turn by
// 37 degrees is no quarter or half turn", "the turn moves its bottom edge,
// and its height of 3000 pixels is not a whole number of 16-pixel blocks"),
// or nothing when it can.
std::optional<std::string> LosslessRefusal(const JpegHeader& header, int angle, int orientation);
// The same for any exact `move` of its stored pixels: only its edges can
// stand in the way.
std::optional<std::string> LosslessRefusal(const JpegHeader& header, TPixelMove move);

// What a turn on the coefficients does with an edge it carries across the
// picture that is no whole coding block.
enum class TEdgeForm {
    // There is none: LosslessRefusal lets the move pass.
    Exact,
    // The partial blocks of each moved edge are dropped (TrimmedEdges), as
    // jpegtran -trim drops them, and the rest moves exactly.
    Trim,
    // Each component whose moved sides are whole 8 x 8 blocks moves
    // exactly; the others (the halved colour planes of a picture whose
    // brightness fits) are decoded, moved and coded again with their own
    // quantisation tables, at the same sampling.
    LumaExact,
};

// The pixels a trimmed move drops from the right and the bottom of the
// stored picture: what is left over of a whole coding block on each side
// the move carries across.
struct TEdgeTrim {
    int right = 0, bottom = 0;
    bool Any() const { return right > 0 || bottom > 0; }
};
TEdgeTrim TrimmedEdges(const JpegHeader& header, TPixelMove move);

// Whether the brightness (the first component) of the photo moves on its
// coefficients exactly: each side the move carries across is a whole
// number of its 8 x 8 blocks.
bool LumaMovesExactly(const JpegHeader& header, TPixelMove move);

// One photo's coefficients, read and moved.
class TLosslessTurn {
public:
    // Reads the coefficients of the JPEG in `data` and moves them by
    // LosslessMove(angle, orientation), which LosslessRefusal must let pass
    // for its header. `data` must outlive this object. What libjpeg cannot
    // read is thrown as an EJPEG.
    TLosslessTurn(const std::uint8_t* data, std::size_t size, int angle, int orientation);
    // The same for the JPEG whose header `read` holds (going on from it when
    // its decompressor is still there), moved by `move`, its edges as
    // `edges` says.
    TLosslessTurn(TJpegRead& read, TPixelMove move, TEdgeForm edges = TEdgeForm::Exact);
    ~TLosslessTurn();
    TLosslessTurn(const TLosslessTurn&) = delete;
    TLosslessTurn& operator=(const TLosslessTurn&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The data ran out before the picture was complete: the missing blocks
    // are flat gray, as a decoder fills them in.
    bool DataEndedEarly() const;

    // The turned picture at an eighth of each side (rounded up), every pixel
    // the mean colour of its 8 x 8 block, the colour of subsampled chroma
    // spread over the pixels it covers: what libjpeg decodes at scale 1/8,
    // save that libjpeg works out halved-both-ways chroma at twice that
    // resolution.
    TBitmap Eighth() const;

    // An EXIF thumbnail of the turned picture whose longer side is about
    // `longest_side`, encoded at `quality`: made from Eighth() when that is
    // large enough, otherwise (a small photo) from the whole decoded picture
    // as the decoding turn makes it.
    std::vector<std::uint8_t> Thumbnail(int longest_side, int quality) const;
    // Whether Thumbnail decodes the whole picture, for a turned picture of
    // width x height: what its memory is to be asked for beforehand.
    static bool ThumbnailDecodes(int width, int height, int longest_side);

    // The turned JPEG: the source's coefficients moved, its quantisation
    // tables and sampling (both turned with the picture where it is turned
    // on its side), Huffman or arithmetic coding and restart interval, coded
    // sequentially (a progressive source too) with libjpeg's standard
    // Huffman tables; then the JFIF segment the decoding turn writes (an
    // Adobe segment instead where the colour space needs one) and
    // `segments` after it.
    EncodedJpeg Encode(const std::vector<JpegMarker>& segments);

    struct Job;

private:
    const std::uint8_t* data_;
    std::size_t size_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<Job> job_;
};

}  // namespace tolvenor
