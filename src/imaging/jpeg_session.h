// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One libjpeg decompress or compress object, its error manager and what its
// work allocates, freed together on one path, as TurboJPEG's instance does.
// The work runs as steps: plain functions called under the session's
// setjmp. A step holds nothing with a destructor, so that error_exit's
// longjmp skips nothing; a step that fails ends the session there and then,
// and Run throws libjpeg's message code as an EJPEG.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <jpeglib.h>

#include "imaging/jpeg_types.h"
#include "imaging/jpeg_destination.h"
#include "imaging/jpeg_errors.h"
#include "imaging/jpeg_markers.h"

namespace tolvenor {

class TJpegSession {
public:
    enum class Kind { Decompress, Compress };

    // What a step works on: plain data throughout.
    struct State {
        static constexpr int kBlocks = 4;
        jpeg_decompress_struct decompress;  // the one of the two the kind names
        jpeg_compress_struct compress;
        jpeg_errors::ErrorManager err;
        bool compressing;
        bool created;
        bool failed;                      // a step failed and ended the session
        int error_code;                   // libjpeg's, of that step
        void* blocks[kBlocks];            // from Allocate
        std::uint8_t* pixels;             // from AllocatePicture, unless taken
        jpeg_markers::Saved saved;        // from ReadHeader, unless taken
        jpeg_destination::Buffer output;  // from StartOutput, unless taken
    };

    // Makes the libjpeg object; what it cannot make is thrown as an EJPEG.
    explicit TJpegSession(Kind kind);
    ~TJpegSession();
    TJpegSession(const TJpegSession&) = delete;
    TJpegSession& operator=(const TJpegSession&) = delete;

    // Calls Step(state, job) under the session's setjmp. Once a step has
    // failed, every later Run throws the same error without running.
    template <auto Step, class Job>
    void Run(Job& job) {
        RunStep([](State& s, void* j) { Step(s, *static_cast<Job*>(j)); }, &job);
    }

    j_decompress_ptr Decompress() { return &state_->decompress; }
    const jpeg_decompress_struct& Decompress() const { return state_->decompress; }
    j_compress_ptr Compress() { return &state_->compress; }
    // The data ran out before the picture was complete, so far.
    bool DataEndedEarly() const { return state_->err.data_ended_early; }

    // What the steps made, handed over to the caller.
    std::uint8_t* TakePixels();
    JpegMarkers TakeMarkers();
    EncodedJpeg TakeOutput();

private:
    void RunStep(void (*step)(State&, void*), void* job);
    std::unique_ptr<State> state_;
};

// For steps. Each fails through libjpeg's error_exit.
namespace jpeg_session {
// `bytes` of malloc memory, kept until the session ends.
void* Allocate(TJpegSession::State& s, std::size_t bytes);
// Pixel memory for a picture (AllocatePixels), for TakePixels.
std::uint8_t* AllocatePicture(TJpegSession::State& s, std::size_t bytes);
// Points the decompressor at `data` and reads the header, keeping the
// segments the encoder carries over when `keep_markers`.
void ReadHeader(TJpegSession::State& s, const std::uint8_t* data, std::size_t size, bool keep_markers);
// The compressor writes to memory, `expected` bytes to start with.
void StartOutput(TJpegSession::State& s, std::size_t expected);
}  // namespace jpeg_session

namespace detail {
// How many JPEG headers libjpeg has read in this process (every decode,
// header read and coefficient read starts with one): what a test counts to
// see that a photo's header is parsed once.
unsigned long long JpegHeaderParses();
}  // namespace detail

}  // namespace tolvenor
