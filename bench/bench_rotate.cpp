// One-file rotation against the floor of the same work: decoding the source
// alone plus encoding the turned result alone, with the same parameters.
// Run by hand: build/bench/bench_rotate
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/rotate.h"
#include "imaging/rotation.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Fixture {
    testkit::TempDir dir;
    std::string source;
    std::vector<std::uint8_t> bytes;
    Fixture() {
        source = dir / "photo.jpg";
        bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(kWidth, kHeight), {testkit::JpegKind::Baseline, 90});
        testkit::WriteBytes(source, bytes);
    }
};

Fixture& Photo() {
    static Fixture fixture;
    return fixture;
}

class SilentBox : public IInformationBox {
    void ShowInformation(const std::string&) override {}
};

// Into a new file, as with results beside the source or in another folder.
void BM_Rotate(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    SilentBox box;
    int n = 0;
    for (auto _ : state) Rotate(Photo().source, Photo().dir / ("new" + std::to_string(n++) + ".jpg"), angle, true, 90, box);
    for (int i = 0; i < n; ++i) std::filesystem::remove(Photo().dir / ("new" + std::to_string(i) + ".jpg"));
}

// Over an existing file, which is flushed to disk before it replaces it.
void BM_RotateReplacing(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    const std::string dst = Photo().dir / "replaced.jpg";
    SilentBox box;
    for (auto _ : state) Rotate(Photo().source, dst, angle, true, 90, box);
}

void BM_Floor(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    const TBitmap decoded = DecodeJpeg(Photo().bytes.data(), Photo().bytes.size());
    const TBitmap turned = CreateRotatedBitmap(decoded, angle, clWindow);
    for (auto _ : state) {
        TBitmap d = DecodeJpeg(Photo().bytes.data(), Photo().bytes.size());
        benchmark::DoNotOptimize(d.Data());
        EncodedJpeg e = EncodeJpeg(turned, 90);
        benchmark::DoNotOptimize(e.bytes.get());
    }
}

void BM_TurnOnly(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    const TBitmap decoded = DecodeJpeg(Photo().bytes.data(), Photo().bytes.size());
    for (auto _ : state) {
        TBitmap t = CreateRotatedBitmap(decoded, angle, clWindow);
        benchmark::DoNotOptimize(t.Data());
    }
}

BENCHMARK(BM_Floor)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_Rotate)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_RotateReplacing)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_TurnOnly)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);

// Keeps every run's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type == Run::RT_Iteration && !ms.count(r.run_name.str())) || median) {
                ms[r.run_name.str()] = r.GetAdjustedRealTime();
                cpu_ms[r.run_name.str()] = r.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> ms, cpu_ms;
};

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return v;
}

// Peak resident memory of one Rotate, above what the process held before.
void ReportPeakMemory(int angle) {
    SilentBox box;
    const std::string dst = Photo().dir / "peak.jpg";
    Rotate(Photo().source, dst, angle, true, 90, box);  // warm up allocator and libraries
    std::ofstream("/proc/self/clear_refs") << "5";      // resets the peak to the present size
    const long before = StatusKb("VmRSS:");
    Rotate(Photo().source, dst, angle, true, 90, box);
    const long peak = StatusKb("VmHWM:");
    const RotatedSize turned = RotatedSizeFor(kWidth, kHeight, angle);
    const double budget_kb = (3.0 * kWidth * kHeight + 3.0 * turned.width * turned.height +
                              static_cast<double>(std::filesystem::file_size(dst))) *
                             1.10 / 1024;
    std::printf("peak memory of one Rotate at %d degrees: %.1f MB (budget %.1f MB: bitmaps + output + 10%%)\n", angle,
                (peak - before) / 1024.0, budget_kb / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    // The machine's speed drifts; interleaving the repetitions of the work
    // and of its floor lets both see the same drift.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Photo();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int angle : {90, 37}) {
        const std::string a = std::to_string(angle);
        const std::string rotate = "BM_Rotate/" + a + "/min_time:2.000/repeats:5";
        const std::string floor = "BM_Floor/" + a + "/min_time:2.000/repeats:5";
        if (reporter.ms[rotate] > 0 && reporter.ms[floor] > 0)
            std::printf("Rotate / floor at %d degrees: %.3f real time, %.3f processor time (goal %s)\n", angle,
                        reporter.ms[rotate] / reporter.ms[floor], reporter.cpu_ms[rotate] / reporter.cpu_ms[floor],
                        angle == 90 ? "<= 1.10" : "<= 1.25");
    }
    for (int angle : {90, 37}) ReportPeakMemory(angle);
    benchmark::Shutdown();
}
