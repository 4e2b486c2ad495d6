// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A phone photo's container around its primary picture: its secondary
// pictures (a gain map, a depth map) moved as the primary's stored pixels
// are, its motion video's display matrix turned, and all of it written
// after the turned primary with the MPF index made true for it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/jpeg_types.h"
#include "imaging/metadata.h"
#include "imaging/photo_parts.h"
#include "imaging/pixel_move.h"
#include "imaging/turn_memory.h"

namespace tolvenor {

// A phone photo's parts turned for its output, in the output's order after
// the primary.
struct TCarriedParts {
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::uint8_t> video;  // empty when there is none
    // The zero bytes after the primary, each picture and the video, where
    // the XMP directory lays them out with padding.
    std::vector<std::size_t> padding;
    // What the primary's XMP is to say of them.
    TPhotoMetadata::TCarriedParts claims;

    std::size_t Bytes() const;
};

// Why a part cannot go with its photo, which is then left: memory ran
// out, or (`reason`) its parts cannot be turned as they claim to be.
struct TPartFault {
    bool no_memory = false;
    std::string reason;
};

// Every part of the photo in `bytes` (as `parts` found them): each
// secondary picture moved by the primary's stored move, `stored`, made on
// its coefficients when `lossless` and its edges allow; the video's
// display matrix moved by the photo's move as seen, `seen`, as its own
// matrix already shows it upright. Each picture's memory is asked of
// `gate` while it is turned.
std::variant<TCarriedParts, TPartFault> TurnParts(const std::uint8_t* bytes, const TPhotoParts& parts,
                                                  TPixelMove stored, TPixelMove seen, bool lossless,
                                                  IMemoryGate& gate);

// The output as one whole: the primary, its parts after it, and its MPF
// index (copied from the source's, `mpf`) given their sizes and places,
// which are fixed-width numbers: they change no length before them. Why
// it cannot be made when it cannot.
std::optional<std::string> AppendParts(EncodedJpeg& primary, const TCarriedParts& carried,
                                       const std::optional<TMpfIndex>& mpf);

}  // namespace tolvenor
