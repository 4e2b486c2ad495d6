// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/pixel_move.h"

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

constexpr const char* kTurnNames[] = {"none", "rotate-90", "rotate-180", "rotate-270"};
constexpr const char* kMirrorNames[] = {"flip-horizontal", "transverse", "flip-vertical", "transpose"};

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

TPixelMove TPixelMove::Inverse() const {
    // A signed permutation matrix's inverse is its transpose.
    const Matrix m = ToMatrix(*this);
    return FromMatrix({m.a, m.c, m.b, m.d});
}

bool TPixelMove::Mirrors() const { return transpose != (flip_x != flip_y); }

int TPixelMove::ClockwiseDegrees() const {
    // Without the mirror in front, what is left is a pure turn.
    const TPixelMove turn = Mirrors() ? TPixelMove{false, true, false}.Then(*this) : *this;
    for (int cw : {0, 90, 180, 270})
        if (Turn(-cw) == turn) return cw;
    return 0;
}

std::string MoveName(TPixelMove move) {
    const int quarter = move.ClockwiseDegrees() / 90 % 4;
    return move.Mirrors() ? kMirrorNames[quarter] : kTurnNames[quarter];
}

std::optional<TPixelMove> MoveNamed(const std::string& name) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        if (const TPixelMove move = TPixelMove::Upright(orientation); MoveName(move) == name) return move;
    return std::nullopt;
}

}  // namespace tolvenor
