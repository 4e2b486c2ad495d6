// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/lossless.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/errors.h"
#include "base/file_io.h"
#include "base/memory.h"
#include "imaging/jpeg_destination.h"
#include "imaging/jpeg_errors.h"
#include "imaging/jpeg_markers.h"
#include "imaging/metadata.h"

namespace tolvenor {

TPixelMove LosslessMove(int angle, int orientation) {
    return TPixelMove::Upright(orientation).Then(TPixelMove::Turn(angle));
}

std::optional<std::string> LosslessRefusal(const JpegHeader& header, int angle, int orientation) {
    if (angle % 90 != 0)
        return "a turn by " + std::to_string(angle < 0 ? -static_cast<long long>(angle) : angle) +
               " degrees is no quarter or half turn";
    const TPixelMove move = LosslessMove(angle, orientation);
    const bool width_fits = header.width % header.block_width == 0;
    const bool height_fits = header.height % header.block_height == 0;
    const bool width_moves = move.flip_x && !width_fits, height_moves = move.flip_y && !height_fits;
    const auto blocks = [](int n) { return std::to_string(n) + "-pixel blocks"; };
    const auto pixels = [](int n) { return std::to_string(n) + (n == 1 ? " pixel" : " pixels"); };
    if (width_moves && height_moves)
        return "the turn moves its right and bottom edges, and its size of " + std::to_string(header.width) + " x " +
               pixels(header.height) + " is not a whole number of " + std::to_string(header.block_width) + " x " +
               blocks(header.block_height);
    if (width_moves)
        return "the turn moves its right edge, and its width of " + pixels(header.width) +
               " is not a whole number of " + blocks(header.block_width);
    if (height_moves)
        return "the turn moves its bottom edge, and its height of " + pixels(header.height) +
               " is not a whole number of " + blocks(header.block_height);
    return std::nullopt;
}

TLosslessPreview PreviewLosslessTurn(const std::string& path, int angle, bool auto_orient) {
    TLosslessPreview preview;
    try {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
        const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
        if (auto_orient)
            preview.orientation = TPhotoMetadata(ReadJpegMarkers(bytes.data(), bytes.size())).Orientation();
        // An empty file gives an empty output, with nothing lost.
        preview.refusal = LosslessRefusal(header, angle, preview.orientation);
        preview.readable = true;
    } catch (const Exception&) {}
    return preview;
}

namespace {

// Eight coefficients, one row of a block.
using Row = JCOEF __attribute__((vector_size(DCTSIZE * sizeof(JCOEF))));
static_assert(sizeof(Row) * DCTSIZE == sizeof(JBLOCK));

// The sign each coefficient of a moved block takes: a mirrored block keeps
// its coefficients but negates those of odd frequency across the mirror.
// As masks, all ones where negated, in the result's layout.
struct BlockSigns {
    Row mask[DCTSIZE];
};

BlockSigns SignsFor(TPixelMove move) {
    BlockSigns signs{};
    for (int k = 0; k < DCTSIZE; ++k)                                          // vertical frequency in the result
        for (int l = 0; l < DCTSIZE; ++l) {                                    // horizontal frequency in the result
            const int v = move.transpose ? l : k, h = move.transpose ? k : l;  // in the source
            signs.mask[k][l] = (move.flip_x && (h & 1)) != (move.flip_y && (v & 1)) ? -1 : 0;
        }
    return signs;
}

inline Row Load(const JCOEF* p) {
    Row r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

// x or -x, as the mask says, with no branch.
inline Row Signed(Row x, Row mask) { return (x ^ mask) - mask; }

// A block turned on its side has its rows and columns swapped, in three
// rounds of interleaving pairs of rows: 16-bit, 32-bit, then 64-bit units.
inline void TransposeBlock(const JCOEF* s, JCOEF* d, const BlockSigns& signs) {
    Row r[DCTSIZE], t[DCTSIZE];
    for (int i = 0; i < DCTSIZE; ++i) r[i] = Load(s + i * DCTSIZE);
    for (int i = 0; i < DCTSIZE; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < DCTSIZE; i += 4)
        for (int j = 0; j < 2; ++j) {
            r[i + 2 * j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 2, 3, 10, 11);
            r[i + 2 * j + 1] = __builtin_shufflevector(t[i + j], t[i + j + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        }
    for (int i = 0; i < DCTSIZE / 2; ++i) {
        t[2 * i] = __builtin_shufflevector(r[i], r[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        t[2 * i + 1] = __builtin_shufflevector(r[i], r[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
    for (int i = 0; i < DCTSIZE; ++i) {
        const Row row = Signed(t[i], signs.mask[i]);
        std::memcpy(d + i * DCTSIZE, &row, sizeof row);
    }
}

inline void MirrorBlock(const JCOEF* s, JCOEF* d, const BlockSigns& signs) {
    for (int i = 0; i < DCTSIZE; ++i) {
        const Row row = Signed(Load(s + i * DCTSIZE), signs.mask[i]);
        std::memcpy(d + i * DCTSIZE, &row, sizeof row);
    }
}

// The blocks of one component, the source and result each as rows of
// blocks padded to whole coding blocks.
struct Plane {
    JBLOCKROW* rows;
    JDIMENSION width, height;
};

// Result block (x, y) comes from the source block the pixel move names for
// it; its DC term also goes to `dc`, row after row of the result, while the
// block is at hand. The result is filled a tile at a time so that a turn on
// its side reads a few cache lines of each source row once per tile rather
// than once per result row.
template <bool kTranspose>
void MoveBlocks(const Plane& source, const Plane& result, TPixelMove move, JCOEF* dc) {
    const BlockSigns signs = SignsFor(move);
    const auto from = [&](JDIMENSION x, JDIMENSION y) {
        JDIMENSION u = kTranspose ? y : x, v = kTranspose ? x : y;
        if (move.flip_x) u = source.width - 1 - u;
        if (move.flip_y) v = source.height - 1 - v;
        return source.rows[v][u];
    };
    constexpr JDIMENSION kTile = 8;
    for (JDIMENSION ty = 0; ty < result.height; ty += kTile)
        for (JDIMENSION tx = 0; tx < result.width; tx += kTile) {
            const bool next = tx + kTile < result.width;
            for (JDIMENSION y = ty; y < std::min(ty + kTile, result.height); ++y)
                for (JDIMENSION x = tx; x < std::min(tx + kTile, result.width); ++x) {
                    // The next tile's source comes from rows the hardware
                    // does not see coming: asked for a tile ahead.
                    if (next && x + kTile < result.width) {
                        const char* ahead = reinterpret_cast<const char*>(from(x + kTile, y));
                        __builtin_prefetch(ahead);
                        __builtin_prefetch(ahead + 64);
                    }
                    JCOEF* d = result.rows[y][x];
                    if constexpr (kTranspose)
                        TransposeBlock(from(x, y), d, signs);
                    else
                        MirrorBlock(from(x, y), d, signs);
                    dc[static_cast<std::size_t>(y) * result.width + x] = d[0];
                }
        }
}

}  // namespace

// Lives from the read of the coefficients to the object's end: the
// decompressor owns the coefficient arrays, source and result alike.
struct TLosslessTurn::Job {
    jpeg_decompress_struct src;
    jpeg_errors::ErrorManager err;
    bool created;
    TPixelMove move;
    // Per component: the source's blocks and, unless the move leaves every
    // block where it is, the result's.
    jvirt_barray_ptr* source_arrays;
    jvirt_barray_ptr result_arrays[MAX_COMPONENTS];
    Plane source[MAX_COMPONENTS];
    Plane result[MAX_COMPONENTS];
    JBLOCKROW* rows;  // malloc-allocated, the planes' row pointers
    // The result's DC terms per component, row after row of its plane, for
    // the small picture a thumbnail is made from; malloc-allocated.
    JCOEF* dc;
    JCOEF* dc_of[MAX_COMPONENTS];
    int error_code;
};

namespace {

using Job = TLosslessTurn::Job;

void ReleaseJob(Job* job) {
    if (job->created) jpeg_destroy_decompress(&job->src);
    job->created = false;
    std::free(job->rows);
    job->rows = nullptr;
    std::free(job->dc);
    job->dc = nullptr;
}

JDIMENSION RoundUp(JDIMENSION n, int step) { return (n + step - 1) / step * step; }

// ---------------------------------------------------------------------------
// The functions below call setjmp. They hold no object with a destructor, so
// a longjmp out of libjpeg skips nothing; each frees what it took on one
// path and reports the error code to its C++ caller.

int ReadAndMoveC(Job* job, const std::uint8_t* data, std::size_t size) {
    job->src.err = &job->err.pub;
    jpeg_errors::Install(&job->err);
    jpeg_create_decompress(&job->src);
    job->created = true;
    if (setjmp(job->err.jump)) {
        job->error_code = job->err.pub.msg_code;
        ReleaseJob(job);
        return -1;
    }
    j_decompress_ptr src = &job->src;
    jpeg_mem_src(src, data, static_cast<unsigned long>(size));
    jpeg_read_header(src, TRUE);
    const TPixelMove move = job->move;
    const bool moves = !move.IsIdentity();
    std::size_t row_count = 0;
    // A single component is coded a block at a time whatever sampling
    // factors it claims; the result claims none (as jpegtran writes it).
    const bool single = src->num_components == 1;
    for (int c = 0; c < src->num_components; ++c) {
        const jpeg_component_info& comp = src->comp_info[c];
        const int h_samp = single ? 1 : comp.h_samp_factor, v_samp = single ? 1 : comp.v_samp_factor;
        Plane& from = job->source[c];
        from.width = RoundUp(comp.width_in_blocks, h_samp);
        from.height = RoundUp(comp.height_in_blocks, v_samp);
        // A padded edge carried across would put made-up blocks inside the
        // picture; the caller was to refuse such a move.
        if ((move.flip_x && from.width != comp.width_in_blocks) ||
            (move.flip_y && from.height != comp.height_in_blocks))
            ERREXIT(src, JERR_CONVERSION_NOTIMPL);
        row_count += from.height;
        if (!moves) continue;
        Plane& to = job->result[c];
        to.width = move.transpose ? from.height : from.width;
        to.height = move.transpose ? from.width : from.height;
        row_count += to.height;
        // The arrays are asked for before the coefficients are read, so that
        // libjpeg places them with its own.
        job->result_arrays[c] = src->mem->request_virt_barray(reinterpret_cast<j_common_ptr>(src), JPOOL_IMAGE, FALSE,
                                                              to.width, to.height, move.transpose ? h_samp : v_samp);
    }
    job->source_arrays = jpeg_read_coefficients(src);
    job->rows = static_cast<JBLOCKROW*>(std::malloc(row_count * sizeof(JBLOCKROW)));
    if (!job->rows) ERREXIT1(src, JERR_OUT_OF_MEMORY, 4);
    // libjpeg keeps every array in memory (it has no backing store), so the
    // row pointers stay good until the decompressor goes. The result's rows
    // are asked for writable in order, once, as libjpeg requires of a writer.
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(src);
    JBLOCKROW* next = job->rows;
    std::size_t dc_count = 0;
    for (int c = 0; c < src->num_components; ++c) {
        Plane& from = job->source[c];
        from.rows = next;
        for (JDIMENSION r = 0; r < from.height; ++r)
            *next++ = src->mem->access_virt_barray(common, job->source_arrays[c], r, 1, FALSE)[0];
        dc_count += std::size_t{from.width} * from.height;
        if (!moves) {
            job->result[c] = from;
            job->result_arrays[c] = job->source_arrays[c];
            continue;
        }
        Plane& to = job->result[c];
        to.rows = next;
        for (JDIMENSION r = 0; r < to.height; ++r)
            *next++ = src->mem->access_virt_barray(common, job->result_arrays[c], r, 1, TRUE)[0];
        // A turn on its side writes across the result's rows: in 2 MB pages
        // that costs a fault and a TLB entry where 4 KB pages cost 512. An
        // array libjpeg made in one piece has not been touched yet.
        const std::size_t row_bytes = std::size_t{to.width} * sizeof(JBLOCK);
        if (to.height > 0 && reinterpret_cast<char*>(to.rows[to.height - 1]) ==
                                 reinterpret_cast<char*>(to.rows[0]) + (to.height - 1) * row_bytes)
            AdviseHugePages(to.rows[0], to.height * row_bytes);
    }
    job->dc = static_cast<JCOEF*>(std::malloc(dc_count * sizeof(JCOEF)));
    if (!job->dc) ERREXIT1(src, JERR_OUT_OF_MEMORY, 5);
    JCOEF* dc = job->dc;
    for (int c = 0; c < src->num_components; ++c) {
        const Plane& to = job->result[c];
        job->dc_of[c] = dc;
        if (!moves) {
            for (JDIMENSION y = 0; y < to.height; ++y)
                for (JDIMENSION x = 0; x < to.width; ++x) *dc++ = to.rows[y][x][0];
        } else if (move.transpose) {
            MoveBlocks<true>(job->source[c], to, move, dc);
        } else {
            MoveBlocks<false>(job->source[c], to, move, dc);
        }
        dc = job->dc_of[c] + std::size_t{to.width} * to.height;
    }
    return 0;
}

struct WriteJob {
    Job* job;
    const jpeg_markers::Out* segments;
    std::size_t segment_count;
    std::size_t source_size;
    jpeg_destination::Buffer output;
    int error_code;
};

void TransposeTable(JQUANT_TBL* table) {
    for (int k = 0; k < DCTSIZE; ++k)
        for (int l = k + 1; l < DCTSIZE; ++l)
            std::swap(table->quantval[k * DCTSIZE + l], table->quantval[l * DCTSIZE + k]);
}

int WriteC(WriteJob* w) {
    jpeg_compress_struct dst;
    jpeg_errors::ErrorManager err;
    dst.err = &err.pub;
    jpeg_errors::Install(&err);
    jpeg_create_compress(&dst);
    if (setjmp(err.jump)) {
        w->error_code = err.pub.msg_code;
        jpeg_destroy_compress(&dst);
        jpeg_destination::Release(&w->output);
        return -1;
    }
    Job* job = w->job;
    j_decompress_ptr src = &job->src;
    // The coefficients change places, not values: the output is about the
    // source's size.
    jpeg_destination::Start(
        &dst, &w->output,
        w->source_size + w->source_size / 8 + 4096 + jpeg_markers::WrittenBytes(w->segments, w->segment_count));

    jpeg_copy_critical_parameters(src, &dst);
    if (dst.num_components == 1) dst.comp_info[0].h_samp_factor = dst.comp_info[0].v_samp_factor = 1;
    if (job->move.transpose) {
        std::swap(dst.image_width, dst.image_height);
        for (int c = 0; c < dst.num_components; ++c)
            std::swap(dst.comp_info[c].h_samp_factor, dst.comp_info[c].v_samp_factor);
        for (JQUANT_TBL* table : dst.quant_tbl_ptrs)
            if (table) TransposeTable(table);
    }
    // The JFIF segment the decoding turn writes, not the source's.
    dst.JFIF_major_version = 1;
    dst.JFIF_minor_version = 1;
    dst.density_unit = 0;
    dst.X_density = 1;
    dst.Y_density = 1;
    // Inks stored without an Adobe segment are read the other way round
    // with one.
    if (src->jpeg_color_space == JCS_CMYK) dst.write_Adobe_marker = src->saw_Adobe_marker;
    dst.restart_interval = src->restart_interval;
    dst.arith_code = src->arith_code;
    if (src->progressive_mode) jpeg_simple_progression(&dst);
    jpeg_write_coefficients(&dst, job->result_arrays);
    jpeg_markers::Write(&dst, w->segments, w->segment_count);
    jpeg_finish_compress(&dst);
    jpeg_destroy_compress(&dst);
    jpeg_destination::Finish(&w->output);
    return 0;
}

// libjpeg's fixed-point colour conversions, as its decoder makes them.
constexpr int kScaleBits = 16;
constexpr long Fix(double x) { return static_cast<long>(x * (1L << kScaleBits) + 0.5); }
constexpr long kHalf = 1L << (kScaleBits - 1);

inline std::uint8_t Clamp(long v) { return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L)); }

// Y, Cb, Cr to B, G, R.
inline void YccToBgr(int y, int cb, int cr, std::uint8_t* bgr) {
    const long x_cb = cb - 128, x_cr = cr - 128;
    bgr[2] = Clamp(y + ((Fix(1.40200) * x_cr + kHalf) >> kScaleBits));
    bgr[1] = Clamp(y + ((-Fix(0.34414) * x_cb - Fix(0.71414) * x_cr + kHalf) >> kScaleBits));
    bgr[0] = Clamp(y + ((Fix(1.77200) * x_cb + kHalf) >> kScaleBits));
}

// What the DC terms of a component are multiplied by. A component whose
// scans the data ended before has no table latched, and only zeros.
long Dequantiser(const jpeg_decompress_struct& src, const jpeg_component_info& comp) {
    const JQUANT_TBL* table = comp.quant_table ? comp.quant_table : src.quant_tbl_ptrs[comp.quant_tbl_no];
    return table ? table->quantval[0] : 0;
}

}  // namespace

void TLosslessTurn::Release::operator()(Job* job) const {
    ReleaseJob(job);
    delete job;
}

TLosslessTurn::TLosslessTurn(const std::uint8_t* data, std::size_t size, int angle, int orientation)
    : data_(data), size_(size), angle_(angle), orientation_(orientation), job_(new Job{}) {
    job_->move = LosslessMove(angle, orientation);
    if (ReadAndMoveC(job_.get(), data, size) != 0) throw EJPEG(job_->error_code);
    const int w = static_cast<int>(job_->src.image_width), h = static_cast<int>(job_->src.image_height);
    width_ = job_->move.transpose ? h : w;
    height_ = job_->move.transpose ? w : h;
}

TLosslessTurn::~TLosslessTurn() = default;

bool TLosslessTurn::DataEndedEarly() const { return job_->err.data_ended_early; }

TBitmap TLosslessTurn::Eighth() const {
    const jpeg_decompress_struct& src = job_->src;
    const int n = src.num_components;
    const int width = (width_ + DCTSIZE - 1) / DCTSIZE, height = (height_ + DCTSIZE - 1) / DCTSIZE;
    // The sampling as the result has it.
    const bool transpose = job_->move.transpose;
    const int max_h = transpose ? src.max_v_samp_factor : src.max_h_samp_factor;
    const int max_v = transpose ? src.max_h_samp_factor : src.max_v_samp_factor;
    // Per component, a row of its samples spread to the picture's width,
    // and the block column each pixel takes its sample from.
    std::vector<std::vector<std::uint8_t>> samples(static_cast<std::size_t>(n), std::vector<std::uint8_t>(width));
    std::vector<std::vector<JDIMENSION>> columns(static_cast<std::size_t>(n), std::vector<JDIMENSION>(width));
    for (int c = 0; c < n; ++c) {
        const int h = transpose ? src.comp_info[c].v_samp_factor : src.comp_info[c].h_samp_factor;
        for (int x = 0; x < width; ++x)
            columns[c][x] = std::min<JDIMENSION>(static_cast<JDIMENSION>(x * h / max_h), job_->result[c].width - 1);
    }
    TBitmap out(width, height);
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int c = 0; c < n; ++c) {
            const jpeg_component_info& comp = src.comp_info[c];
            const int v = transpose ? comp.h_samp_factor : comp.v_samp_factor;
            const Plane& plane = job_->result[c];
            const JDIMENSION by = std::min<JDIMENSION>(static_cast<JDIMENSION>(y * v / max_v), plane.height - 1);
            const JCOEF* dc = job_->dc_of[c] + std::size_t{by} * plane.width;
            const long q = Dequantiser(src, comp);
            // libjpeg's 1 x 1 inverse DCT: the DC term, dequantised and
            // divided by eight with rounding.
            for (int x = 0; x < width; ++x) samples[c][x] = Clamp(((dc[columns[c][x]] * q + 4) >> 3) + 128);
        }
        std::uint8_t* d = out.ScanLine(y);
        switch (src.jpeg_color_space) {
            case JCS_YCbCr:
                for (int x = 0; x < width; ++x, d += 3) YccToBgr(samples[0][x], samples[1][x], samples[2][x], d);
                break;
            case JCS_RGB:
                for (int x = 0; x < width; ++x, d += 3) {
                    d[0] = samples[2][x];
                    d[1] = samples[1][x];
                    d[2] = samples[0][x];
                }
                break;
            case JCS_CMYK:
            case JCS_YCCK:
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* ink = &cmyk[static_cast<std::size_t>(x) * 4];
                    if (src.jpeg_color_space == JCS_YCCK) {
                        // libjpeg's YCCK: inverted inks in the YCC form of RGB.
                        std::uint8_t bgr[3];
                        YccToBgr(samples[0][x], samples[1][x], samples[2][x], bgr);
                        for (int i = 0; i < 3; ++i) ink[i] = static_cast<std::uint8_t>(255 - bgr[2 - i]);
                    } else {
                        for (int i = 0; i < 3; ++i) ink[i] = samples[i][x];
                    }
                    ink[3] = samples[3][x];
                }
                CmykRowToBgr(cmyk.data(), d, width, src.saw_Adobe_marker);
                break;
            default:
                for (int x = 0; x < width; ++x, d += 3) d[0] = d[1] = d[2] = samples[0][x];
                break;
        }
    }
    return out;
}

bool TLosslessTurn::ThumbnailDecodes(int width, int height, int longest_side) {
    const int longest = std::max(width, height);
    return longest > 0 && (longest + DCTSIZE - 1) / DCTSIZE < longest_side;
}

std::vector<std::uint8_t> TLosslessTurn::Thumbnail(int longest_side, int quality) const {
    const int longest = std::max(width_, height_);
    if (longest <= 0 || longest_side <= 0) return {};
    if (ThumbnailDecodes(width_, height_, longest_side)) {
        const TBitmap picture = DecodeJpeg(data_, size_);
        return TOrientedTurn(picture, angle_, orientation_).Thumbnail(longest_side, quality);
    }
    const TBitmap small =
        SampleDown(Eighth(), ScaledSide(width_, longest, longest_side), ScaledSide(height_, longest, longest_side));
    const EncodedJpeg jpeg = EncodeJpeg(small, quality);
    return std::vector<std::uint8_t>(jpeg.bytes.get(), jpeg.bytes.get() + jpeg.size);
}

EncodedJpeg TLosslessTurn::Encode(const std::vector<JpegMarker>& segments) {
    const std::vector<jpeg_markers::Out> out = jpeg_markers::SegmentsOut(segments);
    WriteJob w{job_.get(), out.data(), out.size(), size_, {}, 0};
    if (WriteC(&w) != 0) throw EJPEG(w.error_code);
    EncodedJpeg result;
    result.bytes.reset(w.output.out);
    result.size = w.output.size;
    return result;
}

}  // namespace tolvenor
