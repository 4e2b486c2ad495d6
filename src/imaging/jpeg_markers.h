// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The header segments the codec keeps on a decode and writes on an encode.
// The C-style half runs inside the codec's setjmp-guarded functions, so it
// holds nothing with a destructor and allocates with malloc; the C++ half
// turns what it gathered into plain containers once libjpeg is done.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/jpeg_types.h"

namespace tolvenor::jpeg_markers {

// What a decode gathered: one record per saved segment (its marker code in
// one byte, its payload length in four big-endian bytes, the payload), and
// the ICC profile put together from its chunks. Both malloc-allocated.
struct Saved {
    unsigned char* records;
    std::size_t records_size;
    JOCTET* icc;
    unsigned int icc_size;
};

// Before jpeg_read_header: keep APP1 (EXIF, XMP), APP2 (ICC chunks and the
// rest), APP13 and COM segments whole.
void Keep(j_decompress_ptr cinfo);
// After jpeg_read_header: copies what was kept into `saved`. -1 when memory
// ran out; what was taken stays in `saved` for the caller's cleanup.
int Take(j_decompress_ptr cinfo, Saved* saved);
void Release(Saved* saved);
// The C++ copy of what was taken; releases `saved` either way.
JpegMarkers Collect(Saved* saved);

// One segment to write; code JpegMarker::kIccProfile carries a whole profile.
struct Out {
    int code;
    const JOCTET* data;
    unsigned int size;
};
// What to write for `segments`, pointing into them.
std::vector<Out> SegmentsOut(const std::vector<JpegMarker>& segments);
// After jpeg_start_compress (or jpeg_write_coefficients) and before the
// first row.
void Write(j_compress_ptr cinfo, const Out* segments, std::size_t count);
// What Write adds to the output, markers and lengths included.
std::size_t WrittenBytes(const Out* segments, std::size_t count);

}  // namespace tolvenor::jpeg_markers
