// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/rotation_kernels.h"

namespace tolvenor {

namespace {

// The orientation whose upright move `move` is.
int UprightOrientation(TPixelMove move) {
    // A search through the eight orientations turns a move back into a number, so a chain of moves
    // can be stored as a single orientation in TStoredTurn.
    for (int orientation = 1; orientation <= 8; ++orientation)
        if (TPixelMove::Upright(orientation) == move) return orientation;
    return 1;
}

}  // namespace

// Empty braces are the identity move: the photo as seen is not moved before its turn.
TStoredTurn TStoredTurn::For(int angle, int orientation, bool upright) { return For({}, angle, orientation, upright); }

TStoredTurn TStoredTurn::For(TPixelMove seen_first, int angle, int orientation, bool upright) {
    const TPixelMove shown = TPixelMove::Upright(orientation);
    // Orientation 6 stands upright by a quarter turn clockwise, so with no seen move the result is
    // `upright_first` 6 and tag 1. With the tag kept and a mirror left to right as the seen move,
    // it is a mirror top to bottom, orientation 4, and tag 6.
    if (upright) return {angle, UprightOrientation(shown.Then(seen_first)), 1};
    // Seen through the kept tag, the stored pixels' move is the seen one
    // conjugated by it; a mirror in the tag reverses the sense of a turn.
    return {shown.Mirrors() ? -angle : angle, UprightOrientation(shown.Then(seen_first).Then(shown.Inverse())),
            orientation};
}

TPixelMove TStoredTurn::Move() const {
    const TPixelMove first = TPixelMove::Upright(upright_first);
    // A free angle has no exact move, so the caller gets the first move alone and still has to
    // make the turn by `angle`.
    return angle % 90 == 0 ? first.Then(TPixelMove::Turn(angle)) : first;
}

// A transposing move swaps the sides: a source of 40 by 30 gives rows 30 wide and 40 of them.
TMovedRows::TMovedRows(const TBitmap& source, TPixelMove move)
    : src_(source),
      move_(move),
      width_(move.transpose ? source.Height() : source.Width()),
      height_(move.transpose ? source.Width() : source.Height()) {}

void TMovedRows::Fill(int first, int count, std::uint8_t* const* rows) const {
    detail::FillMoved(src_, move_, first, count, rows);
}

TBitmap MovePixels(const TBitmap& source, TPixelMove move) { return MakeBitmap(TMovedRows(source, move)); }

TOrientedTurn::TOrientedTurn(const TBitmap& picture, int angle, int orientation)
    : TOrientedTurn(picture, TPixelMove::Upright(orientation), angle) {}

TOrientedTurn::TOrientedTurn(const TBitmap& picture, TPixelMove first, int angle)
    : picture_(picture), angle_(angle), upright_(first) {
    // At most one of `turned_` and `moved_` is set here, and the other methods choose their source
    // by that. Neither is set for an upright picture at a whole turn, and then `picture_` itself
    // is the output.
    if (upright_.IsIdentity()) {
        if (angle % 360 != 0) turned_.emplace(picture, angle, clWindow);
    } else if (angle % 90 == 0) {
        // The two moves are joined into one, so the pixels are copied once. This branch is taken
        // even when they cancel out, as orientation 6 does with a quarter turn counter-clockwise.
        moved_.emplace(picture, upright_.Then(TPixelMove::Turn(angle)));
    } else {
        // The upright bitmap is a member because the rows built from it are read later, when the
        // picture is encoded.
        upright_picture_ = MovePixels(picture, upright_);
        turned_.emplace(upright_picture_, angle, clWindow);
    }
}

int TOrientedTurn::Width() const { return turned_ ? turned_->Width() : moved_ ? moved_->Width() : picture_.Width(); }

int TOrientedTurn::Height() const {
    return turned_ ? turned_->Height() : moved_ ? moved_->Height() : picture_.Height();
}

EncodedJpeg TOrientedTurn::Encode(int quality, const std::vector<JpegMarker>& segments) const {
    if (turned_) return EncodeJpeg(*turned_, quality, segments);
    if (moved_) return EncodeJpeg(*moved_, quality, segments);
    return EncodeJpeg(picture_, quality, segments);
}

EncodedJpeg TOrientedTurn::EncodeWithTablesOf(const JpegHeader& source, const std::vector<JpegMarker>& segments) const {
    constexpr int kUnused = 90;  // the tables are the source's
    if (turned_) return EncodeJpegLike(*turned_, kUnused, source, false, segments, true);
    if (moved_) return EncodeJpegLike(*moved_, kUnused, source, false, segments, true);
    return EncodeJpegLike(TBitmapRows(picture_), kUnused, source, false, segments, true);
}

std::vector<std::uint8_t> TOrientedTurn::Thumbnail(int longest_side, int quality) const {
    // The scale comes from the output's longer side, not the picture's, because a free turn can
    // make the output larger than the picture it came from.
    const int longest = std::max(Width(), Height());
    if (picture_.Empty() || longest <= 0 || longest_side <= 0) return {};
    // Sampling down comes first, so the moves and the turn below work on few pixels. These are the
    // sides before the turn, which is why both are taken from `picture_`.
    const TBitmap small = SampleDown(picture_, ScaledSide(picture_.Width(), longest, longest_side),
                                     ScaledSide(picture_.Height(), longest, longest_side));
    // Quarter turns as exact moves here whatever the orientation: a
    // thumbnail has no older bytes to match, and an odd side must not cost
    // it a background line.
    const TBitmap turned = angle_ % 90 == 0 ? MovePixels(small, upright_.Then(TPixelMove::Turn(angle_)))
                                            : CreateRotatedBitmap(MovePixels(small, upright_), angle_, clWindow);
    const EncodedJpeg jpeg = EncodeJpeg(turned, quality);
    return std::vector<std::uint8_t>(jpeg.bytes.get(), jpeg.bytes.get() + jpeg.size);
}

namespace {

std::string Describe(TPixelMove move) {
    // ClockwiseDegrees goes with a mirror left to right, so without this case the move would read
    // as that mirror and then a half turn.
    if (move == TPixelMove{false, false, true}) return "pixels mirrored top to bottom";
    const int cw = move.ClockwiseDegrees();
    std::string text = move.Mirrors() ? "pixels mirrored left to right" : "";
    if (cw != 0) text += (text.empty() ? "pixels turned " : ", then turned ") + std::to_string(cw) + " clockwise";
    return text.empty() ? "pixels left as they are" : text;
}

}  // namespace

std::string DescribeOrientedTurn(int orientation, long long clockwise, bool upright) {
    return DescribeSeenTurn(orientation, {}, clockwise, upright);
}

std::string DescribeSeenTurn(int orientation, TPixelMove seen_first, long long clockwise, bool upright) {
    // Called for free angles alone, so it has no wording for 0.
    const auto turned = [](long long cw) {
        return cw < 0 ? std::to_string(-cw) + " counter-clockwise" : std::to_string(cw) + " clockwise";
    };
    const TPixelMove shown = TPixelMove::Upright(orientation);
    if (!upright) {
        const TPixelMove first = shown.Then(seen_first).Then(shown.Inverse());
        // The words must tell what happens to the stored pixels, so the sense flips as in
        // TStoredTurn::For: with orientation 2 and the tag kept, 37 clockwise as seen is 37
        // counter-clockwise as stored.
        const long long stored = shown.Mirrors() ? -clockwise : clockwise;
        std::string text;
        if (stored % 90 == 0)
            text = Describe(first.Then(TPixelMove::Turn(static_cast<int>(-(stored % 360)))));
        else if (first.IsIdentity())
            text = "pixels turned " + turned(stored);
        else
            text = Describe(first) + ", then turned " + turned(stored);
        return text + ", orientation kept";
    }
    const TPixelMove first = shown.Then(seen_first);
    // Turn counts counter-clockwise, hence the minus. The remainder is taken before the cast, so a
    // large angle fits an int: 450 leaves 90 and becomes Turn(-90).
    if (clockwise % 90 == 0) return Describe(first.Then(TPixelMove::Turn(static_cast<int>(-(clockwise % 360)))));
    if (seen_first.IsIdentity()) return Describe(first) + " to stand upright, then " + turned(clockwise);
    // Here `first` joins the orientation's move with the one asked for, so it does more than stand
    // the photo upright and is not described that way.
    return Describe(first) + ", then turned " + turned(clockwise);
}

}  // namespace tolvenor
