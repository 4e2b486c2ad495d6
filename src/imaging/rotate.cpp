// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/rotate.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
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
#include "imaging/orientation.h"
#include "imaging/photo_parts.h"
#include "imaging/rotation.h"

namespace tolvenor {

namespace {

constexpr int kDefaultQuality = 90;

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
                                                       int angle, int quality, const TTurnStyle& options, bool alone,
                                                       IMemoryGate& gate) {
    if (angle % 90 != 0) return *LosslessRefusal(header, angle, 1);
    try {
        std::optional<TPhotoMetadata> metadata;
        if (options.KeepMetadata || options.AutoOrient) metadata.emplace(ReadJpegMarkers(bytes.data(), bytes.size()));
        if (metadata && alone) metadata->ForgetParts();
        const int orientation = options.AutoOrient ? metadata->Orientation() : 1;
        if (std::optional<std::string> refusal = LosslessRefusal(header, angle, orientation)) return *refusal;
        // The source's coefficients, the moved ones (a move leaves none in
        // place), the output about the source's size and the source itself;
        // and the thumbnail, which a small picture is decoded whole for.
        const std::size_t coefficients = header.coefficient_blocks * sizeof(JBLOCK);
        const bool moves = !LosslessMove(angle, orientation).IsIdentity();
        std::size_t thumbnail = 0;
        if (options.KeepMetadata) {
            const int side = std::min(metadata->ThumbnailSide(), std::max(header.width, header.height));
            if (side > 0) thumbnail = ThumbnailBytes(side);
            if (TLosslessTurn::ThumbnailDecodes(header.width, header.height, side))
                thumbnail = SaturatingSum({thumbnail, DecodeBytes(header)});
        }
        const std::size_t need = SaturatingSum({coefficients, moves ? coefficients : 0, bytes.size(), thumbnail});
        if (!gate.Enter(need)) return std::string("its coefficients do not fit into memory");
        const GatePass pass(gate, need);

        TLosslessTurn turn(bytes.data(), bytes.size(), angle, orientation);
        std::vector<JpegMarker> segments;
        if (options.KeepMetadata)
            segments = metadata->SegmentsFor(turn.Width(), turn.Height(),
                                             [&turn, quality](int side) { return turn.Thumbnail(side, quality); });
        TTurnedPhoto turned;
        turned.Encoded = turn.Encode(segments);
        turned.Made = true;
        if (options.KeepMetadata) turned.LeftOutMetadata = metadata->LeftOut();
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
// go as soon as they are decoded. `alone`: the output is to be the primary
// picture alone, though the source holds more.
TTurnedPhoto TurnBytes(std::vector<std::uint8_t>& bytes, const JpegHeader& header, int angle, int q,
                       const TTurnStyle& options, bool alone, IMemoryGate& gate) {
    std::optional<std::string> reencoded;  // why a lossless turn was not made
    // An empty source gives an empty output, with nothing to turn.
    if (options.Lossless && !bytes.empty()) {
        auto lossless = TurnLosslessly(bytes, header, angle, q, options, alone, gate);
        if (auto* turned = std::get_if<TTurnedPhoto>(&lossless)) return std::move(*turned);
        reencoded = std::get<std::string>(std::move(lossless));
    }

    // Memory for the decode, the encoder's output and the new thumbnail.
    // The turned picture is made a band of rows at a time as the encoder
    // takes it, so it needs no bitmap of its own.
    const std::size_t decoded_bytes = BitmapBytes(header.width, header.height);
    // An auto-oriented free turn also makes the picture upright first.
    const std::size_t upright = options.AutoOrient && angle % 90 != 0 ? decoded_bytes : 0;
    const std::size_t thumbnail =
        options.KeepMetadata ? ThumbnailBytes(std::min(kLargestThumbnailSide, std::max(header.width, header.height)))
                             : 0;
    const std::size_t need = SaturatingSum({DecodeBytes(header), decoded_bytes / 2, upright, thumbnail});
    if (!gate.Enter(need)) return Failed(TTurnFault::NoMemory, header);
    const GatePass pass(gate, need);

    const bool read_metadata = options.KeepMetadata || options.AutoOrient;
    DecodedJpeg decoded;
    try {
        decoded = DecodeJpeg(bytes.data(), bytes.size(), read_metadata);
    } catch (const EJPEG& e) {
        // libjpeg running out of memory is the estimate above falling short,
        // not a fault of the file.
        return Failed(e.code() == JERR_OUT_OF_MEMORY ? TTurnFault::NoMemory : TTurnFault::Unreadable, header);
    }
    bytes = {};
    std::optional<TPhotoMetadata> metadata;
    if (read_metadata) metadata.emplace(std::move(decoded.markers));
    if (metadata && alone) metadata->ForgetParts();
    const TOrientedTurn turn(decoded.picture, angle, options.AutoOrient ? metadata->Orientation() : 1);
    std::vector<JpegMarker> segments;
    if (options.KeepMetadata)
        segments = metadata->SegmentsFor(turn.Width(), turn.Height(),
                                         [&turn, q](int side) { return turn.Thumbnail(side, q); });
    TTurnedPhoto turned;
    turned.Made = true;
    turned.Encoded = turn.Encode(q, segments);
    turned.Reencoded = std::move(reencoded);
    if (options.KeepMetadata) turned.LeftOutMetadata = metadata->LeftOut();
    turned.EndedEarly = decoded.data_ended_early;
    return turned;
}

}  // namespace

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
        return Failed(TTurnFault::Unreadable, {});
    }
    if (!IsJpegPath(source)) throw EInvalidGraphic(ExtractFileExt(source));

    // Before the memory: a file that could never hold its picture is refused
    // the same way on every machine.
    if (header.data_too_short) return Failed(TTurnFault::TooShort, header);
    // The secondary pictures and what follows them are not carried yet: the
    // output is the primary alone, and says nothing of them.
    TPhotoParts parts = ReadPhotoParts(bytes.data(), bytes.size());
    if (!parts.disagree.empty()) {
        TTurnedPhoto left = Failed(TTurnFault::PartsDisagree, header);
        left.Disagreement = std::move(parts.disagree);
        return left;
    }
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
    // The orientation the turn follows, for the run's journal.
    int orientation = 1;
    if (style.AutoOrient) {
        try {
            orientation = TPhotoMetadata(ReadJpegMarkers(bytes.data(), bytes.size())).Orientation();
        } catch (const Exception&) {}
    }
    // The memory asked for is an estimate; where the process runs out all
    // the same, this photo is the one that does not fit, not the run.
    try {
        TTurnedPhoto turned = TurnBytes(bytes, header, request.Angle, q, style, parts.HasParts(), gate);
        turned.Read = read;
        turned.SourceSha256 = std::move(source_sha256);
        turned.Orientation = orientation;
        if (turned.Made) {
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
