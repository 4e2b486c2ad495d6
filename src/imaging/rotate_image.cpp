// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/rotate_image.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/rotation.h"

namespace tolvenor {

// Keeps a turned copy of the held picture current. Setters that alter a value, and the picture's
// own change callback, lead to RebuildRotatedBitmap, which turns the picture and, when UniqueSize
// is on, lays it on a background square. The callback captures this, so the object must not move.
TRotateImage::TRotateImage() {
    picture_.OnChange = [this] { PictureChanged(); };
}

template <typename T>
void TRotateImage::Change(T& field, T value) {
    if (field == value) return;
    field = value;
    PictureChanged();
}

void TRotateImage::SetAngle(long double angle) { Change(angle_, angle); }
void TRotateImage::SetUniqueSize(bool value) { Change(unique_size_, value); }
void TRotateImage::SetCenter(bool value) { Change(center_, value); }
void TRotateImage::SetStretch(bool value) { Change(stretch_, value); }
void TRotateImage::SetTransparent(bool value) { Change(transparent_, value); }

void TRotateImage::SetColor(TColor color) {
    color_ = color;
    RebuildRotatedBitmap();
}

void TRotateImage::PictureChanged() { RebuildRotatedBitmap(); }

// The two extra pixels a side keep the square no smaller than any turned width or height, which
// cannot exceed the rounded diagonal. For 300 x 400, 302² + 402² = 252808 gives 503.
int UniqueSquareSide(int width, int height) {
    // 64-bit sums: pictures beyond 32,765 pixels a side still get a square.
    const long long w = width + 2LL, h = height + 2LL;
    return static_cast<int>(std::llrint(std::sqrt(static_cast<double>(w * w + h * h))));
}

void TRotateImage::RebuildRotatedBitmap() {
    ++rebuilds_;
    const int w = picture_.Width(), h = picture_.Height();
    if (w < 1 || h < 1) {
        rotated_ = TBitmap();
        return;
    }
    // The working bitmap: the picture drawn at its own size over Color. A
    // decoded JPEG covers it completely.
    const TBitmap& working = picture_.Graphic()->Bitmap();
    TBitmap result = CreateRotatedBitmap(working, static_cast<double>(angle_), color_);
    if (!unique_size_) {
        rotated_ = std::move(result);
        return;
    }
    const int side = UniqueSquareSide(w, h);
    TBitmap square(side, side);
    square.Fill(color_);
    int left = 0, top = 0;
    if (center_ && !stretch_) {
        // The offsets cannot go negative, because the square is at least as large as the turned
        // picture. A 400 x 300 result in a side of 503 starts at (51, 101).
        left = (side - result.Width()) / 2;
        top = (side - result.Height()) / 2;
    }
    for (int y = 0; y < result.Height(); ++y)
        std::memcpy(square.ScanLine(top + y) + 3 * static_cast<std::size_t>(left), result.ScanLine(y),
                    result.RowBytes());
    rotated_ = std::move(square);
}

}  // namespace tolvenor
