// SPDX-License-Identifier: GPL-3.0-or-later
// A lossless turn against its floor, per sampling: copying the photo's
// entropy-coded data as `jpegtran -copy all` does without a turn (the
// coefficients read and written again, the segments kept), which no turn
// on the coefficients can undercut. Run by hand: build/bench/bench_lossless.
// Each iteration times the turn (TurnPhoto: the file read, the coefficients
// moved, the metadata made true, the output encoded in memory) and the copy
// one after the other, taking turns at going first, in processor time; the
// table printed at the end gives the medians of each and of the per-pair
// ratios. With TOLVENOR_BENCH_PHOTOS naming a folder, the photos are its
// 420.jpg, 422.jpg, 444.jpg, gray.jpg and progressive.jpg (lossless_bench.sh
// makes them); otherwise they are made here.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "base/file_io.h"
#include "base/memory.h"
#include "imaging/rotate.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

// A 12-megapixel photo whose sides are whole coding blocks at every sampling.
constexpr int kWidth = 4000, kHeight = 3008;

struct Kind {
    const char* name;
    const char* file;  // in TOLVENOR_BENCH_PHOTOS
    testkit::JpegKind kind;
    int sampling_h, sampling_v;
};

const Kind kKinds[] = {
    {"4:2:0", "420.jpg", testkit::JpegKind::Baseline, 2, 2},
    {"4:2:2", "422.jpg", testkit::JpegKind::Baseline, 2, 1},
    {"4:4:4", "444.jpg", testkit::JpegKind::Baseline, 1, 1},
    {"gray", "gray.jpg", testkit::JpegKind::Gray, 1, 1},
    {"progressive 4:2:0", "progressive.jpg", testkit::JpegKind::Progressive, 2, 2},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

struct Fixture {
    testkit::TempDir dir;
    std::string paths[kKindCount];
    Fixture() {
        if (const char* folder = std::getenv("TOLVENOR_BENCH_PHOTOS")) {
            for (int k = 0; k < kKindCount; ++k) paths[k] = std::string(folder) + "/" + kKinds[k].file;
            return;
        }
        const TBitmap picture = testkit::PhotoLikeBitmap(kWidth, kHeight);
        for (int k = 0; k < kKindCount; ++k) {
            testkit::JpegOptions options{kKinds[k].kind, 90};
            options.sampling_h = kKinds[k].sampling_h;
            options.sampling_v = kKinds[k].sampling_v;
            paths[k] = dir / ("photo" + std::to_string(k) + ".jpg");
            testkit::WriteJpegFile(paths[k], picture, options);
        }
    }
};

Fixture& Photos() {
    static Fixture fixture;
    return fixture;
}

class OpenGate : public IMemoryGate {
public:
    bool Enter(std::size_t) override { return true; }
    void Leave(std::size_t) override {}
};

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What `jpegtran -copy all` does with no turn asked for: the file read, its
// coefficients and every APPn and COM segment read, and written again with
// the same parameters into memory.
std::size_t CopyOnce(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    jpeg_error_mgr src_err{}, dst_err{};
    src.err = jpeg_std_error(&src_err);
    dst.err = jpeg_std_error(&dst_err);
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    jpeg_mem_src(&src, bytes.data(), bytes.size());
    jpeg_save_markers(&src, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&src, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&dst, &out, &size);
    jpeg_copy_critical_parameters(&src, &dst);
    dst.write_JFIF_header = FALSE;
    jpeg_write_coefficients(&dst, coefficients);
    for (jpeg_saved_marker_ptr m = src.marker_list; m; m = m->next)
        jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&dst);
    jpeg_destroy_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_decompress(&src);
    std::free(out);
    return size;
}

struct Pairs {
    std::vector<double> turn_ms, copy_ms, ratios;
};

// Per kind and angle.
std::map<std::pair<int, int>, Pairs>& AllPairs() {
    static std::map<std::pair<int, int>, Pairs> pairs;
    return pairs;
}

void BM_LosslessOverCopy(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0)), angle = static_cast<int>(state.range(1));
    const std::string& path = Photos().paths[k];
    OpenGate gate;
    const TTurnRequest request{angle, {.Lossless = true}};
    const auto turn = [&] {
        const double t0 = ThreadCpuMs();
        const TTurnedPhoto turned = TurnPhoto(path, request, gate);
        const double ms = ThreadCpuMs() - t0;
        if (!turned.Made || turned.Reencoded) state.SkipWithError("the turn was not lossless");
        return ms;
    };
    const auto copy = [&] {
        const double t0 = ThreadCpuMs();
        benchmark::DoNotOptimize(CopyOnce(path));
        return ThreadCpuMs() - t0;
    };
    Pairs& pairs = AllPairs()[{k, angle}];
    int n = 0;
    for (auto _ : state) {
        double t, c;
        if (n++ % 2) {
            c = copy();
            t = turn();
        } else {
            t = turn();
            c = copy();
        }
        pairs.turn_ms.push_back(t);
        pairs.copy_ms.push_back(c);
        pairs.ratios.push_back(t / c);
    }
    state.SetLabel(kKinds[k].name);
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int k = 0; k < kKindCount; ++k)
        for (int angle : {90, 180, 270}) b->Args({k, angle});
}

BENCHMARK(BM_LosslessOverCopy)->Apply(Arguments)->Unit(benchmark::kMillisecond)->MinTime(2);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // As the terminal tool keeps it for a lossless run.
    KeepFreedMemory(std::size_t(512) << 20);
    Photos();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-18s %6s %10s %10s %8s %16s %6s\n", "sampling", "angle", "copy ms", "turn ms", "ratio",
                "ratio quartiles", "pairs");
    for (const auto& [key, p] : AllPairs())
        std::printf("%-18s %6d %10.1f %10.1f %8.3f %7.3f - %6.3f %6zu\n", kKinds[key.first].name, key.second,
                    Median(p.copy_ms), Median(p.turn_ms), Median(p.ratios), Quantile(p.ratios, 0.25),
                    Quantile(p.ratios, 0.75), p.ratios.size());
    benchmark::Shutdown();
}
