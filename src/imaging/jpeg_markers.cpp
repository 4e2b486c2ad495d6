// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/jpeg_markers.h"

#include <cstdlib>
#include <cstring>

namespace tolvenor::jpeg_markers {

// Carries header segments through libjpeg in both directions. On a decode, Keep must run before
// the header is read, Take then packs libjpeg's saved list into one malloc block plus a
// reassembled profile, and Collect copies both into vectors and frees them. On an encode,
// SegmentsOut makes plain pointer views, WrittenBytes sizes the output from them and Write emits
// them in order.
void Keep(j_decompress_ptr cinfo) {
    for (int code : {JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13, JPEG_COM}) jpeg_save_markers(cinfo, code, 0xFFFF);
}

int Take(j_decompress_ptr cinfo, Saved* saved) {
    std::size_t total = 0;
    // Each record costs 5 bytes of head and its payload, so a 300-byte segment takes 305 bytes,
    // with its length stored as 0, 0, 1, 44. Collect reads the same layout back.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) total += 5 + m->data_length;
    if (total > 0) {
        saved->records = static_cast<unsigned char*>(std::malloc(total));
        if (!saved->records) return -1;
        unsigned char* p = saved->records;
        for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
            const unsigned int n = m->data_length;
            p[0] = static_cast<unsigned char>(m->marker);
            p[1] = static_cast<unsigned char>(n >> 24);
            p[2] = static_cast<unsigned char>(n >> 16);
            p[3] = static_cast<unsigned char>(n >> 8);
            p[4] = static_cast<unsigned char>(n);
            if (n) std::memcpy(p + 5, m->data, n);
            p += 5 + n;
        }
        saved->records_size = total;
    }
    // A profile with a chunk missing or doubled is refused here with a
    // warning only; the caller sees chunks but no profile.
    if (!jpeg_read_icc_profile(cinfo, &saved->icc, &saved->icc_size)) {
        saved->icc = nullptr;
        saved->icc_size = 0;
    }
    return 0;
}

// Nulling both pointers makes a second call harmless, which matters because the session's End
// calls this again after Collect has.
void Release(Saved* saved) {
    std::free(saved->records);
    saved->records = nullptr;
    std::free(saved->icc);
    saved->icc = nullptr;
}

JpegMarkers Collect(Saved* saved_) {
    // Frees the C memory even when a vector below throws, and only after the result has been
    // filled.
    struct Releaser {
        Saved* s;
        ~Releaser() { Release(s); }
    } releaser{saved_};
    const Saved& saved = *saved_;
    JpegMarkers out;
    const unsigned char* p = saved.records;
    const unsigned char* const end = p + saved.records_size;
    while (p && p + 5 <= end) {
        const std::size_t n = (std::size_t(p[1]) << 24) | (std::size_t(p[2]) << 16) | (std::size_t(p[3]) << 8) | p[4];
        out.segments.push_back({p[0], std::vector<std::uint8_t>(p + 5, p + 5 + n)});
        p += 5 + n;
    }
    if (saved.icc) out.icc_profile.assign(saved.icc, saved.icc + saved.icc_size);
    return out;
}

std::vector<Out> SegmentsOut(const std::vector<JpegMarker>& segments) {
    std::vector<Out> out;
    for (const JpegMarker& m : segments)
        out.push_back({m.code, m.payload.data(), static_cast<unsigned int>(m.payload.size())});
    return out;
}

void Write(j_compress_ptr cinfo, const Out* segments, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Out& s = segments[i];
        // The profile code, 0x1E2, does not fit in a byte, so it cannot be mistaken for a real
        // APP2 marker, 0xE2.
        if (s.code == JpegMarker::kIccProfile)
            jpeg_write_icc_profile(cinfo, s.data, s.size);
        else
            jpeg_write_marker(cinfo, s.code, s.data, s.size);
    }
}

std::size_t WrittenBytes(const Out* segments, std::size_t count) {
    // A profile goes in chunks of at most 65519 bytes, each with a marker,
    // a length and a 14-byte chunk header.
    constexpr std::size_t kChunk = 65519, kChunkHead = 4 + 14;
    // A 100000-byte profile counts 100000 / 65519 + 1 = 2 chunks, so 100036 bytes; other segments
    // add 4 each.
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += segments[i].size +
                 (segments[i].code == JpegMarker::kIccProfile ? (segments[i].size / kChunk + 1) * kChunkHead : 4);
    return total;
}

}  // namespace tolvenor::jpeg_markers
