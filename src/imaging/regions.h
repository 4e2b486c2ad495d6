// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Face and person regions moved with the picture. Photo managers read them
// from the XMP packet in three forms: the Metadata Working Group's
// (mwg-rs:RegionInfo, areas given by their centre, normalized), Microsoft's
// (MP:RegionInfo, "x, y, w, h" from the top-left corner, normalized) and
// IPTC's (Iptc4xmpExt:ImageRegion: rectangles, circles and polygons,
// relative or in pixels). Each refers to the stored picture, whatever the
// EXIF orientation says, so each is moved by the move of the stored pixels.
// mwg-rs:AppliedToDimensions says nothing reliable about the frame (real
// files carry the displayed size there while their areas are in the stored
// frame): it is only made to name the output's stored size.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/orientation.h"

namespace tolvenor {

// What happened to the stored pixels between the source and the output:
// first `trim_right` and `trim_bottom` pixels were dropped at the source's
// right and bottom edges (where a JPEG's partial blocks lie), then the rest
// was moved by `move`, then turned by `free_angle` degrees counter-clockwise
// about its centre into an output of `output_width` x `output_height`,
// centre on centre (0 for none).
struct TRegionMove {
    TPixelMove move;
    int source_width = 0, source_height = 0;
    int output_width = 0, output_height = 0;
    double free_angle = 0;
    int trim_right = 0, trim_bottom = 0;
};

enum class TRegionForm { Mwg, Microsoft, Iptc };

// A region that was not simply moved.
struct TRegionNote {
    enum class What {
        LeftPicture,  // no part of it is in the output's picture: removed
        UnknownKind,  // a shape or unit not known here: left as it was
        Unreadable,   // a number that cannot be read: left as it was
    };
    What what;
    TRegionForm form;
    int ordinal;       // 1 for the packet's first region of any form, and so on
    std::string name;  // its name where the packet gives one simply, else empty
};

struct TMovedRegions {
    // The packet with every region moved and the dimensions made true; the
    // text as given, byte for byte, when nothing had to change.
    std::string packet;
    bool changed = false;
    int moved = 0;  // regions moved (or left where they were by a move that keeps them)
    std::vector<TRegionNote> notes;
};

// The regions of `packet` (an XMP packet, UTF-8 or UTF-16) moved so that each
// covers the same content of the output: exactly for quarter and half turns,
// flips and trims; for a free angle each region's centre turns with the
// picture and its box grows to cover the turned box, within the picture.
// None when the packet is not well-formed XML or the sizes make no picture.
std::optional<TMovedRegions> MoveRegions(std::string_view packet, const TRegionMove& move);

}  // namespace tolvenor
