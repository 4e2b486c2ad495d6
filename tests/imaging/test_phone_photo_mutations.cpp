// SPDX-License-Identifier: GPL-3.0-or-later
// The kit's phone photos, spoilt in a fixed, repeatable series of ways
// (bytes changed, the file cut, the places and lengths of the MPF index,
// the XMP directory and the MP4 boxes set to extremes), go through the
// readers of their parts and the whole turn. Under the sanitizers of the
// test build this shows that no field read from a file is trusted unchecked;
// and a turned output must itself read back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/mp4_boxes.h"
#include "imaging/photo_parts.h"
#include "imaging/rotate.h"
#include "testkit/phone_photo.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using testkit::PhonePhotoFault;

namespace {

using Bytes = std::vector<std::uint8_t>;

class OpenGate : public IMemoryGate {
public:
    bool Enter(std::size_t) override { return true; }
    void Leave(std::size_t) override {}
};

std::vector<std::size_t> Find(const Bytes& bytes, std::string_view text) {
    std::vector<std::size_t> found;
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t at = all.find(text); at != std::string_view::npos; at = all.find(text, at + 1))
        found.push_back(at);
    return found;
}

void SetBig32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}

// Replaces `length` bytes at `at` with `text` and, where that changes the
// size of the header segment holding them, the segment's length with it.
void Replace(Bytes& b, std::size_t at, std::size_t length, std::string_view text) {
    for (std::size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF && b[i + 1] != 0xDA;) {
        const std::size_t segment = (std::size_t{b[i + 2]} << 8) | b[i + 3];
        if (at >= i && at < i + 2 + segment) {
            const std::size_t grown = segment + text.size() - length;
            if (grown > 0xFFFF) return;
            b[i + 2] = static_cast<std::uint8_t>(grown >> 8);
            b[i + 3] = static_cast<std::uint8_t>(grown);
            break;
        }
        i += 2 + segment;
    }
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
}

// One spoilt copy of `seed`, the next of the series `random` makes.
Bytes Mutated(const Bytes& seed, std::mt19937& random) {
    Bytes b = seed;
    const auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    constexpr std::uint32_t kExtremes[] = {0, 1, 7, 8, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF8};
    switch (pick(6)) {
        case 0: {  // a few bytes changed anywhere
            for (std::size_t k = 1 + pick(4); k > 0; --k) b[pick(b.size())] = static_cast<std::uint8_t>(random());
            break;
        }
        case 1:  // cut short
            b.resize(pick(b.size()));
            break;
        case 2: {  // an MPF index entry's size or offset, little-endian as the kit writes them
            const auto mpf = Find(b, std::string_view("MPF\0II", 6));
            if (mpf.empty()) break;
            const std::size_t entries = mpf[0] + 4 + 50;
            const std::size_t at = entries + 16 * pick(2) + 4 + 4 * pick(2);
            const std::uint32_t value =
                pick(3) == 0 ? static_cast<std::uint32_t>(b.size() - pick(64)) : kExtremes[pick(std::size(kExtremes))];
            for (int k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
            break;
        }
        case 3: {  // a number of the XMP directory or the motion photo's offset
            std::vector<std::size_t> numbers;
            for (const char* name : {"Item:Length=\"", "<Item:Length>", "Item:Padding", "MicroVideoOffset=\""})
                for (std::size_t at : Find(b, name)) numbers.push_back(at + std::string_view(name).size());
            if (numbers.empty()) break;
            std::size_t at = numbers[pick(numbers.size())];
            if (b[at] == '>' || b[at] == '=') ++at;
            if (b[at] == '"') ++at;
            std::size_t digits = 0;
            while (at + digits < b.size() && b[at + digits] >= '0' && b[at + digits] <= '9') ++digits;
            const char* values[] = {"0", "1", "18446744073709551615", "18446744073709551616", "-1", "x", "", "4096"};
            Replace(b, at, digits, values[pick(std::size(values))]);
            break;
        }
        case 4: {  // bytes a decoder passes over, after a header segment
            std::size_t at = 2;
            for (std::size_t k = pick(3); k > 0 && at + 4 <= b.size() && b[at] == 0xFF && b[at + 1] != 0xDA; --k)
                at += 2 + ((std::size_t{b[at + 2]} << 8) | b[at + 3]);
            if (at > b.size()) break;
            const Bytes junk = pick(2) == 0 ? Bytes{0, 0} : Bytes{static_cast<std::uint8_t>(random() | 1), 0xFF, 0x00};
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
            break;
        }
        default: {  // an MP4 box's size, or a track header's version
            std::vector<std::size_t> boxes;
            for (const char* type : {"ftyp", "moov", "trak", "tkhd", "mdia", "hdlr", "mdat"})
                for (std::size_t at : Find(b, type))
                    if (at >= 4) boxes.push_back(at - 4);
            if (boxes.empty()) break;
            const std::size_t at = boxes[pick(boxes.size())];
            if (pick(4) == 0)
                b[at + 8] = static_cast<std::uint8_t>(pick(3));
            else
                SetBig32(b, at, kExtremes[pick(std::size(kExtremes))]);
            break;
        }
    }
    return b;
}

std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    for (const testkit::PhonePhotoOptions& o : std::vector<testkit::PhonePhotoOptions>{
             {},
             {.video = true, .orientation = 6},
             {.gain_map = false, .video = true, .video_by_offset = true},
             {.fault = PhonePhotoFault::UnknownTrailer, .gain_map_width = 30, .gain_map_height = 21}})
        seeds.push_back(testkit::MakePhonePhoto(o).bytes);
    return seeds;
}

// Where a photo's video would begin, for the MP4 readers.
std::size_t VideoStart(const Bytes& b) {
    const auto ftyp = Find(b, "ftyp");
    return ftyp.empty() || ftyp.back() < 4 ? 0 : ftyp.back() - 4;
}

TEST(PhonePhotoMutations, ThePartReadersTakeEverySpoiltPhoto) {
    const std::vector<Bytes> seeds = Seeds();
    std::mt19937 random(20231);
    for (int n = 0; n < 3000; ++n) {
        const Bytes spoilt = Mutated(seeds[static_cast<std::size_t>(n) % seeds.size()], random);
        const TPhotoParts parts = ReadPhotoParts(spoilt.data(), spoilt.size());
        for (const TSecondaryPicture& p : parts.secondaries) ASSERT_LE(p.bytes.end(), spoilt.size()) << "case " << n;
        for (const TTrailingData& t : parts.trailing) ASSERT_LE(t.bytes.end(), spoilt.size()) << "case " << n;
        Bytes video(spoilt.begin() + static_cast<std::ptrdiff_t>(VideoStart(spoilt)), spoilt.end());
        const auto tracks = ReadVideoTracks(video.data(), video.size());
        const Bytes before = video;
        // A tree the reader refuses is refused by the turn too, and nothing is changed.
        const bool turned = TurnVideoTracks(video.data(), video.size(), 1 + n % 3);
        if (!turned || !tracks) {
            ASSERT_FALSE(turned) << "case " << n;
            ASSERT_EQ(video, before) << "case " << n;
        }
    }
}

TEST(PhonePhotoMutations, TurnsOfSpoiltPhotosEndInAWholeOutputOrAReason) {
    const std::vector<Bytes> seeds = Seeds();
    testkit::TempDir dir;
    const std::string source = dir / "spoilt.jpg";
    OpenGate gate;
    std::mt19937 random(4711);
    constexpr int kAngles[] = {90, 180, -90, 0};
    int made = 0;
    for (int n = 0; n < 300; ++n) {
        const Bytes spoilt = Mutated(seeds[static_cast<std::size_t>(n) % seeds.size()], random);
        testkit::WriteBytes(source, spoilt);
        const TTurnRequest request{kAngles[n % 4], {.AutoOrient = n % 3 == 0, .Lossless = n % 2 == 0}};
        TTurnedPhoto turned;
        ASSERT_NO_THROW(turned = TurnPhoto(source, request, gate)) << "case " << n;
        if (!turned.Made) {
            EXPECT_NE(turned.Fault, TTurnFault::None) << "case " << n;
            continue;
        }
        ++made;
        const TPhotoParts parts = ReadPhotoParts(turned.Encoded.bytes.get(), turned.Encoded.size);
        EXPECT_EQ(parts.disagree, "") << "case " << n;
        if (!parts.HasParts()) {
            EXPECT_FALSE(parts.AnnouncesParts()) << "case " << n;
        }
        // A quarter or half turn carries every picture and the video the
        // source was read to hold.
        const TPhotoParts source_parts = ReadPhotoParts(spoilt.data(), spoilt.size());
        const auto videos = [](const TPhotoParts& p) {
            return std::count_if(p.trailing.begin(), p.trailing.end(),
                                 [](const TTrailingData& t) { return t.kind == TTrailingData::TKind::Video; });
        };
        EXPECT_EQ(parts.secondaries.size(), source_parts.secondaries.size()) << "case " << n;
        EXPECT_EQ(videos(parts), videos(source_parts)) << "case " << n;
    }
    // The series must reach the writing of outputs, not stop at the reading.
    EXPECT_GT(made, 50);
}

}  // namespace
