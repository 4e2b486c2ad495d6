// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/jpeg_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "base/errors.h"
#include "imaging/band.h"
#include "imaging/jpeg_markers.h"
#include "imaging/jpeg_read.h"
#include "imaging/jpeg_session.h"

namespace tolvenor {

namespace {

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
// The steps below run under a session's setjmp (jpeg_session.h): they hold
// no object with a destructor, and take memory through the session.

using State = TJpegSession::State;

JpegHeader HeaderOf(j_decompress_ptr cinfo) {
    JpegHeader header;
    header.width = static_cast<int>(cinfo->image_width);
    header.height = static_cast<int>(cinfo->image_height);
    header.gray = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    header.progressive = jpeg_has_multiple_scans(cinfo);
    header.data_too_short = DataTooShort(cinfo);
    header.components = cinfo->num_components;
    for (int c = 0; c < std::min(cinfo->num_components, 4); ++c) {
        header.sampling[c][0] = cinfo->comp_info[c].h_samp_factor;
        header.sampling[c][1] = cinfo->comp_info[c].v_samp_factor;
        const int table = cinfo->comp_info[c].quant_tbl_no;
        if (table >= 0 && table < NUM_QUANT_TBLS && cinfo->quant_tbl_ptrs[table]) {
            header.has_quant[c] = true;
            std::copy_n(cinfo->quant_tbl_ptrs[table]->quantval, DCTSIZE2, header.quant[c]);
        }
    }
    // A single component is coded a block at a time whatever sampling
    // factors it claims.
    const bool single = cinfo->num_components == 1;
    header.block_width = (single ? 1 : cinfo->max_h_samp_factor) * DCTSIZE;
    header.block_height = (single ? 1 : cinfo->max_v_samp_factor) * DCTSIZE;
    for (int c = 0; c < cinfo->num_components; ++c) {
        const jpeg_component_info& comp = cinfo->comp_info[c];
        const auto round_up = [](JDIMENSION n, int step) { return std::uint64_t{(n + step - 1) / step * step}; };
        header.coefficient_blocks +=
            round_up(comp.width_in_blocks, comp.h_samp_factor) * round_up(comp.height_in_blocks, comp.v_samp_factor);
    }
    return header;
}

struct HeaderJob {
    const std::uint8_t* data;
    std::size_t size;
    bool keep_markers;
    JpegHeader header;
};

void ReadHeaderStep(State& s, HeaderJob& job) {
    jpeg_session::ReadHeader(s, job.data, job.size, job.keep_markers);
    job.header = HeaderOf(&s.decompress);
}

struct DecodeJob {
    const std::uint8_t* data;
    std::size_t size;
    bool keep_markers;
    bool gray_levels;
    int width;
    int height;
    // A preview's decode: at 1/denominator of each side, with the fast
    // integer inverse DCT and plain upsampling.
    int preview_denominator = 0;
    // The session read the header already (TJpegRead).
    bool header_read = false;
};

// Gray palette indices sit in the first third of the row; spreading them
// from the right end never overwrites an index not yet read.
void ExpandGrayRow(std::uint8_t* row, int width, const JSAMPLE* map) {
    for (int x = width - 1; x >= 0; --x) {
        const std::uint8_t v = map ? map[row[x]] : row[x];
        row[3 * x] = v;
        row[3 * x + 1] = v;
        row[3 * x + 2] = v;
    }
}

void DecodeStep(State& s, DecodeJob& job) {
    if (!job.header_read) jpeg_session::ReadHeader(s, job.data, job.size, job.keep_markers);
    const j_decompress_ptr cinfo = &s.decompress;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    cinfo->do_block_smoothing = TRUE;
    cinfo->dct_method = JDCT_FLOAT;
    cinfo->do_fancy_upsampling = TRUE;
    cinfo->dither_mode = JDITHER_FS;
    cinfo->two_pass_quantize = TRUE;
    cinfo->buffered_image = FALSE;
    if (job.preview_denominator > 0) {
        cinfo->scale_denom = static_cast<unsigned>(job.preview_denominator);
        cinfo->dct_method = JDCT_IFAST;
        cinfo->do_fancy_upsampling = FALSE;
        cinfo->do_block_smoothing = FALSE;
    }

    const bool gray = cinfo->out_color_space == JCS_GRAYSCALE;
    const bool four = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    if (gray && job.gray_levels) {
        // Expanded below as they are.
    } else if (gray) {
        // The settings the program has always decoded gray files with, kept
        // because users' outputs depend on them. The two-pass request above
        // does nothing here: libjpeg's two-pass quantiser works on three
        // components only, so gray output falls back to its one-pass
        // quantiser, 236 evenly spaced gray levels with Floyd-Steinberg
        // dithering, expanded to three equal components below.
        cinfo->quantize_colors = TRUE;
        cinfo->desired_number_of_colors = 236;
    } else if (four) {
        cinfo->out_color_space = JCS_CMYK;
    } else {
        cinfo->out_color_space = JCS_EXT_BGR;
    }

    jpeg_start_decompress(cinfo);
    job.width = static_cast<int>(cinfo->output_width);
    job.height = static_cast<int>(cinfo->output_height);
    const std::size_t row_bytes = static_cast<std::size_t>(job.width) * 3;
    std::uint8_t* const pixels = jpeg_session::AllocatePicture(s, row_bytes * static_cast<std::size_t>(job.height));
    std::uint8_t* const scratch =
        four ? static_cast<std::uint8_t*>(jpeg_session::Allocate(s, static_cast<std::size_t>(job.width) * 4)) : nullptr;
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* row = pixels + row_bytes * cinfo->output_scanline;
        JSAMPROW target = four ? scratch : row;
        jpeg_read_scanlines(cinfo, &target, 1);
        if (gray)
            ExpandGrayRow(row, job.width, job.gray_levels ? nullptr : cinfo->colormap[0]);
        else if (four)
            CmykRowToBgr(scratch, row, job.width, cinfo->saw_Adobe_marker);
    }
    jpeg_finish_decompress(cinfo);
}

struct EncodeJob {
    const IRowSource* source;
    int quality;
    const JpegHeader* layout;  // none for the program's own three components
    bool transposed;
    bool own_tables;  // the layout's quantisation tables instead of `quality`
    const jpeg_markers::Out* segments;  // written after the JFIF segment
    std::size_t segment_count;
};

void EncodeStep(State& s, EncodeJob& job) {
    const j_compress_ptr cinfo = &s.compress;
    const int width = job.source->Width(), height = job.source->Height();
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    // Rows the source holds are read where they are; others are made a band
    // at a time.
    const bool held = job.source->HeldRow(0) != nullptr;
    std::uint8_t* const band =
        held ? nullptr : static_cast<std::uint8_t*>(jpeg_session::Allocate(s, row_bytes * kBandRows));
    // Start the output big enough for a photograph at high quality, so the
    // destination rarely has to grow and copy.
    jpeg_session::StartOutput(s, row_bytes * static_cast<std::size_t>(height) / 4 + 4096 +
                                     jpeg_markers::WrittenBytes(job.segments, job.segment_count));

    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job.quality, TRUE);
    cinfo->dct_method = JDCT_FLOAT;
    if (const JpegHeader* layout = job.layout) {
        if (layout->components == 1) {
            // Equal bytes convert to exactly their level.
            jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
        } else if (layout->components == 3) {
            for (int c = 0; c < 3; ++c) {
                const int h = layout->sampling[c][0], v = layout->sampling[c][1];
                cinfo->comp_info[c].h_samp_factor = job.transposed ? v : h;
                cinfo->comp_info[c].v_samp_factor = job.transposed ? h : v;
            }
        }
        if (job.own_tables) {
            // Each component its own slot, holding its table as it is.
            for (int c = 0; c < cinfo->num_components && c < NUM_QUANT_TBLS; ++c) {
                unsigned int table[DCTSIZE2];
                std::copy_n(layout->quant[c], DCTSIZE2, table);
                jpeg_add_quant_table(cinfo, c, table, 100, FALSE);
                cinfo->comp_info[c].quant_tbl_no = c;
            }
        }
    }
    jpeg_start_compress(cinfo, TRUE);
    jpeg_markers::Write(cinfo, job.segments, job.segment_count);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW rows[kBandRows];
        const int first = static_cast<int>(cinfo->next_scanline);
        const int n = std::min(kBandRows, height - first);
        for (int k = 0; k < n; ++k)
            rows[k] = held ? const_cast<JSAMPROW>(job.source->HeldRow(first + k)) : band + row_bytes * k;
        if (!held) job.source->Fill(first, n, rows);
        jpeg_write_scanlines(cinfo, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(cinfo);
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
    TJpegSession session(TJpegSession::Kind::Decompress);
    HeaderJob job{data, size, false, {}};
    session.Run<ReadHeaderStep>(job);
    return job.header;
}

JpegMarkers ReadJpegMarkers(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    TJpegSession session(TJpegSession::Kind::Decompress);
    HeaderJob job{data, size, true, {}};
    session.Run<ReadHeaderStep>(job);
    return session.TakeMarkers();
}

TJpegRead::TJpegRead(const std::uint8_t* data, std::size_t size, bool keep_markers) : data_(data), size_(size) {
    if (size == 0) return;
    session_ = std::make_unique<TJpegSession>(TJpegSession::Kind::Decompress);
    HeaderJob job{data, size, keep_markers, {}};
    session_->Run<ReadHeaderStep>(job);
    header_ = job.header;
    if (keep_markers) markers_ = session_->TakeMarkers();
}

DecodedJpeg DecodeJpeg(TJpegRead& read, bool gray_levels) {
    const std::unique_ptr<TJpegSession> session = read.TakeSession();
    if (!session) return gray_levels ? DecodeJpegLevels(read.Data(), read.Size()) : DecodeJpeg(read.Data(), read.Size());
    DecodedJpeg result;
    DecodeJob job{read.Data(), read.Size(), false, gray_levels, 0, 0, 0, true};
    session->Run<DecodeStep>(job);
    result.picture = TBitmap::Adopt(session->TakePixels(), job.width, job.height);
    result.data_ended_early = session->DataEndedEarly();
    return result;
}

namespace {

DecodedJpeg Decode(const std::uint8_t* data, std::size_t size, bool keep_markers, bool gray_levels,
                   int preview_denominator = 0) {
    DecodedJpeg result;
    if (size == 0) return result;
    TJpegSession session(TJpegSession::Kind::Decompress);
    DecodeJob job{data, size, keep_markers, gray_levels, 0, 0, preview_denominator};
    session.Run<DecodeStep>(job);
    result.picture = TBitmap::Adopt(session.TakePixels(), job.width, job.height);
    if (keep_markers) result.markers = session.TakeMarkers();
    result.data_ended_early = session.DataEndedEarly();
    return result;
}

}  // namespace

DecodedJpeg DecodeJpeg(const std::uint8_t* data, std::size_t size, bool keep_markers) {
    return Decode(data, size, keep_markers, false);
}

DecodedJpeg DecodeJpegLevels(const std::uint8_t* data, std::size_t size) { return Decode(data, size, false, true); }

DecodedJpeg DecodeJpegPreview(const std::uint8_t* data, std::size_t size, int denominator) {
    return Decode(data, size, false, true, denominator);
}

EncodedJpeg EncodeJpeg(const IRowSource& rows, int quality, const std::vector<JpegMarker>& segments) {
    if (rows.Width() <= 0 || rows.Height() <= 0) return {};
    const std::vector<jpeg_markers::Out> out = jpeg_markers::SegmentsOut(segments);
    TJpegSession session(TJpegSession::Kind::Compress);
    EncodeJob job{&rows, quality, nullptr, false, false, out.data(), out.size()};
    session.Run<EncodeStep>(job);
    return session.TakeOutput();
}

EncodedJpeg EncodeJpegLike(const IRowSource& rows, int quality, const JpegHeader& layout, bool transposed,
                           const std::vector<JpegMarker>& segments, bool own_tables) {
    if (rows.Width() <= 0 || rows.Height() <= 0) return {};
    const std::vector<jpeg_markers::Out> out = jpeg_markers::SegmentsOut(segments);
    TJpegSession session(TJpegSession::Kind::Compress);
    EncodeJob job{&rows, quality, &layout, transposed, own_tables && layout.OwnTablesKnown(), out.data(), out.size()};
    session.Run<EncodeStep>(job);
    return session.TakeOutput();
}

}  // namespace tolvenor
