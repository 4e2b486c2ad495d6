// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/photo_xmp.h"

namespace tolvenor::photo_xmp {

namespace {
constexpr std::string_view kSignature("http://ns.adobe.com/xap/1.0/\0", 29);
}  // namespace

const std::vector<TXmpName>& Names() {
    constexpr const char* kTiff = "http://ns.adobe.com/tiff/1.0/";
    constexpr const char* kExif = "http://ns.adobe.com/exif/1.0/";
    // The Container and the older GContainer prefix name the same namespace.
    constexpr const char* kContainer = "http://ns.google.com/photos/1.0/container/";
    constexpr const char* kItem = "http://ns.google.com/photos/1.0/container/item/";
    constexpr const char* kCamera = "http://ns.google.com/photos/1.0/camera/";
    static const std::vector<TXmpName> names = {
        {kTiff, "Orientation"},
        {kExif, "PixelXDimension"},
        {kExif, "PixelYDimension"},
        {kTiff, "ImageWidth"},
        {kTiff, "ImageLength"},
        {"http://ns.adobe.com/xap/1.0/", "Thumbnails"},
        {kContainer, "Directory"},
        {"http://ns.adobe.com/hdr-gain-map/1.0/", "Version"},
        {kCamera, "MicroVideo"},
        {kCamera, "MicroVideoVersion"},
        {kCamera, "MicroVideoOffset"},
        {kCamera, "MicroVideoPresentationTimestampUs"},
        {kCamera, "MotionPhoto"},
        {kCamera, "MotionPhotoVersion"},
        {kCamera, "MotionPhotoPresentationTimestampUs"},
        {kContainer, "Item"},
        {kItem, "Semantic"},
        {kItem, "Mime"},
        {kItem, "Length"},
        {kItem, "Padding"},
    };
    return names;
}

bool IsXmpSegment(std::string_view payload) { return payload.starts_with(kSignature); }

std::optional<TXmpPacket> Read(std::string_view payload) {
    if (!IsXmpSegment(payload)) return std::nullopt;
    return TXmpPacket::Read(payload.substr(kSignature.size()), Names());
}

}  // namespace tolvenor::photo_xmp
