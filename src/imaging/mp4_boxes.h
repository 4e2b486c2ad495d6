// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A motion photo's video stands the way its still stands through the
// display matrix of each video track's header box (tkhd), which players
// apply on top of the coded frames: turning it is a change of a few bytes,
// and not one frame is coded again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvenor {

// A video track's header as the file has it.
struct TVideoTrackHeader {
    // a, b, u, c, d, v, x, y, w: 16.16 fixed point but u, v and w, which are
    // 2.30.
    std::int32_t matrix[9];
    // The presentation size, 16.16, before the matrix applies.
    std::uint32_t width, height;
};

// The headers of the video tracks (handler "vide") of the MP4 file at
// `data`, in the file's order; none when its box tree is malformed.
std::optional<std::vector<TVideoTrackHeader>> ReadVideoTracks(const std::uint8_t* data, std::size_t size);

// Turns every video track's display matrix by `quarter_turns` quarter turns
// clockwise (any integer; whole turns change nothing), composed with the
// turn it has. The presentation size stays: the file format applies it
// before the matrix. False, with nothing changed, when the box tree is
// malformed or a turned value cannot be written.
bool TurnVideoTracks(std::uint8_t* data, std::size_t size, int quarter_turns);
// The same after a mirror left to right when `mirror`: a picture's flip,
// transpose or transverse as a mirror and a turn (TPixelMove::Mirrors,
// ClockwiseDegrees).
bool MoveVideoTracks(std::uint8_t* data, std::size_t size, bool mirror, int quarter_turns);

}  // namespace tolvenor
