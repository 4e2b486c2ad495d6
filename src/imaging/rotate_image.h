// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's picture component, kept as its interface for callers that
// hold a picture and want it turned; a run does not take this path (see
// rotate.h: Rotate -> DecodeJpeg -> TurnedRows -> EncodeJpeg).
//
// A picture-holding component that keeps a turned copy of its picture,
// RotatedBitmap, up to date whenever the picture, the angle, the colour or a
// layout setting changes. With UniqueSize on, RotatedBitmap is a square large
// enough for every angle, the turned picture in its top-left corner (or its
// centre with Center on and Stretch off).
#include "imaging/bitmap.h"
#include "imaging/jpeg_image.h"

namespace tolvenor {

class TRotateImage {
public:
    TRotateImage();
    TRotateImage(const TRotateImage&) = delete;
    TRotateImage& operator=(const TRotateImage&) = delete;

    TPicture& Picture() { return picture_; }

    long double Angle() const { return angle_; }
    void SetAngle(long double angle);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool UniqueSize() const { return unique_size_; }
    void SetUniqueSize(bool value);
    bool Center() const { return center_; }
    void SetCenter(bool value);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);

    TBitmap& RotatedBitmap() { return rotated_; }
    const TBitmap& RotatedBitmap() const { return rotated_; }

    // How many rebuilds have happened; lets callers see that a change that
    // changed nothing cost nothing.
    int RebuildCount() const { return rebuilds_; }

private:
    void PictureChanged();
    void RebuildRotatedBitmap();
    template <typename T>
    void Change(T& field, T value);

    TPicture picture_;
    long double angle_ = 0;
    TColor color_ = clWindow;
    bool unique_size_ = true;
    bool center_ = false;
    bool stretch_ = false;
    bool transparent_ = false;
    TBitmap rotated_;
    int rebuilds_ = 0;
};

// The side of the square that holds a w x h picture at every angle.
int UniqueSquareSide(int width, int height);

}  // namespace tolvenor
