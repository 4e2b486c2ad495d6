// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "imaging/band.h"

#include <sys/mman.h>

namespace tolvenor {

std::size_t BitmapBytes(long long width, long long height) {
    if (width <= 0 || height <= 0) return 0;
    const auto max = std::numeric_limits<std::size_t>::max();
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (w > max / 3 || h > max / (3 * w)) return max;
    return w * h * 3;
}

TBitmap::TBitmap(int width, int height) {
    if (width > 0 && height > 0) {
        width_ = width;
        height_ = height;
        data_.reset(AllocatePixels(SizeBytes()));
        if (!data_) throw std::bad_alloc();
    }
}

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;
}

std::uint8_t* AllocatePixels(std::size_t bytes) noexcept {
    bytes += kPixelSlack;
    if (bytes < 2 * kHugePage) return static_cast<std::uint8_t*>(std::malloc(bytes));
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

void FreePixels(std::uint8_t* pixels) noexcept { std::free(pixels); }

TBitmap TBitmap::Adopt(std::uint8_t* pixels, int width, int height) {
    TBitmap b;
    b.data_.reset(pixels);
    if (pixels && width > 0 && height > 0) {
        b.width_ = width;
        b.height_ = height;
    }
    return b;
}

TBitmap::TBitmap(const TBitmap& other) : TBitmap(other.width_, other.height_) {
    if (!Empty()) std::memcpy(data_.get(), other.data_.get(), SizeBytes());
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this != &other) *this = TBitmap(other);
    return *this;
}

void TBitmap::Fill(TColor color) {
    if (Empty()) return;
    std::uint8_t* row0 = ScanLine(0);
    for (int x = 0; x < width_; ++x) {
        row0[3 * x] = color.b;
        row0[3 * x + 1] = color.g;
        row0[3 * x + 2] = color.r;
    }
    for (int y = 1; y < height_; ++y) std::memcpy(ScanLine(y), row0, RowBytes());
}

void TBitmap::Resize(int width, int height) {
    if (width == width_ && height == height_) return;
    TBitmap next(width, height);
    const int w = std::min(width_, next.width_), h = std::min(height_, next.height_);
    for (int y = 0; y < h; ++y) std::memcpy(next.ScanLine(y), ScanLine(y), static_cast<std::size_t>(w) * 3);
    *this = std::move(next);
}

bool operator==(const TBitmap& a, const TBitmap& b) {
    if (a.width_ != b.width_ || a.height_ != b.height_) return false;
    return a.Empty() || std::memcmp(a.data_.get(), b.data_.get(), a.SizeBytes()) == 0;
}

TBitmap MakeBitmap(const IRowSource& source) {
    TBitmap out(source.Width(), source.Height());
    std::uint8_t* rows[kBandRows];
    for (int y = 0; y < out.Height(); y += kBandRows) {
        const int n = std::min(kBandRows, out.Height() - y);
        for (int k = 0; k < n; ++k) rows[k] = out.ScanLine(y + k);
        source.Fill(y, n, rows);
    }
    return out;
}

}  // namespace tolvenor
