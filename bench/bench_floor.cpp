// SPDX-License-Identifier: GPL-3.0-or-later
// The single-thread floor of a batch run: every file named is read, decoded
// and encoded again at quality 90 with the program's own codec (the decode
// and encode settings every turn uses), one file after the other in this one
// process. No turn, no metadata, nothing written: what a run on one thread
// cannot do with less, and what a run on several must divide.
//
// Usage: build/bench/bench_floor FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "base/file_io.h"
#include "imaging/jpeg_codec.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 64;
    }
    constexpr int kQuality = 90;
    const auto start = std::chrono::steady_clock::now();
    std::size_t encoded = 0;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::vector<std::uint8_t> bytes = tolvenor::ReadWholeFile(argv[i]);
            const tolvenor::TBitmap picture = tolvenor::DecodeJpeg(bytes.data(), bytes.size()).picture;
            // The size is used, so the encode cannot be left out.
            encoded += tolvenor::EncodeJpeg(picture, kQuality).size;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%d files decoded and encoded at quality %d in %.3f s (%.1f MB encoded)\n", argc - 1, kQuality,
                took.count(), static_cast<double>(encoded) / 1e6);
}
