// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JPEG image object and the picture holder that picks a graphic kind by
// file extension. They keep a file's encoded bytes, decode at most once and
// encode on demand.
//
// These are the program's component interface (TRotateImage loads its
// picture through them); a run does not take this path but reads, decodes,
// turns and encodes each file once in Rotate (rotate.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace tolvenor {

class TJPEGImage {
public:
    // Reads the whole file and its header; no pixels are decoded. An empty
    // file is no error and gives a 0 x 0 picture.
    void LoadFromFile(const std::string& path);
    void LoadFromBytes(std::vector<std::uint8_t> bytes);

    int Width() const;
    int Height() const;
    bool Grayscale() const { return gray_; }
    bool ProgressiveEncoding() const { return progressive_; }

    // The decoded bitmap, decoded on first need and kept.
    const TBitmap& Bitmap();
    // Drops the encoded data and any decoded bitmap and takes a copy.
    void Assign(const TBitmap& bitmap);
    void Assign(TBitmap&& bitmap);

    // One byte, as the quality setting has always been held.
    std::uint8_t CompressionQuality = 90;

    // Encodes the current bitmap at CompressionQuality.
    void Compress();
    // Encodes first when there is no encoded data, then replaces the file.
    void SaveToFile(const std::string& path);

    const std::vector<std::uint8_t>& Data() const { return data_; }
    bool HasData() const { return has_data_; }

private:
    std::vector<std::uint8_t> data_;
    bool has_data_ = false;
    int header_width_ = 0, header_height_ = 0;
    bool gray_ = false, progressive_ = false;
    std::optional<TBitmap> bitmap_;
};

// Holds one graphic of a kind chosen by the file's extension and announces
// every change to its owner.
class TPicture {
public:
    // "jpg" and "jpeg" in any letter case load as JPEG; anything else fails
    // with EInvalidGraphic and keeps the current graphic.
    void LoadFromFile(const std::string& path);

    TJPEGImage* Graphic() { return graphic_.get(); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    std::function<void()> OnChange;

private:
    std::unique_ptr<TJPEGImage> graphic_;
};

}  // namespace tolvenor
