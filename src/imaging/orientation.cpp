// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/rotation_kernels.h"

namespace tolvenor {

namespace {

// A move as the signed permutation matrix that takes a result pixel's
// offset from the centre to its source pixel's offset: composing moves is
// then a matrix product, free of the pictures' sizes.
struct Matrix {
    int a, b, c, d;  // [[a, b], [c, d]]
};

Matrix ToMatrix(TPixelMove m) {
    const int sx = m.flip_x ? -1 : 1, sy = m.flip_y ? -1 : 1;
    return m.transpose ? Matrix{0, sx, sy, 0} : Matrix{sx, 0, 0, sy};
}

TPixelMove FromMatrix(Matrix m) {
    if (m.a == 0) return {true, m.b < 0, m.c < 0};
    return {false, m.a < 0, m.d < 0};
}

Matrix Product(Matrix p, Matrix q) {
    return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d};
}

}  // namespace

TPixelMove TPixelMove::Upright(int orientation) {
    switch (orientation) {
        case 2: return {false, true, false};  // mirrored left to right
        case 3: return {false, true, true};   // upside down
        case 4: return {false, false, true};  // mirrored top to bottom
        case 5: return {true, false, false};  // mirrored along the main diagonal
        case 6: return {true, false, true};   // needs a quarter turn clockwise
        case 7: return {true, true, true};    // mirrored along the other diagonal
        case 8: return {true, true, false};   // needs a quarter turn counter-clockwise
        default: return {};
    }
}

TPixelMove TPixelMove::Turn(int angle) {
    switch (((angle % 360) + 360) % 360) {
        case 90: return {true, true, false};
        case 180: return {false, true, true};
        case 270: return {true, false, true};
        default: return {};
    }
}

TPixelMove TPixelMove::Then(TPixelMove next) const { return FromMatrix(Product(ToMatrix(*this), ToMatrix(next))); }

bool TPixelMove::Mirrors() const { return transpose != (flip_x != flip_y); }

int TPixelMove::ClockwiseDegrees() const {
    // Without the mirror in front, what is left is a pure turn.
    const TPixelMove turn = Mirrors() ? TPixelMove{false, true, false}.Then(*this) : *this;
    for (int cw : {0, 90, 180, 270})
        if (Turn(-cw) == turn) return cw;
    return 0;
}

TStoredTurn TStoredTurn::For(int angle, int orientation, bool upright) {
    if (upright) return {angle, orientation, 1};
    return {TPixelMove::Upright(orientation).Mirrors() ? -angle : angle, 1, orientation};
}

TPixelMove TStoredTurn::Move() const {
    const TPixelMove first = TPixelMove::Upright(upright_first);
    return angle % 90 == 0 ? first.Then(TPixelMove::Turn(angle)) : first;
}

namespace {

constexpr const char* kTurnNames[] = {"none", "rotate-90", "rotate-180", "rotate-270"};
constexpr const char* kMirrorNames[] = {"flip-horizontal", "transverse", "flip-vertical", "transpose"};

}  // namespace

std::string MoveName(TPixelMove move) {
    const int quarter = move.ClockwiseDegrees() / 90 % 4;
    return move.Mirrors() ? kMirrorNames[quarter] : kTurnNames[quarter];
}

std::optional<TPixelMove> MoveNamed(const std::string& name) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        if (const TPixelMove move = TPixelMove::Upright(orientation); MoveName(move) == name) return move;
    return std::nullopt;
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
    : picture_(picture), angle_(angle), upright_(TPixelMove::Upright(orientation)) {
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
