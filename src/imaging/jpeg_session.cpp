// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/jpeg_session.h"

#include <atomic>
#include <csetjmp>
#include <cstdlib>

#include <jerror.h>

#include "base/errors.h"
#include "imaging/bitmap.h"

namespace tolvenor {

namespace {

using State = TJpegSession::State;

// The one way out of a session, after its last step or its failed one.
void End(State& s) {
    // This can run twice, from RunC after a failed step and again from the destructor, so
    // everything released here is also marked as gone.
    if (s.created) {
        if (s.compressing)
            jpeg_destroy_compress(&s.compress);
        else
            jpeg_destroy_decompress(&s.decompress);
        s.created = false;
    }
    for (void*& block : s.blocks) {
        std::free(block);
        block = nullptr;
    }
    FreePixels(s.pixels);
    s.pixels = nullptr;
    jpeg_markers::Release(&s.saved);
    jpeg_destination::Release(&s.output);
}

// libjpeg clears the object but for its error manager before anything can
// fail, so a failed create is destroyed like a made one.
void Create(State& s, void*) {
    s.created = true;
    if (s.compressing)
        jpeg_create_compress(&s.compress);
    else
        jpeg_create_decompress(&s.decompress);
}

// The cast holds because both libjpeg structs begin with the same common fields.
j_common_ptr Common(State& s) {
    return s.compressing ? reinterpret_cast<j_common_ptr>(&s.compress) : reinterpret_cast<j_common_ptr>(&s.decompress);
}

// Holds no object with a destructor: see the header.
int RunC(State* s, void (*step)(State&, void*), void* job) {
    // setjmp returns 0 at first and nonzero when error_exit jumps back. The parameters are not
    // changed in between, so they are still valid here.
    if (setjmp(s->err.jump)) {
        s->failed = true;
        s->error_code = s->err.pub.msg_code;
        End(*s);
        return -1;
    }
    step(*s, job);
    return 0;
}

}  // namespace

// The braces zero the whole state, so End finds null pointers for whatever was never made. If
// Create fails, this constructor throws and the destructor does not run, but RunC has already
// called End.
TJpegSession::TJpegSession(Kind kind) : state_(new State{}) {
    state_->compressing = kind == Kind::Compress;
    state_->decompress.err = &state_->err.pub;
    state_->compress.err = &state_->err.pub;
    jpeg_errors::Install(&state_->err);
    RunStep(Create, nullptr);
}

TJpegSession::~TJpegSession() { End(*state_); }

// The exception is thrown here, after RunC has returned, so it never passes through libjpeg's C
// frames.
void TJpegSession::RunStep(void (*step)(State&, void*), void* job) {
    if (!state_->failed && RunC(state_.get(), step, job) == 0) return;
    throw EJPEG(state_->error_code);
}

std::uint8_t* TJpegSession::TakePixels() {
    std::uint8_t* pixels = state_->pixels;
    // Ownership passes to the caller; End would otherwise free the pixels.
    state_->pixels = nullptr;
    return pixels;
}

JpegMarkers TJpegSession::TakeMarkers() { return jpeg_markers::Collect(&state_->saved); }

EncodedJpeg TJpegSession::TakeOutput() {
    // Finish must come before the pointer and size are read. The buffer then belongs to the
    // result, and clearing the state's pointer keeps End from releasing it as well.
    jpeg_destination::Finish(&state_->output);
    EncodedJpeg result;
    result.bytes.reset(state_->output.out);
    result.size = state_->output.size;
    state_->output.out = nullptr;
    state_->output.size = 0;
    return result;
}

namespace {
// Atomic because sessions may run on several threads; relaxed order is enough for a count that
// guards no other data.
std::atomic<unsigned long long> g_header_parses{0};
}  // namespace

unsigned long long detail::JpegHeaderParses() { return g_header_parses.load(std::memory_order_relaxed); }

namespace jpeg_session {

// Takes the first empty slot, so a session can hold four blocks and a fifth request fails. The
// block is stored in the state before it is checked or used, so a later longjmp cannot leak it.
void* Allocate(State& s, std::size_t bytes) {
    for (void*& block : s.blocks)
        if (!block) {
            block = std::malloc(bytes);
            if (!block) ERREXIT1(Common(s), JERR_OUT_OF_MEMORY, 0);
            return block;
        }
    ERREXIT1(Common(s), JERR_OUT_OF_MEMORY, 1);
    return nullptr;
}

std::uint8_t* AllocatePicture(State& s, std::size_t bytes) {
    // A session holds one picture at a time: a pointer from an earlier call is dead after this
    // unless TakePixels took it.
    FreePixels(s.pixels);
    s.pixels = AllocatePixels(bytes);
    if (!s.pixels) ERREXIT1(Common(s), JERR_OUT_OF_MEMORY, 2);
    return s.pixels;
}

void ReadHeader(State& s, const std::uint8_t* data, std::size_t size, bool keep_markers) {
    g_header_parses.fetch_add(1, std::memory_order_relaxed);
    // libjpeg reads straight from this memory without copying it, so the data must stay valid for
    // later steps too.
    jpeg_mem_src(&s.decompress, data, static_cast<unsigned long>(size));
    if (keep_markers) jpeg_markers::Keep(&s.decompress);
    jpeg_read_header(&s.decompress, TRUE);
    // Take only reports a failed malloc; raising it here sends it down the same path as libjpeg's
    // own errors, and End frees what was taken.
    if (keep_markers && jpeg_markers::Take(&s.decompress, &s.saved) != 0)
        ERREXIT1(&s.decompress, JERR_OUT_OF_MEMORY, 3);
}

void StartOutput(State& s, std::size_t expected) { jpeg_destination::Start(&s.compress, &s.output, expected); }

}  // namespace jpeg_session

}  // namespace tolvenor
