// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What decides whether a photo's moves can be lossless: its header (the
// coding blocks the edges must hold whole) and its EXIF orientation. Taken
// from the bytes the thumbnail loader reads anyway, or read on their own
// where the tile came from the cache.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "imaging/jpeg_types.h"

namespace tolvenor {

struct TEdgeFacts {
    JpegHeader Header;
    int Orientation = 1;
};

// From a photo's bytes; nothing when they are no JPEG header.
std::optional<TEdgeFacts> EdgeFactsOf(const std::uint8_t* data, std::size_t size);
// From the file at `path`; nothing when it cannot be read.
std::optional<TEdgeFacts> ReadEdgeFacts(const std::string& path);

}  // namespace tolvenor
