// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/edge_facts.h"

#include <new>
#include <vector>

#include "base/errors.h"
#include "base/file_io.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"

namespace tolvenor {

// Gathers a JPEG's header and orientation from bytes in memory, or from a file that ReadEdgeFacts
// loads whole and passes on to EdgeFactsOf. An Exception or a lack of memory gives an empty
// result, so a caller gets both facts or neither.
std::optional<TEdgeFacts> EdgeFactsOf(const std::uint8_t* data, std::size_t size) {
    try {
        TEdgeFacts facts;
        facts.Header = ReadJpegHeader(data, size);
        facts.Orientation = TPhotoMetadata(ReadJpegMarkers(data, size)).Orientation();
        return facts;
    } catch (const Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<TEdgeFacts> ReadEdgeFacts(const std::string& path) {
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
        return EdgeFactsOf(bytes.data(), bytes.size());
    } catch (const Exception&) {
        // Reached when ReadWholeFile fails, as EdgeFactsOf already catches the same two types.
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace tolvenor
