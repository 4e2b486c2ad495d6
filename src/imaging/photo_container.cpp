// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/photo_container.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

#include "base/errors.h"
#include "imaging/jpeg_read.h"
#include "imaging/lossless.h"
#include "imaging/mp4_boxes.h"
#include "imaging/orientation.h"

namespace tolvenor {

namespace {

// A secondary picture encoded again: a gain map's values are data, which
// the user's quality setting for the photo was never meant to coarsen.
constexpr int kPartQuality = 95;

std::vector<std::uint8_t> Copied(const EncodedJpeg& e) { return {e.bytes.get(), e.bytes.get() + e.size}; }

// `segment` points at the marker, so the payload starts after 4 bytes: two of marker and two of
// length. A `length` below 4 would wrap around.
bool PayloadStarts(const std::uint8_t* segment, std::size_t length, std::string_view signature) {
    return length - 4 >= signature.size() && std::memcmp(segment + 4, signature.data(), signature.size()) == 0;
}

// A secondary picture (the `number`th of the file) moved as the primary's
// stored pixels are. Its own segments describe values, not geometry (a gain
// map's XMP and ISO 21496-1 block), and are copied as they are; its JFIF or
// Adobe segment is the encoder's to write.
std::variant<std::vector<std::uint8_t>, TPartFault> TurnPicture(const std::uint8_t* data, std::size_t size,
                                                                std::size_t number, TPixelMove move, bool lossless,
                                                                IMemoryGate& gate) {
    const auto undecodable = [number](const std::string& why) {
        return TPartFault{false, "picture " + std::to_string(number) + " does not decode (" + why + ")"};
    };
    // Running out of memory says nothing about the picture, so it is reported through the fault's
    // first field, without a text, and kept apart from data that does not decode.
    const auto out_of_memory = [](const EJPEG& e) { return e.code() == JERR_OUT_OF_MEMORY; };
    std::optional<TJpegRead> read;
    try {
        read.emplace(data, size, false);
    } catch (const EJPEG& e) {
        if (out_of_memory(e)) return TPartFault{true, {}};
        return undecodable(e.what());
    }
    const JpegHeader header = read->Header();
    // Checked before the identity case, so a picture cut short is reported even when it would only
    // be copied.
    if (header.data_too_short) return undecodable("its data is too short for its size");
    // With nothing to move, the bytes are copied whole and the picture is not encoded a second
    // time.
    if (move.IsIdentity()) return std::vector<std::uint8_t>(data, data + size);

    std::vector<JpegMarker> segments;
    for (const TByteRange& r : JpegAppSegments(data, size)) {
        const std::uint8_t* segment = data + r.offset;
        const int code = segment[1];
        if ((code == 0xE0 && PayloadStarts(segment, r.length, {"JFIF\0", 5})) ||
            (code == 0xEE && PayloadStarts(segment, r.length, "Adobe")))
            continue;
        // The marker and length bytes are left out, since JpegMarker holds the code and the
        // payload separately.
        segments.push_back({code, std::vector<std::uint8_t>(segment + 4, segment + r.length)});
    }

    // The coefficients are moved directly where the header allows it, which spares the values
    // another round of quantisation. A refusal is no fault: the picture is decoded and encoded
    // below instead.
    if (lossless && !LosslessRefusal(header, move)) {
        const std::size_t need = TurnMemoryNeed(header, {.Lossless = true, .SourceBytes = size});
        if (!gate.Enter(need)) return TPartFault{true, {}};
        // This pass ends with its block, before the decoding below enters the gate with a need of
        // its own.
        const GatePass pass(gate, need);
        try {
            TLosslessTurn turn(*read, move);
            // Asked before encoding, so that a picture with missing data becomes a fault and not
            // an output that looks whole.
            if (turn.DataEndedEarly()) return undecodable("its data ends before the picture does");
            return Copied(turn.Encode(segments));
        } catch (const EJPEG& e) {
            // What libjpeg cannot move as coefficients is decoded below.
            if (out_of_memory(e)) return TPartFault{true, {}};
        }
    }
    // The need is worked out anew, because decoding to pixels takes a different amount from moving
    // coefficients.
    const std::size_t need = TurnMemoryNeed(header, {});
    if (!gate.Enter(need)) return TPartFault{true, {}};
    const GatePass pass(gate, need);
    DecodedJpeg decoded;
    try {
        decoded = DecodeJpeg(*read, true);
    } catch (const EJPEG& e) {
        if (out_of_memory(e)) return TPartFault{true, {}};
        return undecodable(e.what());
    }
    if (decoded.data_ended_early) return undecodable("its data ends before the picture does");
    // `move.transpose` is handed on so that what is taken from the source's header can follow the
    // swapped sides. The parts' own quality is used here, not the one chosen for the photo.
    try {
        return Copied(
            EncodeJpegLike(TMovedRows(decoded.picture, move), kPartQuality, header, move.transpose, segments));
    } catch (const EJPEG& e) {
        // Its layout, which the decoder took, is one the encoder refuses.
        if (out_of_memory(e)) return TPartFault{true, {}};
        return TPartFault{false, "picture " + std::to_string(number) + " cannot be encoded again (" + e.what() + ")"};
    }
}

}  // namespace

std::variant<TCarriedParts, TPartFault> TurnParts(const std::uint8_t* bytes, const TPhotoParts& parts,
                                                  TPixelMove stored, TPixelMove seen, bool lossless,
                                                  IMemoryGate& gate) {
    TCarriedParts carried;
    for (std::size_t k = 0; k < parts.secondaries.size(); ++k) {
        const TByteRange& r = parts.secondaries[k].bytes;
        // Secondary pictures follow the primary's stored pixels, so they get `stored`. Numbers in
        // messages count the primary as 1, which makes the first secondary 2.
        auto turned = TurnPicture(bytes + r.offset, r.length, k + 2, stored, lossless, gate);
        if (auto* fault = std::get_if<TPartFault>(&turned)) return std::move(*fault);
        carried.pictures.push_back(std::get<std::vector<std::uint8_t>>(std::move(turned)));
    }
    for (const TTrailingData& t : parts.trailing) {
        if (t.kind != TTrailingData::TKind::Video) continue;
        carried.video.assign(bytes + t.bytes.offset, bytes + t.bytes.end());
        // The video gets `seen`, because its matrix already stands it upright. The mirror goes
        // first and the turn after it, the order in which the move is taken apart; 270 degrees
        // give 3 quarter turns.
        if (!MoveVideoTracks(carried.video.data(), carried.video.size(), seen.Mirrors(), seen.ClockwiseDegrees() / 90))
            return TPartFault{false, "the motion photo's video has boxes that cannot be read"};
    }
    // The directory's items: the primary, the pictures, then the video.
    carried.padding.assign(carried.pictures.size() + 2, 0);
    auto& lengths = carried.claims.item_lengths;
    lengths.resize(parts.directory.size());
    // Both limits are needed: the directory may list fewer items than are carried, leaving
    // paddings at 0, or more, leaving the lengths beyond as resize made them.
    for (std::size_t k = 0; k < parts.directory.size() && k < carried.padding.size(); ++k) {
        carried.padding[k] = parts.directory[k].padding;
        // With one picture and a video, item 1 takes the picture's size and item 2 the video's.
        // Item 0 is the primary, whose length is not set here.
        if (k > 0) lengths[k] = k <= carried.pictures.size() ? carried.pictures[k - 1].size() : carried.video.size();
    }
    // This offset counts back from the end of the file. AppendParts puts the video and its padding
    // last, so the two sizes together are that distance.
    if (parts.micro_video_offset && !carried.video.empty())
        carried.claims.micro_video_offset = carried.video.size() + carried.padding.back();
    carried.claims.gain_map = std::any_of(parts.secondaries.begin(), parts.secondaries.end(),
                                          [](const TSecondaryPicture& p) { return p.kind == TPictureKind::GainMap; });
    carried.claims.video = !carried.video.empty();
    // An index is claimed only when its entries match the primary and the carried pictures in
    // number, so that AppendParts has one entry to fill for each.
    carried.claims.index = parts.mpf && parts.mpf->entries.size() == carried.pictures.size() + 1;
    return carried;
}

namespace {

void PutUint32(std::uint8_t* at, std::uint32_t value, bool big_endian) {
    // The lowest byte is taken first and placed at the far end for big-endian: 0x01020304 is
    // written 01 02 03 04, or 04 03 02 01 otherwise.
    for (int k = 0; k < 4; ++k) at[big_endian ? 3 - k : k] = static_cast<std::uint8_t>(value >> (8 * k));
}

}  // namespace

std::optional<std::string> AppendParts(EncodedJpeg& primary, const TCarriedParts& carried,
                                       const std::optional<TMpfIndex>& mpf) {
    const std::size_t total = SaturatingSum({primary.size, carried.Bytes()});
    // The sum stops at SIZE_MAX instead of wrapping, so a total too large to count cannot turn
    // into a small allocation.
    if (total == SIZE_MAX) throw std::bad_alloc();
    EncodedJpeg whole;
    whole.bytes.reset(static_cast<unsigned char*>(std::malloc(total)));
    if (!whole.bytes) throw std::bad_alloc();
    whole.size = total;
    std::uint8_t* const out = whole.bytes.get();
    std::memcpy(out, primary.bytes.get(), primary.size);
    std::size_t at = primary.size;
    std::vector<std::size_t> places;
    const auto put = [&](const std::vector<std::uint8_t>& part, std::size_t padding) {
        places.push_back(at);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!part.empty()) std::memcpy(out + at, part.data(), part.size());
        at += part.size();
        std::memset(out + at, 0, padding);
        at += padding;
    };
    // `padding` must have an entry for the primary, each picture and the video, as TurnParts makes
    // it. The primary's own padding goes in before the first picture.
    at += carried.padding[0];
    std::memset(out + primary.size, 0, carried.padding[0]);
    for (std::size_t k = 0; k < carried.pictures.size(); ++k) put(carried.pictures[k], carried.padding[k + 1]);
    if (!carried.video.empty()) put(carried.video, carried.padding.back());

    if (mpf) {
        // The index's places are kept as distances from its segment's start, because that segment
        // may lie elsewhere in the newly encoded primary.
        const std::size_t tiff = mpf->tiff_start - mpf->segment.offset;
        const std::size_t entries = mpf->entries_at - mpf->segment.offset;
        const std::size_t count = std::min(mpf->entries.size(), carried.pictures.size() + 1);
        for (const TByteRange& r : JpegAppSegments(out, primary.size)) {
            if (out[r.offset + 1] != 0xE2 || !PayloadStarts(out + r.offset, r.length, {"MPF\0", 4})) continue;
            // Each entry takes 16 bytes. If the segment cannot hold `count` of them, it is left
            // untouched and the parts are still appended.
            if (entries > r.length || (r.length - entries) / 16 < count) break;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t size = k == 0 ? primary.size : carried.pictures[k - 1].size();
                // Offsets count from the TIFF header inside the MPF segment, and the primary's is
                // 0 by the format. With the segment at 100, the header 8 bytes in and a picture at
                // 1000, the entry gets 892.
                const std::size_t offset = k == 0 ? 0 : places[k - 1] - (r.offset + tiff);
                // `primary` still holds its old bytes at this point, so a caller given this
                // message has an unchanged picture.
                if (size > UINT32_MAX || offset > UINT32_MAX) return "its pictures grow too large for its MPF index";
                // The size goes at byte 4 of the entry and the offset at byte 8; the other eight
                // bytes keep what the primary carried.
                std::uint8_t* entry = out + r.offset + entries + 16 * k;
                PutUint32(entry + 4, static_cast<std::uint32_t>(size), mpf->big_endian);
                PutUint32(entry + 8, static_cast<std::uint32_t>(offset), mpf->big_endian);
            }
            break;
        }
    }
    // `primary` is replaced only now, since everything above reads its bytes or its size.
    primary = std::move(whole);
    return std::nullopt;
}

std::size_t TCarriedParts::Bytes() const {
    std::size_t sum = video.size();
    // Each step saturates, so once the sum reaches SIZE_MAX it stays there and AppendParts can
    // tell.
    for (const auto& p : pictures) sum = SaturatingSum({sum, p.size()});
    for (const std::size_t p : padding) sum = SaturatingSum({sum, p});
    return sum;
}

}  // namespace tolvenor
