// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/lossless.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/errors.h"
#include "base/memory.h"
#include "imaging/block_moves.h"
#include "imaging/downsample.h"
#include "imaging/jpeg_markers.h"
#include "imaging/jpeg_session.h"
#include "imaging/metadata.h"

namespace tolvenor {

TPixelMove LosslessMove(int angle, int orientation) {
    return TPixelMove::Upright(orientation).Then(TPixelMove::Turn(angle));
}

std::optional<std::string> LosslessRefusal(const JpegHeader& header, int angle, int orientation) {
    if (angle % 90 != 0)
        return "a turn by " + std::to_string(angle < 0 ? -static_cast<long long>(angle) : angle) +
               " degrees is no quarter or half turn";
    return LosslessRefusal(header, LosslessMove(angle, orientation));
}

std::optional<std::string> LosslessRefusal(const JpegHeader& header, TPixelMove move) {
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

namespace lossless_detail {

// What of one component the step works on.
struct ComponentPlan {
    int h_samp, v_samp;  // as coded; both 1 for a single component
    // Its samples in the picture kept, before the move.
    JDIMENSION sample_width, sample_height;
    bool recode;  // its moved edge blocks are not whole: made anew (LumaExact)
};

}  // namespace lossless_detail

TEdgeTrim TrimmedEdges(const JpegHeader& header, TPixelMove move) {
    return {.right = move.flip_x ? header.width % header.block_width : 0,
            .bottom = move.flip_y ? header.height % header.block_height : 0};
}

bool LumaMovesExactly(const JpegHeader& header, TPixelMove move) {
    // The first component's samples: the picture's size scaled by its
    // share of the largest sampling factor.
    const int max_h = header.block_width / DCTSIZE, max_v = header.block_height / DCTSIZE;
    const int h = header.components == 1 ? 1 : header.sampling[0][0];
    const int v = header.components == 1 ? 1 : header.sampling[0][1];
    const long long width = (static_cast<long long>(header.width) * h + max_h - 1) / max_h;
    const long long height = (static_cast<long long>(header.height) * v + max_v - 1) / max_v;
    return !(move.flip_x && width % DCTSIZE != 0) && !(move.flip_y && height % DCTSIZE != 0);
}

// Lives from the read of the coefficients to the object's end: the
// decompressor owns the coefficient arrays, source and result alike.
struct TLosslessTurn::Job {
    std::unique_ptr<TJpegSession> session;
    TPixelMove move;
    // Per component: the source's blocks and, unless the move leaves every
    // block where it is, the result's.
    jvirt_barray_ptr* source_arrays;
    jvirt_barray_ptr result_arrays[MAX_COMPONENTS];
    BlockPlane source[MAX_COMPONENTS];
    BlockPlane result[MAX_COMPONENTS];
    // The result's DC terms per component, row after row of its plane, for
    // the small picture a thumbnail is made from.
    JCOEF* dc_of[MAX_COMPONENTS];
    TEdgeForm form = TEdgeForm::Exact;
    // The stored picture's size that is kept (all of it but for a trim).
    JDIMENSION kept_width = 0, kept_height = 0;
    lossless_detail::ComponentPlan plan[MAX_COMPONENTS];
    // The result's rows per component, padding to whole coding blocks included.
    JDIMENSION result_rows[MAX_COMPONENTS];
};

namespace {

using Job = TLosslessTurn::Job;
using lossless_detail::ComponentPlan;
using State = TJpegSession::State;

JDIMENSION RoundUp(JDIMENSION n, int step) { return (n + step - 1) / step * step; }

// ---------------------------------------------------------------------------
// The steps below run under a session's setjmp (jpeg_session.h): they hold
// no object with a destructor, and take memory through the session.

struct ReadJob {
    Job* job;
    const std::uint8_t* data;
    std::size_t size;
    bool header_read;  // the session read the header already (TJpegRead)
};

ComponentPlan PlanComponent(j_decompress_ptr src, int c, JDIMENSION keep_width, JDIMENSION keep_height) {
    const bool single = src->num_components == 1;
    const jpeg_component_info& comp = src->comp_info[c];
    ComponentPlan plan;
    plan.h_samp = single ? 1 : comp.h_samp_factor;
    plan.v_samp = single ? 1 : comp.v_samp_factor;
    const int max_h = single ? 1 : src->max_h_samp_factor, max_v = single ? 1 : src->max_v_samp_factor;
    plan.sample_width = (keep_width * plan.h_samp + max_h - 1) / max_h;
    plan.sample_height = (keep_height * plan.v_samp + max_v - 1) / max_v;
    plan.recode = false;
    return plan;
}

void ReadAndMoveStep(State& s, ReadJob& read) {
    Job* job = read.job;
    j_decompress_ptr src = &s.decompress;
    if (!read.header_read) jpeg_session::ReadHeader(s, read.data, read.size, false);
    const TPixelMove move = job->move;
    const bool moves = !move.IsIdentity();
    const bool single = src->num_components == 1;
    // A trim keeps whole coding blocks on each side the move carries across.
    JDIMENSION keep_width = src->image_width, keep_height = src->image_height;
    if (job->form == TEdgeForm::Trim) {
        const JDIMENSION block_width = (single ? 1 : src->max_h_samp_factor) * DCTSIZE;
        const JDIMENSION block_height = (single ? 1 : src->max_v_samp_factor) * DCTSIZE;
        if (move.flip_x) keep_width -= keep_width % block_width;
        if (move.flip_y) keep_height -= keep_height % block_height;
        if (keep_width == 0 || keep_height == 0) ERREXIT(src, JERR_CONVERSION_NOTIMPL);
    }
    job->kept_width = keep_width;
    job->kept_height = keep_height;
    std::size_t row_count = 0, sample_bytes = 0;
    // A single component is coded a block at a time whatever sampling
    // factors it claims; the result claims none (as jpegtran writes it).
    for (int c = 0; c < src->num_components; ++c) {
        const jpeg_component_info& comp = src->comp_info[c];
        ComponentPlan& plan = job->plan[c] = PlanComponent(src, c, keep_width, keep_height);
        const JDIMENSION kept_across = (plan.sample_width + DCTSIZE - 1) / DCTSIZE;
        const JDIMENSION kept_down = (plan.sample_height + DCTSIZE - 1) / DCTSIZE;
        BlockPlane& from = job->source[c];
        // Along a side the move carries across only the blocks kept go
        // over; along the others the padding to whole coding blocks stays.
        const JDIMENSION padded_width = RoundUp(comp.width_in_blocks, plan.h_samp);
        const JDIMENSION padded_height = RoundUp(comp.height_in_blocks, plan.v_samp);
        from.width = move.flip_x ? kept_across : padded_width;
        from.height = move.flip_y ? kept_down : padded_height;
        plan.recode = job->form == TEdgeForm::LumaExact && ((move.flip_x && plan.sample_width % DCTSIZE != 0) ||
                                                           (move.flip_y && plan.sample_height % DCTSIZE != 0));
        // A padded edge carried across would put made-up blocks inside the
        // picture; the caller was to refuse such a move.
        if (job->form == TEdgeForm::Exact &&
            ((move.flip_x && padded_width != kept_across) || (move.flip_y && padded_height != kept_down)))
            ERREXIT(src, JERR_CONVERSION_NOTIMPL);
        if (plan.recode) {
            from.width = comp.width_in_blocks;
            from.height = comp.height_in_blocks;
        }
        row_count += padded_height;
        if (!moves) continue;
        BlockPlane& to = job->result[c];
        if (plan.recode) {
            to.width = move.transpose ? kept_down : kept_across;
            to.height = move.transpose ? kept_across : kept_down;
            sample_bytes = std::max<std::size_t>(sample_bytes, std::size_t{from.width} * from.height +
                                                                   std::size_t{to.width} * to.height);
        } else {
            to.width = move.transpose ? from.height : from.width;
            to.height = move.transpose ? from.width : from.height;
        }
        // The writer reads whole coding blocks of rows, padding included.
        const int to_v_samp = move.transpose ? plan.h_samp : plan.v_samp;
        job->result_rows[c] = RoundUp(to.height, to_v_samp);
        row_count += job->result_rows[c];
        // The arrays are asked for before the coefficients are read, so that
        // libjpeg places them with its own.
        job->result_arrays[c] = src->mem->request_virt_barray(reinterpret_cast<j_common_ptr>(src), JPOOL_IMAGE, FALSE,
                                                              to.width, job->result_rows[c], to_v_samp);
    }
    job->source_arrays = jpeg_read_coefficients(src);
    JBLOCKROW* next = static_cast<JBLOCKROW*>(jpeg_session::Allocate(s, row_count * sizeof(JBLOCKROW)));
    // libjpeg keeps every array in memory (it has no backing store), so the
    // row pointers stay good until the decompressor goes. The result's rows
    // are asked for writable in order, once, as libjpeg requires of a writer.
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(src);
    std::size_t dc_count = 0;
    for (int c = 0; c < src->num_components; ++c) {
        BlockPlane& from = job->source[c];
        from.rows = next;
        const JDIMENSION source_rows = RoundUp(src->comp_info[c].height_in_blocks, job->plan[c].v_samp);
        for (JDIMENSION r = 0; r < source_rows; ++r)
            *next++ = src->mem->access_virt_barray(common, job->source_arrays[c], r, 1, FALSE)[0];
        if (!moves) {
            job->result[c] = from;
            job->result_arrays[c] = job->source_arrays[c];
            dc_count += std::size_t{from.width} * from.height;
            continue;
        }
        BlockPlane& to = job->result[c];
        dc_count += std::size_t{to.width} * to.height;
        to.rows = next;
        for (JDIMENSION r = 0; r < job->result_rows[c]; ++r)
            *next++ = src->mem->access_virt_barray(common, job->result_arrays[c], r, 1, TRUE)[0];
        // A turn on its side writes across the result's rows: in 2 MB pages
        // that costs a fault and a TLB entry where 4 KB pages cost 512. An
        // array libjpeg made in one piece has not been touched yet.
        const std::size_t row_bytes = std::size_t{to.width} * sizeof(JBLOCK);
        if (to.height > 0 && reinterpret_cast<char*>(to.rows[to.height - 1]) ==
                                 reinterpret_cast<char*>(to.rows[0]) + (to.height - 1) * row_bytes)
            AdviseHugePages(to.rows[0], to.height * row_bytes);
    }
    JCOEF* dc = static_cast<JCOEF*>(jpeg_session::Allocate(s, dc_count * sizeof(JCOEF)));
    SamplePlanes samples{};
    if (sample_bytes > 0) {
        samples.source = static_cast<std::uint8_t*>(jpeg_session::Allocate(s, sample_bytes * DCTSIZE2));
        samples.result = samples.source;  // placed per component below
    }
    for (int c = 0; c < src->num_components; ++c) {
        const BlockPlane& to = job->result[c];
        job->dc_of[c] = dc;
        if (!moves) {
            for (JDIMENSION y = 0; y < to.height; ++y)
                for (JDIMENSION x = 0; x < to.width; ++x) *dc++ = to.rows[y][x][0];
        } else if (job->plan[c].recode) {
            const jpeg_component_info& comp = src->comp_info[c];
            const BlockPlane& from = job->source[c];
            // The result is coded with the table its component is written
            // with: the source's, turned on its side with the picture.
            UINT16 result_table[DCTSIZE2];
            for (int k = 0; k < DCTSIZE2; ++k)
                result_table[k] = comp.quant_table->quantval[move.transpose ? k % DCTSIZE * DCTSIZE + k / DCTSIZE : k];
            samples.result = samples.source + std::size_t{from.width} * from.height * DCTSIZE2;
            RecodeBlocks(from, to, move, job->plan[c].sample_width, job->plan[c].sample_height,
                         comp.quant_table->quantval, result_table, samples, dc);
        } else {
            MoveBlocks(job->source[c], to, move, dc);
        }
        dc = job->dc_of[c] + std::size_t{to.width} * to.height;
    }
}

struct WriteJob {
    Job* job;
    const jpeg_markers::Out* segments;
    std::size_t segment_count;
    std::size_t source_size;
};

void WriteStep(State& s, WriteJob& w) {
    j_compress_ptr dst = &s.compress;
    Job* job = w.job;
    j_decompress_ptr src = job->session->Decompress();
    // The coefficients change places, not values: the output is about the
    // source's size.
    jpeg_session::StartOutput(
        s, w.source_size + w.source_size / 8 + 4096 + jpeg_markers::WrittenBytes(w.segments, w.segment_count));

    jpeg_copy_critical_parameters(src, dst);
    dst->image_width = job->kept_width;
    dst->image_height = job->kept_height;
    if (dst->num_components == 1) dst->comp_info[0].h_samp_factor = dst->comp_info[0].v_samp_factor = 1;
    if (job->move.transpose) {
        std::swap(dst->image_width, dst->image_height);
        for (int c = 0; c < dst->num_components; ++c)
            std::swap(dst->comp_info[c].h_samp_factor, dst->comp_info[c].v_samp_factor);
        for (JQUANT_TBL* table : dst->quant_tbl_ptrs)
            if (table) TransposeTable(table);
    }
    // The JFIF segment the decoding turn writes, not the source's.
    dst->JFIF_major_version = 1;
    dst->JFIF_minor_version = 1;
    dst->density_unit = 0;
    dst->X_density = 1;
    dst->Y_density = 1;
    // Inks stored without an Adobe segment are read the other way round
    // with one.
    if (src->jpeg_color_space == JCS_CMYK) dst->write_Adobe_marker = src->saw_Adobe_marker;
    dst->restart_interval = src->restart_interval;
    dst->arith_code = src->arith_code;
    // A progressive source is written sequential, as the decoding turn and
    // jpegtran write it, with libjpeg's standard Huffman tables as every
    // sequential output is: encoding its scans again takes a pass over the
    // coefficients per scan, and tables made for the picture one more pass
    // (half as much again as copying the coded data, for 4 % of its size).
    jpeg_write_coefficients(dst, job->result_arrays);
    jpeg_markers::Write(dst, w.segments, w.segment_count);
    jpeg_finish_compress(dst);
}

}  // namespace

TLosslessTurn::TLosslessTurn(const std::uint8_t* data, std::size_t size, int angle, int orientation)
    : TLosslessTurn(*std::make_unique<TJpegRead>(data, size, false), LosslessMove(angle, orientation)) {}

TLosslessTurn::TLosslessTurn(TJpegRead& read, TPixelMove move, TEdgeForm edges)
    : data_(read.Data()), size_(read.Size()), job_(std::make_unique<Job>()) {
    job_->move = move;
    job_->form = edges;
    job_->session = read.TakeSession();
    const bool header_read = job_->session != nullptr;
    if (!header_read) job_->session = std::make_unique<TJpegSession>(TJpegSession::Kind::Decompress);
    ReadJob job{job_.get(), data_, size_, header_read};
    job_->session->Run<ReadAndMoveStep>(job);
    const int w = static_cast<int>(job_->kept_width), h = static_cast<int>(job_->kept_height);
    width_ = move.transpose ? h : w;
    height_ = move.transpose ? w : h;
}

TLosslessTurn::~TLosslessTurn() = default;

bool TLosslessTurn::DataEndedEarly() const { return job_->session->DataEndedEarly(); }

TBitmap TLosslessTurn::Eighth() const {
    return EighthFromDc(std::as_const(*job_->session).Decompress(), job_->move.transpose, job_->result, job_->dc_of,
                        width_, height_);
}

bool TLosslessTurn::ThumbnailDecodes(int width, int height, int longest_side) {
    const int longest = std::max(width, height);
    return longest > 0 && (longest + DCTSIZE - 1) / DCTSIZE < longest_side;
}

std::vector<std::uint8_t> TLosslessTurn::Thumbnail(int longest_side, int quality) const {
    const int longest = std::max(width_, height_);
    if (longest <= 0 || longest_side <= 0) return {};
    if (ThumbnailDecodes(width_, height_, longest_side)) {
        TBitmap picture = DecodeJpeg(data_, size_).picture;
        // A trimmed turn's picture is the source's less its dropped edges.
        const int kept_width = static_cast<int>(job_->kept_width), kept_height = static_cast<int>(job_->kept_height);
        if (kept_width < picture.Width() || kept_height < picture.Height()) {
            TBitmap kept(kept_width, kept_height);
            for (int y = 0; y < kept_height; ++y) std::memcpy(kept.ScanLine(y), picture.ScanLine(y), kept.RowBytes());
            picture = std::move(kept);
        }
        return TOrientedTurn(picture, job_->move, 0).Thumbnail(longest_side, quality);
    }
    const TBitmap small =
        SampleDown(Eighth(), ScaledSide(width_, longest, longest_side), ScaledSide(height_, longest, longest_side));
    const EncodedJpeg jpeg = EncodeJpeg(small, quality);
    return std::vector<std::uint8_t>(jpeg.bytes.get(), jpeg.bytes.get() + jpeg.size);
}

EncodedJpeg TLosslessTurn::Encode(const std::vector<JpegMarker>& segments) {
    const std::vector<jpeg_markers::Out> out = jpeg_markers::SegmentsOut(segments);
    TJpegSession session(TJpegSession::Kind::Compress);
    WriteJob w{job_.get(), out.data(), out.size(), size_};
    session.Run<WriteStep>(w);
    return session.TakeOutput();
}

}  // namespace tolvenor
