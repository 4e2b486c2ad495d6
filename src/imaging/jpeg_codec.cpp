// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "base/errors.h"
#include "imaging/band.h"
#include "imaging/jpeg_destination.h"
#include "imaging/jpeg_errors.h"
#include "imaging/jpeg_markers.h"

namespace tolvenor {

namespace {

using jpeg_errors::ErrorManager;

// Whether the data after the first scan header (everything to the end of
// the file) is too short for the picture the frame claims, so that decoding
// would only make up pixels, possibly gigabytes of them from a few hundred
// bytes. Every block of every component is coded at least once, in its
// first DC scan. A Huffman code is at least one bit long, so a whole file
// has at least a bit a block; blocks are counted as a scan of the component
// alone has them, the fewest any layout has. A cut photo is still turned
// with the rest filled in, so only an eighth of that minimum is asked for:
// a byte for 64 blocks, 4.4 KB for a 12-megapixel photo with the usual
// halved colour (which holds megabytes), nearly a megabyte or more for a
// frame of 60000 x 60000 pixels.
// The arithmetic coder spends far less than a bit on a block it predicts
// well: a flat 8000 x 8000 picture takes some ten bytes. Its interval stays
// below 0x10000 and the least probability it gives the unlikely outcome is
// 1 in that, so each decision costs at least log2(65536 / 65535), 1/45000
// of a bit, and each block takes at least one (is its DC difference zero).
// An eighth of that is a byte for 2.9 million blocks; a byte for 2^22
// blocks asks a little less.
bool DataTooShort(j_decompress_ptr cinfo) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        blocks += std::uint64_t{comp.width_in_blocks} * comp.height_in_blocks;
    }
    const int blocks_a_byte_log2 = cinfo->arith_code ? 22 : 6;
    return cinfo->src->bytes_in_buffer < (blocks >> blocks_a_byte_log2);
}

// ---------------------------------------------------------------------------
// The functions below call setjmp. They hold no object with a destructor, so
// a longjmp out of libjpeg skips nothing; each frees what it took on one
// path and reports the error code to its C++ caller.

struct HeaderJob {
    const std::uint8_t* data;
    std::size_t size;
    JpegHeader header;
    int error_code;
    jpeg_markers::Saved* saved;  // segments kept when set
};

int ReadHeaderC(HeaderJob* job) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    jpeg_errors::Install(&err);
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        job->error_code = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        if (job->saved) jpeg_markers::Release(job->saved);
        return -1;
    }
    jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    if (job->saved) jpeg_markers::Keep(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    if (job->saved && jpeg_markers::Take(&cinfo, job->saved) != 0) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 3);
    job->header.width = static_cast<int>(cinfo.image_width);
    job->header.height = static_cast<int>(cinfo.image_height);
    job->header.gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    job->header.progressive = jpeg_has_multiple_scans(&cinfo);
    job->header.data_too_short = DataTooShort(&cinfo);
    // A single component is coded a block at a time whatever sampling
    // factors it claims.
    const bool single = cinfo.num_components == 1;
    job->header.block_width = (single ? 1 : cinfo.max_h_samp_factor) * DCTSIZE;
    job->header.block_height = (single ? 1 : cinfo.max_v_samp_factor) * DCTSIZE;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const auto round_up = [](JDIMENSION n, int step) { return std::uint64_t{(n + step - 1) / step * step}; };
        job->header.coefficient_blocks +=
            round_up(comp.width_in_blocks, comp.h_samp_factor) * round_up(comp.height_in_blocks, comp.v_samp_factor);
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

struct DecodeJob {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t* pixels;   // from AllocatePixels, BGR rows; owned by the caller on success
    std::uint8_t* scratch;  // four-component rows, freed here
    int width;
    int height;
    bool data_ended_early;
    int error_code;
    jpeg_markers::Saved* saved;  // segments kept when set
};

// Gray palette indices sit in the first third of the row; spreading them
// from the right end never overwrites an index not yet read.
void ExpandGrayRow(std::uint8_t* row, int width, const JSAMPLE* map) {
    for (int x = width - 1; x >= 0; --x) {
        const std::uint8_t v = map[row[x]];
        row[3 * x] = v;
        row[3 * x + 1] = v;
        row[3 * x + 2] = v;
    }
}

int DecodeC(DecodeJob* job) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    jpeg_errors::Install(&err);
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        job->error_code = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        FreePixels(job->pixels);
        job->pixels = nullptr;
        std::free(job->scratch);
        job->scratch = nullptr;
        if (job->saved) jpeg_markers::Release(job->saved);
        return -1;
    }
    jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    if (job->saved) jpeg_markers::Keep(&cinfo);
    jpeg_read_header(&cinfo, TRUE);
    if (job->saved && jpeg_markers::Take(&cinfo, job->saved) != 0) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 3);

    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.do_block_smoothing = TRUE;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.two_pass_quantize = TRUE;
    cinfo.buffered_image = FALSE;

    const bool gray = cinfo.out_color_space == JCS_GRAYSCALE;
    const bool four = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (gray) {
        // The settings the program has always decoded gray files with, kept
        // because users' outputs depend on them. The two-pass request above
        // does nothing here: libjpeg's two-pass quantiser works on three
        // components only, so gray output falls back to its one-pass
        // quantiser, 236 evenly spaced gray levels with Floyd-Steinberg
        // dithering, expanded to three equal components below.
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = 236;
    } else if (four) {
        cinfo.out_color_space = JCS_CMYK;
    } else {
        cinfo.out_color_space = JCS_EXT_BGR;
    }

    jpeg_start_decompress(&cinfo);
    job->width = static_cast<int>(cinfo.output_width);
    job->height = static_cast<int>(cinfo.output_height);
    const std::size_t row_bytes = static_cast<std::size_t>(job->width) * 3;
    job->pixels = AllocatePixels(row_bytes * static_cast<std::size_t>(job->height));
    if (!job->pixels) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    if (four) {
        job->scratch = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(job->width) * 4));
        if (!job->scratch) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 1);
    }

    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t* row = job->pixels + row_bytes * cinfo.output_scanline;
        JSAMPROW target = four ? job->scratch : row;
        jpeg_read_scanlines(&cinfo, &target, 1);
        if (gray)
            ExpandGrayRow(row, job->width, cinfo.colormap[0]);
        else if (four)
            CmykRowToBgr(job->scratch, row, job->width, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    job->data_ended_early = err.data_ended_early;
    jpeg_destroy_decompress(&cinfo);
    std::free(job->scratch);
    job->scratch = nullptr;
    return 0;
}

struct EncodeJob {
    const TBitmap* bitmap;     // either the bitmap's own rows
    const IRowSource* source;  // or rows made into `band`
    std::uint8_t* band;        // malloc-allocated, freed here
    int width, height;
    int quality;
    jpeg_destination::Buffer output;
    int error_code;
    const jpeg_markers::Out* segments;  // written after the JFIF segment
    std::size_t segment_count;
};

int EncodeC(EncodeJob* job) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    jpeg_errors::Install(&err);
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        job->error_code = err.pub.msg_code;
        jpeg_destroy_compress(&cinfo);
        jpeg_destination::Release(&job->output);
        std::free(job->band);
        job->band = nullptr;
        return -1;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(job->width) * 3;
    if (job->source) {
        job->band = static_cast<std::uint8_t*>(std::malloc(row_bytes * kBandRows));
        if (!job->band) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 2);
    }
    // Start the output big enough for a photograph at high quality, so the
    // destination rarely has to grow and copy.
    jpeg_destination::Start(&cinfo, &job->output,
                            row_bytes * static_cast<std::size_t>(job->height) / 4 + 4096 +
                                jpeg_markers::WrittenBytes(job->segments, job->segment_count));

    cinfo.image_width = static_cast<JDIMENSION>(job->width);
    cinfo.image_height = static_cast<JDIMENSION>(job->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_markers::Write(&cinfo, job->segments, job->segment_count);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[kBandRows];
        const int first = static_cast<int>(cinfo.next_scanline);
        const int n = std::min(kBandRows, job->height - first);
        for (int k = 0; k < n; ++k)
            rows[k] = job->source ? job->band + row_bytes * k : const_cast<JSAMPROW>(job->bitmap->ScanLine(first + k));
        if (job->source) job->source->Fill(first, n, rows);
        jpeg_write_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    jpeg_destination::Finish(&job->output);
    std::free(job->band);
    job->band = nullptr;
    return 0;
}

inline std::uint8_t MulDiv255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

}  // namespace

void CmykRowToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = MulDiv255(y, k);
        bgr[1] = MulDiv255(m, k);
        bgr[2] = MulDiv255(c, k);
    }
}

void EncodedJpeg::Free::operator()(unsigned char* p) const { std::free(p); }

JpegHeader ReadJpegHeader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    HeaderJob job{data, size, {}, 0, nullptr};
    if (ReadHeaderC(&job) != 0) throw EJPEG(job.error_code);
    return job.header;
}

TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size, bool* data_ended_early) {
    if (data_ended_early) *data_ended_early = false;
    if (size == 0) return {};
    DecodeJob job{data, size, nullptr, nullptr, 0, 0, false, 0, nullptr};
    if (DecodeC(&job) != 0) throw EJPEG(job.error_code);
    if (data_ended_early) *data_ended_early = job.data_ended_early;
    return TBitmap::Adopt(job.pixels, job.width, job.height);
}

JpegMarkers ReadJpegMarkers(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    jpeg_markers::Saved saved{};
    HeaderJob job{data, size, {}, 0, &saved};
    if (ReadHeaderC(&job) != 0) throw EJPEG(job.error_code);
    return jpeg_markers::Collect(&saved);
}

TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size, JpegMarkers& markers, bool* data_ended_early) {
    markers = {};
    if (data_ended_early) *data_ended_early = false;
    if (size == 0) return {};
    jpeg_markers::Saved saved{};
    DecodeJob job{data, size, nullptr, nullptr, 0, 0, false, 0, &saved};
    if (DecodeC(&job) != 0) throw EJPEG(job.error_code);
    if (data_ended_early) *data_ended_early = job.data_ended_early;
    TBitmap picture = TBitmap::Adopt(job.pixels, job.width, job.height);
    markers = jpeg_markers::Collect(&saved);
    return picture;
}

namespace {
EncodedJpeg Encode(EncodeJob job) {
    EncodedJpeg result;
    if (job.width <= 0 || job.height <= 0) return result;
    if (EncodeC(&job) != 0) throw EJPEG(job.error_code);
    result.bytes.reset(job.output.out);
    result.size = job.output.size;
    return result;
}
}  // namespace

EncodedJpeg EncodeJpeg(const TBitmap& bitmap, int quality) {
    return Encode(
        {&bitmap, nullptr, nullptr, bitmap.Width(), bitmap.Height(), quality, {}, 0, nullptr, 0});
}

EncodedJpeg EncodeJpeg(const IRowSource& rows, int quality) {
    return Encode({nullptr, &rows, nullptr, rows.Width(), rows.Height(), quality, {}, 0, nullptr, 0});
}

EncodedJpeg EncodeJpeg(const TBitmap& bitmap, int quality, const std::vector<JpegMarker>& segments) {
    const auto out = jpeg_markers::SegmentsOut(segments);
    return Encode({&bitmap, nullptr, nullptr, bitmap.Width(), bitmap.Height(), quality, {}, 0, out.data(), out.size()});
}

EncodedJpeg EncodeJpeg(const IRowSource& rows, int quality, const std::vector<JpegMarker>& segments) {
    const auto out = jpeg_markers::SegmentsOut(segments);
    return Encode({nullptr, &rows, nullptr, rows.Width(), rows.Height(), quality, {}, 0, out.data(), out.size()});
}

}  // namespace tolvenor
