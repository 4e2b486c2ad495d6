// SPDX-License-Identifier: GPL-3.0-or-later

// A motion photo's video turned by its display matrix: the video tracks'
// matrices turn clockwise as the still does, composed with what they had,
// and not one other byte changes; a box tree that is not whole changes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "imaging/mp4_boxes.h"
#include "testkit/phone_photo.h"

using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Which corner of the displayed frame a corner of the coded frame lands
// on ("TL", "TR", "BL", "BR", y pointing down), the matrix applied as the
// format does: x' = a x + c y + tx, y' = b x + d y + ty.
std::string Lands(const TVideoTrackHeader& h, bool right, bool bottom) {
    const auto map = [&](double x, double y) {
        const auto f = [&](int k) { return h.matrix[k] / 65536.0; };
        return std::pair{f(0) * x + f(3) * y + f(6), f(1) * x + f(4) * y + f(7)};
    };
    const double w = h.width / 65536.0, ht = h.height / 65536.0;
    double min_x = 1e18, max_x = -1e18, min_y = 1e18, max_y = -1e18;
    for (const auto& [x, y] : {map(0, 0), map(w, 0), map(0, ht), map(w, ht)}) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    const auto [x, y] = map(right ? w : 0, bottom ? ht : 0);
    return std::string(y == min_y ? "T" : "B") + (x == min_x ? "L" : "R");
}

// The box at `at` written with a 64-bit size instead.
Bytes WithLargeSize(const Bytes& mp4, std::size_t at) {
    Bytes out(mp4.begin(), mp4.begin() + static_cast<std::ptrdiff_t>(at));
    const std::uint64_t size =
        ((std::uint64_t{mp4[at]} << 24) | (mp4[at + 1] << 16) | (mp4[at + 2] << 8) | mp4[at + 3]) + 8;
    for (const std::uint8_t b : {0, 0, 0, 1}) out.push_back(b);
    out.insert(out.end(), mp4.begin() + static_cast<std::ptrdiff_t>(at) + 4,
               mp4.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
    out.insert(out.end(), mp4.begin() + static_cast<std::ptrdiff_t>(at) + 8, mp4.end());
    return out;
}

std::size_t FindBox(const Bytes& mp4, const char* type) {
    for (std::size_t i = 4; i + 4 <= mp4.size(); ++i)
        if (std::equal(type, type + 4, mp4.begin() + static_cast<std::ptrdiff_t>(i))) return i - 4;
    return mp4.size();
}

TEST(Mp4Boxes, VideoTracksTurnClockwiseAndNothingElseChanges) {
    struct Case {
        int turns;
        const char* top_left_lands;
        const char* top_right_lands;
        bool size_swapped;
    };
    const std::vector<Case> cases = {
        {1, "TR", "BR", true},  {2, "BR", "BL", false}, {3, "BL", "TL", true},
        {-1, "BL", "TL", true}, {4, "TL", "TR", false}, {5, "TR", "BR", true},
    };
    for (const int version : {0, 1}) {
        const Bytes source = testkit::MinimalMp4(64, 48, version);
        const std::size_t mdat = FindBox(source, "mdat");
        for (const Bytes& layout : {source, WithLargeSize(source, mdat)}) {
            for (const Case& c : cases) {
                SCOPED_TRACE("tkhd version " + std::to_string(version) + ", " + std::to_string(c.turns) +
                             " quarter turns, " + (layout.size() == source.size() ? "32" : "64") + "-bit mdat size");
                Bytes turned = layout;
                ASSERT_TRUE(TurnVideoTracks(turned.data(), turned.size(), c.turns));
                const auto tracks = ReadVideoTracks(turned.data(), turned.size());
                ASSERT_TRUE(tracks);
                ASSERT_EQ(tracks->size(), 1u);
                const TVideoTrackHeader& h = tracks->front();
                EXPECT_EQ(Lands(h, false, false), c.top_left_lands);
                EXPECT_EQ(Lands(h, true, false), c.top_right_lands);
                EXPECT_EQ(h.width, 64u << 16);
                EXPECT_EQ(h.height, 48u << 16);
                const auto displayed_width = [](const TVideoTrackHeader& t) {
                    return std::abs(t.matrix[0] / 65536.0 * (t.width / 65536.0) +
                                    t.matrix[3] / 65536.0 * (t.height / 65536.0));
                };
                EXPECT_EQ(displayed_width(h), c.size_swapped ? 48 : 64);

                // Only the video track's matrix: the sound track, the media
                // and the box sizes are the source's.
                std::size_t differing = 0, first = turned.size(), last = 0;
                for (std::size_t i = 0; i < turned.size(); ++i)
                    if (turned[i] != layout[i]) ++differing, first = std::min(first, i), last = i;
                if (differing > 0) {
                    EXPECT_LT(last - first, 36u);
                }
                EXPECT_EQ(Bytes(turned.begin() + static_cast<std::ptrdiff_t>(FindBox(turned, "mdat")), turned.end()),
                          Bytes(layout.begin() + static_cast<std::ptrdiff_t>(FindBox(layout, "mdat")), layout.end()));
            }
        }
    }
}

// Turns compose with the turn a track already has.
TEST(Mp4Boxes, TurnsComposeWithTheMatrixThere) {
    const Bytes source = testkit::MinimalMp4(64, 48);
    Bytes once = source, twice = source;
    ASSERT_TRUE(TurnVideoTracks(once.data(), once.size(), 3));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(TurnVideoTracks(twice.data(), twice.size(), 1));
    EXPECT_EQ(once, twice);
    ASSERT_TRUE(TurnVideoTracks(once.data(), once.size(), 1));
    EXPECT_EQ(once, source);
}

// Every cut and every spoilt byte: a false answer leaves the bytes as they
// were, and the sanitizers see no step outside them.
TEST(Mp4Boxes, MalformedBoxTreesChangeNothing) {
    const Bytes whole = testkit::MinimalMp4(64, 48);
    const std::size_t moov = FindBox(whole, "moov");
    for (std::size_t length = 0; length < whole.size(); ++length) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const Bytes before = cut;
        // Cut inside the moov box, the tree is not whole.
        if (!TurnVideoTracks(cut.data(), cut.size(), 1)) {
            EXPECT_EQ(cut, before);
        }
        if (length > moov && length < FindBox(whole, "mdat")) {
            EXPECT_EQ(cut, before) << length;
        }
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (const std::uint8_t flip : {0xFF, 0x01, 0x80}) {
            Bytes spoilt = whole;
            spoilt[at] ^= flip;
            const Bytes before = spoilt;
            if (!TurnVideoTracks(spoilt.data(), spoilt.size(), 1)) {
                EXPECT_EQ(spoilt, before);
            }
            (void)ReadVideoTracks(spoilt.data(), spoilt.size());
        }
    }
}

}  // namespace
