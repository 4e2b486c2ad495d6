// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libjpeg's memory destination, started in a buffer of the program's own
// sized for the output, so that it rarely has to grow and copy. When the
// output outgrows it, libjpeg moves to a buffer of its own and leaves the
// first one to its owner. For a session's steps: plain data, malloc and
// free.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace tolvenor::jpeg_destination {

struct Buffer {
    unsigned char* out;  // malloc-allocated; the output once finished
    unsigned long size;
    unsigned char* first;  // the buffer handed to libjpeg first
};

// Before jpeg_start_compress or jpeg_write_coefficients; `expected` bytes
// first (libjpeg makes its own buffer when they cannot be had).
void Start(j_compress_ptr cinfo, Buffer* buffer, std::size_t expected);
// After jpeg_finish_compress: `out` and `size` hold the output.
void Finish(Buffer* buffer);
// After an error: nothing is kept.
void Release(Buffer* buffer);

}  // namespace tolvenor::jpeg_destination
