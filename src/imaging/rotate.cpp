// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/rotate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/digest.h"
#include "base/errors.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/lossless.h"
#include "imaging/metadata.h"
#include "imaging/mp4_boxes.h"
#include "imaging/orientation.h"
#include "imaging/photo_parts.h"
#include "imaging/rotation.h"

namespace tolvenor {

namespace {

constexpr int kDefaultQuality = 90;
// A secondary picture encoded again: a gain map's values are data, which
// the user's quality setting for the photo was never meant to coarsen.
constexpr int kPartQuality = 95;

std::size_t SaturatingSum(std::initializer_list<std::size_t> parts) {
    std::size_t sum = 0;
    for (std::size_t p : parts) sum = p > SIZE_MAX - sum ? SIZE_MAX : sum + p;
    return sum;
}

// What a photo in work holds of its gate, given back however the turn ends.
class GatePass {
public:
    GatePass(IMemoryGate& gate, std::size_t need) : gate_(gate), need_(need) {}
    ~GatePass() { gate_.Leave(need_); }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;

private:
    IMemoryGate& gate_;
    std::size_t need_;
};

// What a decode of the picture takes: its bitmap and, for a file of several
// scans, the coefficients it is gathered in (two bytes a sample at most).
std::size_t DecodeBytes(const JpegHeader& header) {
    const std::size_t decoded = BitmapBytes(header.width, header.height);
    return SaturatingSum({decoded, header.progressive ? SaturatingSum({decoded, decoded}) : 0});
}

// What a new EXIF thumbnail with this longer side takes: the picture
// sampled down, that moved upright or turned onto a bitmap of up to twice
// its area (a free angle), and encoded.
std::size_t ThumbnailBytes(int side) {
    const std::size_t one = BitmapBytes(side, side);
    return SaturatingSum({one, one, one, one, one});
}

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

    std::size_t Bytes() const {
        std::size_t sum = video.size();
        for (const auto& p : pictures) sum = SaturatingSum({sum, p.size()});
        for (const std::size_t p : padding) sum = SaturatingSum({sum, p});
        return sum;
    }
};

// What becomes of a photo's parts in its output: without parts carried,
// the output is the primary alone and its metadata claims none.
struct TPartsPlan {
    const TCarriedParts* carried = nullptr;

    void Apply(TPhotoMetadata& metadata) const {
        if (carried) metadata.CarryParts(carried->claims);
    }
    std::size_t Bytes() const { return carried ? carried->Bytes() : 0; }
};

// Why a part cannot go with its photo, which is then left.
struct TPartFault {
    TTurnFault fault;
    std::string reason;  // for PartsDisagree
};

std::vector<std::uint8_t> Copied(const EncodedJpeg& e) { return {e.bytes.get(), e.bytes.get() + e.size}; }

bool PayloadStarts(const std::uint8_t* segment, std::size_t length, std::string_view signature) {
    return length - 4 >= signature.size() && std::memcmp(segment + 4, signature.data(), signature.size()) == 0;
}

// A secondary picture (the `number`th of the file) moved as the primary's
// stored pixels are. Its own segments describe values, not geometry (a gain
// map's XMP and ISO 21496-1 block), and are copied as they are; its JFIF or
// Adobe segment is the encoder's to write.
std::variant<std::vector<std::uint8_t>, TPartFault> TurnPicture(const std::uint8_t* data, std::size_t size,
                                                                std::size_t number, int angle, int orientation,
                                                                bool lossless, IMemoryGate& gate) {
    const auto undecodable = [number](const std::string& why) {
        return TPartFault{TTurnFault::PartsDisagree,
                          "picture " + std::to_string(number) + " does not decode (" + why + ")"};
    };
    const auto out_of_memory = [](const EJPEG& e) { return e.code() == JERR_OUT_OF_MEMORY; };
    JpegHeader header;
    try {
        header = ReadJpegHeader(data, size);
    } catch (const EJPEG& e) {
        if (out_of_memory(e)) return TPartFault{TTurnFault::NoMemory, {}};
        return undecodable(e.what());
    }
    if (header.data_too_short) return undecodable("its data is too short for its size");
    const TPixelMove move = LosslessMove(angle, orientation);
    if (move.IsIdentity()) return std::vector<std::uint8_t>(data, data + size);

    std::vector<JpegMarker> segments;
    for (const TByteRange& r : JpegAppSegments(data, size)) {
        const std::uint8_t* segment = data + r.offset;
        const int code = segment[1];
        if ((code == 0xE0 && PayloadStarts(segment, r.length, {"JFIF\0", 5})) ||
            (code == 0xEE && PayloadStarts(segment, r.length, "Adobe")))
            continue;
        segments.push_back({code, std::vector<std::uint8_t>(segment + 4, segment + r.length)});
    }

    if (lossless && !LosslessRefusal(header, angle, orientation)) {
        const std::size_t coefficients = header.coefficient_blocks * sizeof(JBLOCK);
        const std::size_t need = SaturatingSum({coefficients, coefficients, size});
        if (!gate.Enter(need)) return TPartFault{TTurnFault::NoMemory, {}};
        const GatePass pass(gate, need);
        try {
            TLosslessTurn turn(data, size, angle, orientation);
            if (turn.DataEndedEarly()) return undecodable("its data ends before the picture does");
            return Copied(turn.Encode(segments));
        } catch (const EJPEG& e) {
            // What libjpeg cannot move as coefficients is decoded below.
            if (out_of_memory(e)) return TPartFault{TTurnFault::NoMemory, {}};
        }
    }
    const std::size_t need = SaturatingSum({DecodeBytes(header), BitmapBytes(header.width, header.height) / 2});
    if (!gate.Enter(need)) return TPartFault{TTurnFault::NoMemory, {}};
    const GatePass pass(gate, need);
    DecodedJpeg decoded;
    try {
        decoded = DecodeJpegLevels(data, size);
    } catch (const EJPEG& e) {
        if (out_of_memory(e)) return TPartFault{TTurnFault::NoMemory, {}};
        return undecodable(e.what());
    }
    if (decoded.data_ended_early) return undecodable("its data ends before the picture does");
    try {
        return Copied(
            EncodeJpegLike(TMovedRows(decoded.picture, move), kPartQuality, header, move.transpose, segments));
    } catch (const EJPEG& e) {
        // Its layout, which the decoder took, is one the encoder refuses.
        if (out_of_memory(e)) return TPartFault{TTurnFault::NoMemory, {}};
        return TPartFault{TTurnFault::PartsDisagree,
                          "picture " + std::to_string(number) + " cannot be encoded again (" + e.what() + ")"};
    }
}

// Every part of the photo in `bytes` turned by the move of its primary's
// stored pixels, `stored`; the video by the angle the photo is turned as it
// is seen, `seen_angle`, as its own matrix already shows it upright.
std::variant<TCarriedParts, TPartFault> TurnParts(const std::vector<std::uint8_t>& bytes, const TPhotoParts& parts,
                                                  const TStoredTurn& stored, int seen_angle, bool lossless,
                                                  IMemoryGate& gate) {
    TCarriedParts carried;
    for (std::size_t k = 0; k < parts.secondaries.size(); ++k) {
        const TByteRange& r = parts.secondaries[k].bytes;
        auto turned = TurnPicture(bytes.data() + r.offset, r.length, k + 2, stored.angle, stored.upright_first,
                                  lossless, gate);
        if (auto* fault = std::get_if<TPartFault>(&turned)) return std::move(*fault);
        carried.pictures.push_back(std::get<std::vector<std::uint8_t>>(std::move(turned)));
    }
    for (const TTrailingData& t : parts.trailing) {
        if (t.kind != TTrailingData::TKind::Video) continue;
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(t.bytes.offset);
        carried.video.assign(first, first + static_cast<std::ptrdiff_t>(t.bytes.length));
        // Its matrix turns clockwise; the angle is counter-clockwise.
        if (!TurnVideoTracks(carried.video.data(), carried.video.size(), -(seen_angle / 90)))
            return TPartFault{TTurnFault::PartsDisagree, "the motion photo's video has boxes that cannot be read"};
    }
    // The directory's items: the primary, the pictures, then the video.
    carried.padding.assign(carried.pictures.size() + 2, 0);
    auto& lengths = carried.claims.item_lengths;
    lengths.resize(parts.directory.size());
    for (std::size_t k = 0; k < parts.directory.size() && k < carried.padding.size(); ++k) {
        carried.padding[k] = parts.directory[k].padding;
        if (k > 0) lengths[k] = k <= carried.pictures.size() ? carried.pictures[k - 1].size() : carried.video.size();
    }
    if (parts.micro_video_offset && !carried.video.empty())
        carried.claims.micro_video_offset = carried.video.size() + carried.padding.back();
    carried.claims.gain_map = std::any_of(parts.secondaries.begin(), parts.secondaries.end(),
                                          [](const TSecondaryPicture& p) { return p.kind == TPictureKind::GainMap; });
    carried.claims.video = !carried.video.empty();
    carried.claims.index = parts.mpf && parts.mpf->entries.size() == carried.pictures.size() + 1;
    return carried;
}

void PutUint32(std::uint8_t* at, std::uint32_t value, bool big_endian) {
    for (int k = 0; k < 4; ++k) at[big_endian ? 3 - k : k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// The output as one whole: the primary, its parts after it, and its MPF
// index (copied from the source's, `mpf`) given their sizes and places,
// which are fixed-width numbers: they change no length before them. Why
// it cannot be made when it cannot.
std::optional<std::string> AppendParts(EncodedJpeg& primary, const TCarriedParts& carried,
                                       const std::optional<TMpfIndex>& mpf) {
    const std::size_t total = SaturatingSum({primary.size, carried.Bytes()});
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
        if (!part.empty()) std::memcpy(out + at, part.data(), part.size());
        at += part.size();
        std::memset(out + at, 0, padding);
        at += padding;
    };
    at += carried.padding[0];
    std::memset(out + primary.size, 0, carried.padding[0]);
    for (std::size_t k = 0; k < carried.pictures.size(); ++k) put(carried.pictures[k], carried.padding[k + 1]);
    if (!carried.video.empty()) put(carried.video, carried.padding.back());

    if (mpf) {
        const std::size_t tiff = mpf->tiff_start - mpf->segment.offset;
        const std::size_t entries = mpf->entries_at - mpf->segment.offset;
        const std::size_t count = std::min(mpf->entries.size(), carried.pictures.size() + 1);
        for (const TByteRange& r : JpegAppSegments(out, primary.size)) {
            if (out[r.offset + 1] != 0xE2 || !PayloadStarts(out + r.offset, r.length, {"MPF\0", 4})) continue;
            if (entries > r.length || (r.length - entries) / 16 < count) break;
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t size = k == 0 ? primary.size : carried.pictures[k - 1].size();
                const std::size_t offset = k == 0 ? 0 : places[k - 1] - (r.offset + tiff);
                if (size > UINT32_MAX || offset > UINT32_MAX) return "its pictures grow too large for its MPF index";
                std::uint8_t* entry = out + r.offset + entries + 16 * k;
                PutUint32(entry + 4, static_cast<std::uint32_t>(size), mpf->big_endian);
                PutUint32(entry + 8, static_cast<std::uint32_t>(offset), mpf->big_endian);
            }
            break;
        }
    }
    primary = std::move(whole);
    return std::nullopt;
}

// A photo not made, and why.
TTurnedPhoto Failed(TTurnFault fault, const JpegHeader& header) {
    TTurnedPhoto failed;
    failed.Fault = fault;
    failed.Width = header.width;
    failed.Height = header.height;
    return failed;
}

// The photo in `bytes` turned on its coefficients, or why it cannot be
// (the caller then turns it the usual way). Made at quality `quality` is
// only the EXIF thumbnail, as the usual turn makes it.
std::variant<TTurnedPhoto, std::string> TurnLosslessly(const std::vector<std::uint8_t>& bytes, const JpegHeader& header,
                                                       int angle, int quality, const TTurnStyle& options,
                                                       const TPartsPlan& plan, IMemoryGate& gate) {
    if (angle % 90 != 0) return *LosslessRefusal(header, angle, 1);
    try {
        TPhotoMetadata metadata(ReadJpegMarkers(bytes.data(), bytes.size()));
        plan.Apply(metadata);
        const int source_orientation = metadata.Orientation();
        const TStoredTurn stored = TStoredTurn::For(angle, source_orientation, options.StandsUpright());
        if (std::optional<std::string> refusal = LosslessRefusal(header, stored.angle, stored.upright_first))
            return *refusal;
        // The source's coefficients, the moved ones (a move leaves none in
        // place), the output about the source's size and the source itself;
        // and the thumbnail, which a small picture is decoded whole for.
        const std::size_t coefficients = header.coefficient_blocks * sizeof(JBLOCK);
        const bool moves = !stored.Move().IsIdentity();
        std::size_t thumbnail = 0;
        if (options.KeepMetadata) {
            const int side = std::min(metadata.ThumbnailSide(), std::max(header.width, header.height));
            if (side > 0) thumbnail = ThumbnailBytes(side);
            if (TLosslessTurn::ThumbnailDecodes(header.width, header.height, side))
                thumbnail = SaturatingSum({thumbnail, DecodeBytes(header)});
        }
        const std::size_t need =
            SaturatingSum({coefficients, moves ? coefficients : 0, bytes.size(), thumbnail, plan.Bytes()});
        if (!gate.Enter(need)) return std::string("its coefficients do not fit into memory");
        const GatePass pass(gate, need);

        TLosslessTurn turn(bytes.data(), bytes.size(), stored.angle, stored.upright_first);
        std::vector<JpegMarker> segments;
        if (options.KeepMetadata) {
            metadata.GiveOrientation(stored.tag);
            segments = metadata.SegmentsFor(turn.Width(), turn.Height(),
                                             [&turn, quality](int side) { return turn.Thumbnail(side, quality); });
        }
        TTurnedPhoto turned;
        turned.Orientation = source_orientation;
        turned.Stored = stored;
        turned.Encoded = turn.Encode(segments);
        turned.Made = true;
        if (options.KeepMetadata) turned.LeftOutMetadata = metadata.LeftOut();
        turned.EndedEarly = turn.DataEndedEarly();
        return turned;
    } catch (const EJPEG& e) {
        // What libjpeg cannot read or write as coefficients the usual turn
        // may still decode; if not, it says so.
        if (e.code() == JERR_OUT_OF_MEMORY) return std::string("its coefficients do not fit into memory");
        return "libjpeg cannot turn its coding without decoding it (" + std::string(e.what()) + ")";
    }
}

// TurnPhoto once the source is read and its header passed: `bytes` are let
// go as soon as they are decoded.
TTurnedPhoto TurnBytes(std::vector<std::uint8_t>& bytes, const JpegHeader& header, int angle, int q,
                       const TTurnStyle& options, const TPartsPlan& plan, IMemoryGate& gate) {
    std::optional<std::string> reencoded;  // why a lossless turn was not made
    // An empty source gives an empty output, with nothing to turn.
    if (options.Lossless && !bytes.empty()) {
        auto lossless = TurnLosslessly(bytes, header, angle, q, options, plan, gate);
        if (auto* turned = std::get_if<TTurnedPhoto>(&lossless)) return std::move(*turned);
        reencoded = std::get<std::string>(std::move(lossless));
    }

    // Memory for the decode, the encoder's output and the new thumbnail.
    // The turned picture is made a band of rows at a time as the encoder
    // takes it, so it needs no bitmap of its own.
    const std::size_t decoded_bytes = BitmapBytes(header.width, header.height);
    // A free turn of a photo stood upright may make the picture upright first.
    const std::size_t upright = options.StandsUpright() && angle % 90 != 0 ? decoded_bytes : 0;
    const std::size_t thumbnail =
        options.KeepMetadata ? ThumbnailBytes(std::min(kLargestThumbnailSide, std::max(header.width, header.height)))
                             : 0;
    const std::size_t need = SaturatingSum({DecodeBytes(header), decoded_bytes / 2, upright, thumbnail, plan.Bytes()});
    if (!gate.Enter(need)) return Failed(TTurnFault::NoMemory, header);
    const GatePass pass(gate, need);

    DecodedJpeg decoded;
    try {
        // The orientation, if nothing else, is always read.
        decoded = DecodeJpeg(bytes.data(), bytes.size(), true);
    } catch (const EJPEG& e) {
        // libjpeg running out of memory is the estimate above falling short,
        // not a fault of the file.
        return Failed(e.code() == JERR_OUT_OF_MEMORY ? TTurnFault::NoMemory : TTurnFault::Unreadable, header);
    }
    bytes = {};
    TPhotoMetadata metadata(std::move(decoded.markers));
    plan.Apply(metadata);
    const int source_orientation = metadata.Orientation();
    const TStoredTurn stored = TStoredTurn::For(angle, source_orientation, options.StandsUpright());
    const TOrientedTurn turn(decoded.picture, stored.angle, stored.upright_first);
    std::vector<JpegMarker> segments;
    if (options.KeepMetadata) {
        metadata.GiveOrientation(stored.tag);
        segments =
            metadata.SegmentsFor(turn.Width(), turn.Height(), [&turn, q](int side) { return turn.Thumbnail(side, q); });
    }
    TTurnedPhoto turned;
    turned.Orientation = source_orientation;
    turned.Stored = stored;
    turned.Made = true;
    turned.Encoded = turn.Encode(q, segments);
    turned.Reencoded = std::move(reencoded);
    if (options.KeepMetadata) turned.LeftOutMetadata = metadata.LeftOut();
    turned.EndedEarly = decoded.data_ended_early;
    return turned;
}

// Whether a turn carries a phone photo's parts: a free angle has no exact
// map for its pictures, and a stripped output holds the primary alone.
bool CarriesParts(int angle, const TTurnStyle& style) { return angle % 90 == 0 && style.KeepMetadata; }

}  // namespace

std::vector<std::string> CarriedPartNames(const std::string& path, int angle, const TTurnStyle& style) {
    std::vector<std::string> names;
    if (!CarriesParts(angle, style)) return names;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const Exception&) {
        return names;
    }
    const TPhotoParts parts = ReadPhotoParts(bytes.data(), bytes.size());
    if (!parts.disagree.empty()) return names;
    for (const TSecondaryPicture& picture : parts.secondaries) names.push_back(PictureKindName(picture.kind));
    for (const TTrailingData& data : parts.trailing)
        if (data.kind == TTrailingData::TKind::Video) names.push_back("motion video");
    return names;
}

bool WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned) {
    if (!turned.Made) return false;
    ReplaceFile(destination, turned.Encoded.bytes.get(), turned.Encoded.size);
    return true;
}

TTurnedPhotoWrite WriteTurnedPhoto(const std::string& destination, const TTurnedPhoto& turned, TPhotoWrite how) {
    TTurnedPhotoWrite report;
    if (!turned.Made) return report;
    how.NewMode = turned.Read.Mode;
    report.NamesTurned = 1 + how.OtherNames.size();
    const TPhotoWritten written = WritePhotoFile(destination, turned.Encoded.bytes.get(), turned.Encoded.size, how);
    report.Left = written.Left;
    report.Names = written.Names;
    report.Trashed = written.Trashed;
    report.BackupError = written.BackupError;
    report.Written = written.Left == TLeftReason::None;
    return report;
}

TTurnedPhoto TurnPhoto(const std::string& source, const TTurnRequest& request, IMemoryGate& gate,
                       const std::optional<TNodeId>& folder) {
    std::vector<std::uint8_t> bytes;
    JpegHeader header;
    TFileIdentity read;
    std::string source_sha256;
    try {
        TReadPhoto photo = ReadPhotoFile(source, folder);
        if (photo.Left != TLeftReason::None) {
            TTurnedPhoto left;
            left.Left = photo.Left;
            return left;
        }
        bytes = std::move(photo.Bytes);
        read = photo.Read;
        source_sha256 = Sha256Hex(bytes.data(), bytes.size());
        if (!bytes.empty()) header = ReadJpegHeader(bytes.data(), bytes.size());
    } catch (const EFOpenError&) {
        return Failed(TTurnFault::Unreadable, {});
    } catch (const EJPEG&) {
        return Failed(TTurnFault::NotJpeg, {});
    }
    if (!IsJpegPath(source)) throw EInvalidGraphic(ExtractFileExt(source));

    // Before the memory: a file that could never hold its picture is refused
    // the same way on every machine.
    if (header.data_too_short) return Failed(TTurnFault::TooShort, header);
    TPhotoParts parts = ReadPhotoParts(bytes.data(), bytes.size());
    const auto disagree = [&header](std::string reason) {
        TTurnedPhoto left = Failed(TTurnFault::PartsDisagree, header);
        left.Disagreement = std::move(reason);
        return left;
    };
    if (!parts.disagree.empty()) return disagree(std::move(parts.disagree));
    // Fill a camera leaves after the picture (every byte zero, or every byte
    // 0xFF) carries nothing: leaving it out is not worth a note.
    std::erase_if(parts.trailing, [&bytes](const TTrailingData& t) {
        if (t.kind != TTrailingData::TKind::Unknown || t.bytes.end() > bytes.size()) return false;
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(t.bytes.offset);
        const auto last = first + static_cast<std::ptrdiff_t>(t.bytes.length);
        return std::all_of(first, last, [](std::uint8_t b) { return b == 0x00; }) ||
               std::all_of(first, last, [](std::uint8_t b) { return b == 0xFF; });
    });
    // The quality setting is one byte wide; 0 acts as 1 in the encoder.
    const TTurnStyle& style = request.Style;
    const int q = style.Compress ? static_cast<std::uint8_t>(style.Quality) : kDefaultQuality;
    // The memory asked for is an estimate; where the process runs out all
    // the same, this photo is the one that does not fit, not the run.
    try {
        // Data of unknown kind is never carried: it is not turned, and may
        // hold what the user meant to crop away.
        std::vector<TTrailingData> unknown;
        std::copy_if(parts.trailing.begin(), parts.trailing.end(), std::back_inserter(unknown),
                     [](const TTrailingData& t) { return t.kind == TTrailingData::TKind::Unknown; });
        std::optional<TCarriedParts> carried;
        const bool something_to_carry = !parts.secondaries.empty() || unknown.size() < parts.trailing.size();
        if (something_to_carry && CarriesParts(request.Angle, style)) {
            // The other pictures are moved as the primary's pixels are.
            int orientation = 1;
            try {
                orientation = TPhotoMetadata(ReadJpegMarkers(bytes.data(), bytes.size())).Orientation();
            } catch (const Exception&) {}
            const TStoredTurn stored = TStoredTurn::For(request.Angle, orientation, style.StandsUpright());
            auto turned = TurnParts(bytes, parts, stored, request.Angle, style.Lossless, gate);
            if (auto* fault = std::get_if<TPartFault>(&turned))
                return fault->fault == TTurnFault::PartsDisagree ? disagree(std::move(fault->reason))
                                                                 : Failed(fault->fault, header);
            carried = std::get<TCarriedParts>(std::move(turned));
        }
        const TPartsPlan plan{carried ? &*carried : nullptr};
        TTurnedPhoto turned = TurnBytes(bytes, header, request.Angle, q, style, plan, gate);
        if (turned.Made && !parts.unwalked.empty()) return disagree(std::move(parts.unwalked));
        turned.Read = read;
        turned.SourceSha256 = std::move(source_sha256);
        if (turned.Made && carried) {
            if (std::optional<std::string> fault = AppendParts(turned.Encoded, *carried, parts.mpf))
                return disagree(std::move(*fault));
            turned.LeftOutData = std::move(unknown);
        } else if (turned.Made) {
            turned.LeftOutPictures = std::move(parts.secondaries);
            turned.LeftOutData = std::move(parts.trailing);
        }
        return turned;
    } catch (const std::bad_alloc&) {
    } catch (const EJPEG& e) {
        if (e.code() != JERR_OUT_OF_MEMORY) throw;
    }
    return Failed(TTurnFault::NoMemory, header);
}

}  // namespace tolvenor
