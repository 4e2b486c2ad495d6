// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/photo_read.h"

#include "base/errors.h"

namespace tolvenor {

// Parts is read before the decoder opens, so it is filled even when the header fails and
// HeaderError is set.
TPhotoRead::TPhotoRead(const std::uint8_t* data, std::size_t size) : Parts(ReadPhotoParts(data, size)) {
    try {
        Jpeg.emplace(data, size, true);
    } catch (const EJPEG& e) {
        HeaderError = e.code();
        return;
    }
    Markers = Jpeg->TakeMarkers();
    metadata_ = std::make_unique<TPhotoMetadata>(Markers);
    Orientation = metadata_->Orientation();
}

std::unique_ptr<TPhotoMetadata> TPhotoRead::TakeMetadata() {
    // The move leaves metadata_ null, so a second call builds a fresh one from Markers.
    if (metadata_) return std::move(metadata_);
    return std::make_unique<TPhotoMetadata>(Markers);
}

}  // namespace tolvenor
