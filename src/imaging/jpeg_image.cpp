#include "imaging/jpeg_image.h"

#include <algorithm>
#include <cctype>

#include "imaging/errors.h"
#include "imaging/file_io.h"
#include "imaging/jpeg_codec.h"

namespace tolvenor {

void TJPEGImage::LoadFromFile(const std::string& path) { LoadFromBytes(ReadWholeFile(path)); }

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    JpegHeader header;
    if (!bytes.empty()) header = ReadJpegHeader(bytes.data(), bytes.size());
    data_ = std::move(bytes);
    has_data_ = true;
    bitmap_.reset();
    header_width_ = header.width;
    header_height_ = header.height;
    gray_ = header.gray;
    progressive_ = header.progressive;
}

int TJPEGImage::Width() const { return bitmap_ ? bitmap_->Width() : header_width_; }
int TJPEGImage::Height() const { return bitmap_ ? bitmap_->Height() : header_height_; }

const TBitmap& TJPEGImage::Bitmap() {
    if (!bitmap_) bitmap_ = DecodeJpeg(data_.data(), data_.size());
    return *bitmap_;
}

void TJPEGImage::Assign(const TBitmap& bitmap) { Assign(TBitmap(bitmap)); }

void TJPEGImage::Assign(TBitmap&& bitmap) {
    data_.clear();
    has_data_ = false;
    header_width_ = bitmap.Width();
    header_height_ = bitmap.Height();
    bitmap_ = std::move(bitmap);
}

void TJPEGImage::Compress() {
    const EncodedJpeg encoded = EncodeJpeg(Bitmap(), CompressionQuality);
    data_.assign(encoded.bytes.get(), encoded.bytes.get() + encoded.size);
    has_data_ = true;
}

void TJPEGImage::SaveToFile(const std::string& path) {
    if (!has_data_) Compress();
    ReplaceFile(path, data_.data(), data_.size());
}

std::string PictureExtension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}

bool IsJpegPictureName(const std::string& path) {
    std::string ext = PictureExtension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext == "jpg" || ext == "jpeg";
}

void TPicture::LoadFromFile(const std::string& path) {
    if (!IsJpegPictureName(path)) throw EInvalidGraphic(PictureExtension(path));
    auto graphic = std::make_unique<TJPEGImage>();
    graphic->LoadFromFile(path);
    graphic_ = std::move(graphic);
    if (OnChange) OnChange();
}

}  // namespace tolvenor
