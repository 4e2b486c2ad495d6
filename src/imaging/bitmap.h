// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 24-bit bitmap: three bytes a pixel in blue, green, red order, rows from
// the top, no padding between rows. Pixels are opaque three-byte groups.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tolvenor {

struct TColor {
    std::uint8_t r = 255, g = 255, b = 255;
    friend bool operator==(const TColor&, const TColor&) = default;
};

// The window background colour. It resolves to white so results never depend
// on a desktop theme.
inline constexpr TColor clWindow{255, 255, 255};

// Pixel memory for bitmaps. Large blocks are asked for in huge pages: a
// photograph spans thousands of 4 KB pages, and turning it walks across all
// of them at once.
// Every block has a few bytes beyond its end, so that a pixel may be read as
// one four-byte word even at the very end of a bitmap.
inline constexpr std::size_t kPixelSlack = 4;
std::uint8_t* AllocatePixels(std::size_t bytes) noexcept;  // nullptr when refused
void FreePixels(std::uint8_t* pixels) noexcept;

class TBitmap {
public:
    TBitmap() = default;
    // The pixels are left uninitialised: callers either fill or overwrite them.
    TBitmap(int width, int height);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&&) noexcept = default;
    // Takes over pixels from AllocatePixels for a width x height bitmap.
    static TBitmap Adopt(std::uint8_t* pixels, int width, int height);
    TBitmap& operator=(TBitmap&&) noexcept = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * 3; }
    std::size_t SizeBytes() const { return RowBytes() * static_cast<std::size_t>(height_); }

    std::uint8_t* ScanLine(int row) { return data_.get() + RowBytes() * static_cast<std::size_t>(row); }
    const std::uint8_t* ScanLine(int row) const { return data_.get() + RowBytes() * static_cast<std::size_t>(row); }
    std::uint8_t* Data() { return data_.get(); }
    const std::uint8_t* Data() const { return data_.get(); }

    void Fill(TColor color);
    // Keeps the top-left region that both sizes share; new pixels are unset.
    void Resize(int width, int height);

    TColor Pixel(int x, int y) const {
        const std::uint8_t* p = ScanLine(y) + 3 * static_cast<std::size_t>(x);
        return TColor{p[2], p[1], p[0]};
    }
    void SetPixel(int x, int y, TColor c) {
        std::uint8_t* p = ScanLine(y) + 3 * static_cast<std::size_t>(x);
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }

    friend bool operator==(const TBitmap& a, const TBitmap& b);

private:
    int width_ = 0;
    int height_ = 0;
    struct Free {
        void operator()(std::uint8_t* p) const noexcept { FreePixels(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
};

// Rows of 24-bit pixels made on demand, for consumers that take a picture
// a band of rows at a time.
class IRowSource {
public:
    virtual ~IRowSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Writes rows first .. first + count - 1 into rows[0 .. count - 1], each
    // Width() * 3 bytes. Must not throw.
    virtual void Fill(int first, int count, std::uint8_t* const* rows) const = 0;
    // Row `y` where it is already held whole, for a consumer to read in
    // place rather than have it filled; nullptr when rows are made.
    virtual const std::uint8_t* HeldRow(int) const { return nullptr; }
};

// A bitmap's own rows as a row source. `bitmap` must outlive this object.
class TBitmapRows final : public IRowSource {
public:
    explicit TBitmapRows(const TBitmap& bitmap) : bitmap_(bitmap) {}
    int Width() const override { return bitmap_.Width(); }
    int Height() const override { return bitmap_.Height(); }
    void Fill(int first, int count, std::uint8_t* const* rows) const override {
        for (int k = 0; k < count; ++k) std::memcpy(rows[k], bitmap_.ScanLine(first + k), bitmap_.RowBytes());
    }
    const std::uint8_t* HeldRow(int y) const override { return bitmap_.ScanLine(y); }

private:
    const TBitmap& bitmap_;
};

// The whole picture a row source makes, taken a band of rows at a time as
// the encoder would take it.
TBitmap MakeBitmap(const IRowSource& rows);

// Bytes needed for a bitmap of that size, or SIZE_MAX when it cannot be held.
std::size_t BitmapBytes(long long width, long long height);

}  // namespace tolvenor
