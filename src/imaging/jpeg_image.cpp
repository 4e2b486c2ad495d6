// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/jpeg_image.h"

#include <algorithm>
#include <cctype>

#include "base/errors.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "imaging/jpeg_codec.h"

namespace tolvenor {

void TJPEGImage::LoadFromFile(const std::string& path) { LoadFromBytes(ReadWholeFile(path)); }

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    JpegHeader header;
    // The header is read before any member changes, so a failure here leaves the former picture as
    // it was.
    if (!bytes.empty()) header = ReadJpegHeader(bytes.data(), bytes.size());
    data_ = std::move(bytes);
    has_data_ = true;
    // A bitmap kept from before would still answer for Width, Height and Bitmap.
    bitmap_.reset();
    header_width_ = header.width;
    header_height_ = header.height;
    gray_ = header.gray;
    progressive_ = header.progressive;
}

int TJPEGImage::Width() const { return bitmap_ ? bitmap_->Width() : header_width_; }
int TJPEGImage::Height() const { return bitmap_ ? bitmap_->Height() : header_height_; }

const TBitmap& TJPEGImage::Bitmap() {
    if (!bitmap_) bitmap_ = DecodeJpeg(data_.data(), data_.size()).picture;
    return *bitmap_;
}

// The copy is complete before the other overload drops anything, so this object's own Bitmap() may
// be passed.
void TJPEGImage::Assign(const TBitmap& bitmap) { Assign(TBitmap(bitmap)); }

void TJPEGImage::Assign(TBitmap&& bitmap) {
    data_.clear();
    has_data_ = false;
    header_width_ = bitmap.Width();
    header_height_ = bitmap.Height();
    bitmap_ = std::move(bitmap);
}

void TJPEGImage::Compress() {
    // Bitmap() may have to decode `data_`, so this comes before the bytes are replaced.
    const EncodedJpeg encoded = EncodeJpeg(Bitmap(), CompressionQuality);
    data_.assign(encoded.bytes.get(), encoded.bytes.get() + encoded.size);
    has_data_ = true;
}

void TJPEGImage::SaveToFile(const std::string& path) {
    // A loaded file goes back byte for byte unless Compress or Assign came between, whatever
    // CompressionQuality says.
    if (!has_data_) Compress();
    ReplaceFile(path, data_.data(), data_.size());
}

void TPicture::LoadFromFile(const std::string& path) {
    if (!IsJpegPath(path)) throw EInvalidGraphic(ExtractFileExt(path));
    // Loaded aside, so that a throw keeps the current graphic and skips OnChange.
    auto graphic = std::make_unique<TJPEGImage>();
    graphic->LoadFromFile(path);
    graphic_ = std::move(graphic);
    if (OnChange) OnChange();
}

}  // namespace tolvenor
