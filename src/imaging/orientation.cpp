// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/rotation_kernels.h"

namespace tolvenor {

TStoredTurn TStoredTurn::For(int angle, int orientation, bool upright) {
    if (upright) return {angle, orientation, 1};
    return {TPixelMove::Upright(orientation).Mirrors() ? -angle : angle, 1, orientation};
}

TPixelMove TStoredTurn::Move() const {
    const TPixelMove first = TPixelMove::Upright(upright_first);
    return angle % 90 == 0 ? first.Then(TPixelMove::Turn(angle)) : first;
}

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
    if (upright_.IsIdentity()) {
        if (angle % 360 != 0) turned_.emplace(picture, angle, clWindow);
    } else if (angle % 90 == 0) {
        moved_.emplace(picture, upright_.Then(TPixelMove::Turn(angle)));
    } else {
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

std::vector<std::uint8_t> TOrientedTurn::Thumbnail(int longest_side, int quality) const {
    const int longest = std::max(Width(), Height());
    if (picture_.Empty() || longest <= 0 || longest_side <= 0) return {};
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
    if (move == TPixelMove{false, false, true}) return "pixels mirrored top to bottom";
    const int cw = move.ClockwiseDegrees();
    std::string text = move.Mirrors() ? "pixels mirrored left to right" : "";
    if (cw != 0) text += (text.empty() ? "pixels turned " : ", then turned ") + std::to_string(cw) + " clockwise";
    return text.empty() ? "pixels left as they are" : text;
}

}  // namespace

std::string DescribeOrientedTurn(int orientation, long long clockwise, bool upright) {
    const auto turned = [](long long cw) {
        return cw < 0 ? std::to_string(-cw) + " counter-clockwise" : std::to_string(cw) + " clockwise";
    };
    if (!upright) {
        const long long stored = TPixelMove::Upright(orientation).Mirrors() ? -clockwise : clockwise;
        const std::string text = stored % 90 == 0 ? Describe(TPixelMove::Turn(static_cast<int>(-(stored % 360))))
                                                  : "pixels turned " + turned(stored);
        return text + ", orientation kept";
    }
    const TPixelMove first = TPixelMove::Upright(orientation);
    if (clockwise % 90 == 0) return Describe(first.Then(TPixelMove::Turn(static_cast<int>(-(clockwise % 360)))));
    return Describe(first) + " to stand upright, then " + turned(clockwise);
}

}  // namespace tolvenor
