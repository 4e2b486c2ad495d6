// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is known of a JPEG without decoding it, the header segments carried
// from a source to its output, and encoded bytes: plain values that the
// codec, its sessions and everything above them pass around.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvenor {

struct JpegHeader {
    int width = 0;
    int height = 0;
    bool gray = false;
    bool progressive = false;
    // The coding blocks the picture is cut into (its iMCU), in pixels: 8 x 8
    // for gray and full colour, 16 x 16 when the colour is halved both ways.
    // What a lossless turn moves whole.
    int block_width = 8;
    int block_height = 8;
    // The 8 x 8 blocks of coefficients of all components, the picture padded
    // to whole coding blocks: what a lossless turn holds in memory.
    std::uint64_t coefficient_blocks = 0;
    // The data after the header could not hold the picture the frame claims
    // even if cut off partway: decoding it would only make up pixels.
    bool data_too_short = false;
    // The coded components and each one's sampling factors, horizontal and
    // vertical (the first four components).
    int components = 0;
    int sampling[4][2] = {};
    // The quantisation tables (natural order) of the first four components,
    // as the header defines them before the frame: what a photo encoded
    // again "with its own tables" is coded with. False where a component's
    // table is not known there.
    bool has_quant[4] = {};
    std::uint16_t quant[4][64] = {};
    // Whether the photo's own tables and sampling can be written again: a
    // gray or three-component picture whose tables are all known.
    bool OwnTablesKnown() const {
        if (components != 1 && components != 3) return false;
        for (int c = 0; c < components; ++c)
            if (!has_quant[c]) return false;
        return true;
    }
};

// Header segments carried from a source to its output.
struct JpegMarker {
    // Stands for a whole ICC profile, written in as many APP2 chunks as it
    // needs.
    static constexpr int kIccProfile = 0x1E2;
    int code;  // JPEG_APP0 + n, JPEG_COM, or kIccProfile
    std::vector<std::uint8_t> payload;
};
struct JpegMarkers {
    std::vector<JpegMarker> segments;
    std::vector<std::uint8_t> icc_profile;  // empty when absent or incomplete
};

// Encoded bytes, allocated by libjpeg's memory destination.
struct EncodedJpeg {
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char[], Free> bytes;
    std::size_t size = 0;
};

}  // namespace tolvenor
