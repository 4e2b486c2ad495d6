// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/sidecar.h"

#include <algorithm>
#include <cctype>

#include "imaging/photo_xmp.h"
#include "imaging/xmp_packet.h"

namespace tolvenor {

namespace {

// Picks a photo's XMP sidecars out of a list of names, tells which edits a sidecar records, and
// rewrites its orientation, dimensions and regions after a turn. Names are compared lower-cased
// byte by byte, but handed back in their own case. Both functions that take a sidecar's text have
// TXmpPacket locate the wanted fields and return none when it cannot read the text. They use a
// field's name as its index in the list given to Read, so the enum and EditNames must keep the
// same order.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr const char* kDarktable = "http://darktable.sf.net/";
constexpr const char* kCrs = "http://ns.adobe.com/camera-raw-settings/1.0/";

// The names that tell of edits, by their index here.
enum TEditName : std::size_t { kHistory, kHasCrop, kCropTop, kCropLeft, kCropBottom, kCropRight, kCropAngle };

const std::vector<TXmpName>& EditNames() {
    static const std::vector<TXmpName> names = {
        {kDarktable, "history"}, {kCrs, "HasCrop"},   {kCrs, "CropTop"},   {kCrs, "CropLeft"},
        {kCrs, "CropBottom"},    {kCrs, "CropRight"}, {kCrs, "CropAngle"},
    };
    return names;
}

}  // namespace

std::vector<std::string> SidecarNamesAmong(const std::string& photo_name, const std::vector<std::string>& names) {
    const std::string whole = Lower(photo_name) + ".xmp";
    const std::size_t dot = photo_name.rfind('.');
    // Cut at the last dot: "a.b.jpg" gives "a.b.xmp" here and "a.b.jpg.xmp" above. Without a dot
    // this stays empty, as `whole` is already NAME.xmp.
    const std::string stem = dot == std::string::npos ? std::string() : Lower(photo_name.substr(0, dot)) + ".xmp";
    std::vector<std::string> found;
    for (const std::string& name : names) {
        const std::string lower = Lower(name);
        if (lower == whole || (!stem.empty() && lower == stem)) found.push_back(name);
    }
    return found;
}

std::optional<std::string> SidecarEdits(std::string_view text) {
    const std::optional<TXmpPacket> packet = TXmpPacket::Read(text, EditNames());
    if (!packet) return std::nullopt;
    // A crop is remembered until the loop ends, while a history returns at once, so the history is
    // reported even where a crop stands before it.
    bool crop = false;
    for (const TXmpPacket::TField& f : packet->Fields()) {
        if (f.name == kHistory) return std::string("darktable's edit history");
        // Lightroom writes HasCrop="False" with zero crops: no edit.
        if (f.name == kHasCrop) crop = crop || Lower(f.value) == "true";
        if (f.name == kCropAngle) crop = crop || (!f.value.empty() && f.value != "0" && f.value != "0.0");
    }
    if (crop) return std::string("crop settings");
    return std::nullopt;
}

std::optional<TSidecarMadeTrue> SidecarMadeTrue(std::string_view text, int orientation,
                                                const std::optional<TRegionMove>& move) {
    std::optional<TXmpPacket> packet = TXmpPacket::Read(text, photo_xmp::Names());
    if (!packet) return std::nullopt;
    const auto w = static_cast<unsigned>(move ? move->output_width : 0);
    const auto h = static_cast<unsigned>(move ? move->output_height : 0);
    // Indexed by f.name, so this order must match the indices of photo_xmp::Names() below
    // kThumbnails.
    const unsigned values[] = {static_cast<unsigned>(orientation), w, h, w, h};
    for (std::size_t i = 0; i < packet->Fields().size(); ++i) {
        const TXmpPacket::TField& f = packet->Fields()[i];
        // Without a move the stored pixels stayed: only the orientation changes.
        if (f.name < photo_xmp::kThumbnails && f.top_level && (move || f.name == photo_xmp::kOrientation))
            packet->Set(i, std::to_string(values[f.name]));
    }
    TSidecarMadeTrue made;
    made.text = packet->Changed() ? packet->Text() : std::string(text);
    if (!move) {
        made.changed = made.text != text;
        return made;
    }
    // MoveRegions works on the text with the fields already set, so the packet it gives back
    // carries both changes.
    if (std::optional<TMovedRegions> moved = MoveRegions(made.text, *move)) {
        made.notes = std::move(moved->notes);
        if (moved->changed) made.text = std::move(moved->packet);
    }
    made.changed = made.text != text;
    return made;
}

}  // namespace tolvenor
