// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the batch benchmark's photos look as a camera writes them: each JPEG
// named gets the EXIF block (with a 160 x 120 thumbnail) and the colour
// profile that bench_rotate's photo carries, spliced in after the JFIF
// segment. The coded picture is left byte for byte as it was, so a tool's
// time on the folder is not changed by a second generation of compression.
//
// Usage: build/bench/bench_photos FILE...   (each file is rewritten in place)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "testkit/testkit.h"

namespace {

void AppendSegment(std::vector<std::uint8_t>& out, int marker, const std::string& id,
                   const std::vector<std::uint8_t>& head, const std::uint8_t* data, std::size_t size) {
    const std::size_t length = 2 + id.size() + head.size() + size;
    if (length > 0xFFFF) throw std::length_error("segment too long");
    out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(marker), static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), data, data + size);
}

// The APP1 and APP2 segments: "Exif\0\0" and the block, then the profile in
// as many "ICC_PROFILE\0" chunks as it needs, numbered from 1.
std::vector<std::uint8_t> CameraSegments(int width, int height, unsigned seed) {
    const std::vector<std::uint8_t> exif =
        testkit::CameraExif(width, height, 1, testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(160, 120, seed)));
    const std::vector<std::uint8_t> icc = testkit::DisplayP3Profile();
    std::vector<std::uint8_t> out;
    AppendSegment(out, 0xE1, std::string("Exif\0\0", 6), {}, exif.data(), exif.size());
    constexpr std::size_t kChunk = 0xFFFF - 2 - 12 - 2;
    const std::size_t chunks = (icc.size() + kChunk - 1) / kChunk;
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::size_t at = i * kChunk;
        const std::size_t n = std::min(kChunk, icc.size() - at);
        AppendSegment(out, 0xE2, std::string("ICC_PROFILE\0", 12),
                      {static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(chunks)}, icc.data() + at, n);
    }
    return out;
}

// After the start of image and the JFIF segments, where a camera's
// segments stand.
std::size_t InsertionPoint(const std::vector<std::uint8_t>& jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] == 0xE0)
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 64;
    }
    try {
        for (int i = 1; i < argc; ++i) {
            std::vector<std::uint8_t> jpeg = testkit::ReadBytes(argv[i]);
            const tolvenor::JpegHeader header = tolvenor::ReadJpegHeader(jpeg.data(), jpeg.size());
            const std::vector<std::uint8_t> segments =
                CameraSegments(header.width, header.height, static_cast<unsigned>(i));
            const auto at = jpeg.begin() + static_cast<std::ptrdiff_t>(InsertionPoint(jpeg));
            jpeg.insert(at, segments.begin(), segments.end());
            testkit::WriteBytes(argv[i], jpeg);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
