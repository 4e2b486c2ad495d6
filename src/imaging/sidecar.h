// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// XMP sidecar files: a photo's XMP packet in a file of its own beside it,
// NAME.jpg.xmp as digiKam and darktable write it or NAME.xmp as other
// programs do. Photo managers read the orientation, the dimensions and the
// face regions there as they read them in the photo, so a turned photo's
// sidecar must be made true in the same way, or the next program applies the
// turn a second time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/regions.h"

namespace tolvenor {

// The sidecars of the photo named `photo_name` among the names of its
// folder's entries `names`, in their order: "NAME.jpg.xmp" and "NAME.xmp"
// (NAME.jpg the photo's name), each in any letter case.
std::vector<std::string> SidecarNamesAmong(const std::string& photo_name, const std::vector<std::string>& names);

// What a sidecar records of edits made on the old pixels, which a turn
// would no longer fit: "darktable's edit history", "crop settings"; none
// when it records neither, or is no XMP packet that can be read.
std::optional<std::string> SidecarEdits(std::string_view text);

// A sidecar made true for a turned photo: the orientation and the pixel
// dimensions given become `orientation` and the output's `move.output_width`
// x `move.output_height`, and the face regions move as the stored pixels
// did (MoveRegions); without a move (the turn recorded in the tag alone)
// only the orientation changes. `text` is the sidecar as given, byte for byte, when
// nothing changes; none when it is no XMP packet that can be read.
struct TSidecarMadeTrue {
    std::string text;
    bool changed = false;
    std::vector<TRegionNote> notes;
};
std::optional<TSidecarMadeTrue> SidecarMadeTrue(std::string_view text, int orientation,
                                                const std::optional<TRegionMove>& move);

}  // namespace tolvenor
