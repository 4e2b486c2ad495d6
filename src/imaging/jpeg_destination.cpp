// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/jpeg_destination.h"

#include <cstdlib>

namespace tolvenor::jpeg_destination {

void Start(j_compress_ptr cinfo, Buffer* buffer, std::size_t expected) {
    buffer->size = static_cast<unsigned long>(expected);
    buffer->out = static_cast<unsigned char*>(std::malloc(buffer->size));
    buffer->first = buffer->out;
    // A null pointer with size 0 makes jpeg_mem_dest allocate a buffer itself.
    if (!buffer->out) buffer->size = 0;
    jpeg_mem_dest(cinfo, &buffer->out, &buffer->size);
}

void Finish(Buffer* buffer) {
    // They differ once libjpeg's own buffer holds the output.
    if (buffer->first != buffer->out) std::free(buffer->first);
    buffer->first = nullptr;
}

void Release(Buffer* buffer) {
    Finish(buffer);
    // Finish spares a first buffer that is still `out`, so it is freed once, here.
    std::free(buffer->out);
    buffer->out = nullptr;
}

}  // namespace tolvenor::jpeg_destination
