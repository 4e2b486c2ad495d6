// SPDX-License-Identifier: GPL-3.0-or-later
// One-file rotation against the floor of the same work: decoding the source
// alone plus encoding the turned result alone, with the same parameters.
// Run by hand: build/bench/bench_rotate. The paired figures printed at the
// end (BM_RotateOverFloor) are the ones to hold against the goals; the
// separate medians are kept for the absolute times.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/orientation.h"
#include "imaging/rotate.h"
#include "imaging/rotation.h"
#include "testkit/phone_photo.h"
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
        // As a camera writes it: an EXIF block with a 160 x 120 thumbnail and
        // a colour profile, which every Rotate carries over and makes true.
        testkit::JpegOptions options{testkit::JpegKind::Baseline, 90};
        options.exif =
            testkit::CameraExif(kWidth, kHeight, 1, testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(160, 120)));
        options.icc_profile = testkit::DisplayP3Profile();
        bytes = testkit::WriteJpegBytes(testkit::PhotoLikeBitmap(kWidth, kHeight), options);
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
    for (auto _ : state)
        Rotate(Photo().source, Photo().dir / ("new" + std::to_string(n++) + ".jpg"), {angle, {.Quality = 90}}, box);
    for (int i = 0; i < n; ++i) std::filesystem::remove(Photo().dir / ("new" + std::to_string(i) + ".jpg"));
}

// Over an existing file, which is flushed to disk before it replaces it.
void BM_RotateReplacing(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    const std::string dst = Photo().dir / "replaced.jpg";
    SilentBox box;
    for (auto _ : state) Rotate(Photo().source, dst, {angle, {.Quality = 90}}, box);
}

// The floor of one Rotate: the source decoded alone and the turned result
// encoded alone. Freeing the bitmap and the bytes is part of it, as in Rotate.
void FloorOnce(const TBitmap& turned) {
    TBitmap d = DecodeJpeg(Photo().bytes.data(), Photo().bytes.size()).picture;
    benchmark::DoNotOptimize(d.Data());
    EncodedJpeg e = EncodeJpeg(turned, 90);
    benchmark::DoNotOptimize(e.bytes.get());
}

TBitmap TurnedPhoto(int angle) {
    return CreateRotatedBitmap(DecodeJpeg(Photo().bytes.data(), Photo().bytes.size()).picture, angle, clWindow);
}

void BM_Floor(benchmark::State& state) {
    const TBitmap turned = TurnedPhoto(static_cast<int>(state.range(0)));
    for (auto _ : state) FloorOnce(turned);
}

void BM_TurnOnly(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    const TBitmap decoded = DecodeJpeg(Photo().bytes.data(), Photo().bytes.size()).picture;
    for (auto _ : state) {
        TBitmap t = CreateRotatedBitmap(decoded, angle, clWindow);
        benchmark::DoNotOptimize(t.Data());
    }
}

// An EXIF orientation undone on the decoded photo, as --auto-orient makes
// its pixels: 5 and 6 turn it on its side, to be held against
// BM_TurnOnly/90; 2 mirrors and 3 is the half turn.
void BM_UprightOnly(benchmark::State& state) {
    const TPixelMove move = TPixelMove::Upright(static_cast<int>(state.range(0)));
    const TBitmap decoded = DecodeJpeg(Photo().bytes.data(), Photo().bytes.size()).picture;
    for (auto _ : state) {
        TBitmap t = MovePixels(decoded, move);
        benchmark::DoNotOptimize(t.Data());
    }
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Per angle, Rotate's processor time over its floor's, one pair at a time.
std::map<int, std::vector<double>>& PairRatios() {
    static std::map<int, std::vector<double>> ratios;
    return ratios;
}

// Rotate and its floor in turn within every iteration, each timed in
// processor time, taking turns at going first: a pair sees one state of the
// machine, whose speed drifts over seconds, so the ratio within a pair is
// steadier than a ratio of separate medians.
void BM_RotateOverFloor(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    const TBitmap turned = TurnedPhoto(angle);
    SilentBox box;
    const auto rotate = [&](int n) {
        const double t0 = ThreadCpuMs();
        Rotate(Photo().source, Photo().dir / ("pair" + std::to_string(n) + ".jpg"), {angle, {.Quality = 90}}, box);
        return ThreadCpuMs() - t0;
    };
    const auto floor = [&] {
        const double t0 = ThreadCpuMs();
        FloorOnce(turned);
        return ThreadCpuMs() - t0;
    };
    int n = 0;
    for (auto _ : state) {
        double r, f;
        if (n % 2) {
            f = floor();
            r = rotate(n);
        } else {
            r = rotate(n);
            f = floor();
        }
        PairRatios()[angle].push_back(r / f);
        ++n;
    }
    for (int i = 0; i < n; ++i) std::filesystem::remove(Photo().dir / ("pair" + std::to_string(i) + ".jpg"));
}

// An Ultra HDR photo against the same photo without its parts: the
// 4000 x 3000 primary with a gain map of a quarter of each side (a
// sixteenth of the pixels), and its XMP directory and MPF index.
struct PhoneFixture {
    testkit::TempDir dir;
    std::string with_map, plain;
    PhoneFixture() {
        with_map = dir / "hdr.jpg";
        plain = dir / "plain.jpg";
        const testkit::PhonePhotoOptions hdr{.gain_map_width = kWidth / 4,
                                             .gain_map_height = kHeight / 4,
                                             .width = kWidth,
                                             .height = kHeight,
                                             .textured_gain_map = true};
        testkit::WriteBytes(with_map, testkit::MakePhonePhoto(hdr).bytes);
        testkit::PhonePhotoOptions alone = hdr;
        alone.gain_map = false;
        testkit::WriteBytes(plain, testkit::MakePhonePhoto(alone).bytes);
    }
};

PhoneFixture& PhonePhotos() {
    static PhoneFixture fixture;
    return fixture;
}

// Per way of turning (0 usual, 1 lossless), the photo with its gain map over
// the photo alone, one pair at a time as in BM_RotateOverFloor.
std::map<int, std::vector<double>>& GainMapRatios() {
    static std::map<int, std::vector<double>> ratios;
    return ratios;
}

void BM_GainMapOverPlain(benchmark::State& state) {
    const bool lossless = state.range(0) != 0;
    SilentBox box;
    const auto rotate = [&](const std::string& source) {
        const double t0 = ThreadCpuMs();
        Rotate(source, PhonePhotos().dir / "turned.jpg", {90, {.Quality = 90, .Lossless = lossless}}, box);
        return ThreadCpuMs() - t0;
    };
    int n = 0;
    for (auto _ : state) {
        double with_map, plain;
        if (n++ % 2) {
            plain = rotate(PhonePhotos().plain);
            with_map = rotate(PhonePhotos().with_map);
        } else {
            with_map = rotate(PhonePhotos().with_map);
            plain = rotate(PhonePhotos().plain);
        }
        GainMapRatios()[lossless].push_back(with_map / plain);
    }
}

// The XMP part of a photo's metadata alone: an editor's packet (several
// namespaces, a thumbnail, the values to make true, padding) read and
// written again for a turned picture, as each photo of a run does.
void BM_XmpPacket(benchmark::State& state) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "   xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
        "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"\n"
        "   xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\"\n"
        "   xmp:CreatorTool=\"Editor 12.1\" xmp:ModifyDate=\"2024-05-01T10:00:00+02:00\"\n"
        "   tiff:Orientation=\"6\" tiff:Make=\"Camera\" tiff:Model=\"Model X\"\n"
        "   exif:PixelXDimension=\"4000\" exif:PixelYDimension=\"3000\" photoshop:ColorMode=\"3\"\n"
        "   xmpMM:DocumentID=\"xmp.did:0123456789abcdef\" xmpMM:InstanceID=\"xmp.iid:fedcba9876543210\">\n"
        "  <dc:creator><rdf:Seq><rdf:li>A. Photographer</rdf:li></rdf:Seq></dc:creator>\n"
        "  <dc:rights><rdf:Alt><rdf:li xml:lang=\"x-default\">All rights reserved</rdf:li></rdf:Alt></dc:rights>\n"
        "  <dc:subject><rdf:Bag><rdf:li>tower</rdf:li><rdf:li>evening</rdf:li><rdf:li>city</rdf:li></rdf:Bag>"
        "</dc:subject>\n"
        "  <xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:width>256</xmpGImg:width>"
        "<xmpGImg:height>192</xmpGImg:height><xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>" +
        std::string(2000, 'A') +
        "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails>\n"
        " </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n" +
        std::string(2048, ' ') + "\n<?xpacket end=\"w\"?>";
    JpegMarkers markers;
    // The signature with its closing zero byte, then the packet.
    const std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
    JpegMarker segment{0xE1, std::vector<std::uint8_t>(payload.begin(), payload.end())};
    markers.segments.push_back(segment);
    const TThumbnailMaker no_thumbnail = [](int) { return std::vector<std::uint8_t>{}; };
    for (auto _ : state) {
        TPhotoMetadata metadata(markers);
        std::vector<JpegMarker> out = metadata.SegmentsFor(3000, 4000, no_thumbnail);
        if (out.empty() || !metadata.LeftOut().empty()) state.SkipWithError("the packet was not kept");
        benchmark::DoNotOptimize(out);
    }
}

// A header of Photoshop segments, each full of small resources, every other
// one a thumbnail that goes: the time grows with the segments' count alone
// (state.range(0) segments of about 64 KB), as the complexity line shows
// when the allocator keeps its freed memory
// (GLIBC_TUNABLES=glibc.malloc.trim_threshold=2000000000); otherwise the
// fresh pages of the larger header's copies add their own cost.
void BM_PhotoshopSegments(benchmark::State& state) {
    const char signature[] = "Photoshop 3.0";
    JpegMarkers markers;
    for (int s = 0; s < state.range(0); ++s) {
        JpegMarker segment{0xED, std::vector<std::uint8_t>(signature, signature + sizeof signature)};
        for (int k = 0; segment.payload.size() < 65000; ++k) {
            const std::uint16_t type = k % 2 ? 0x040C : 0x0404;
            const std::uint8_t resource[] = {'8',
                                             'B',
                                             'I',
                                             'M',
                                             static_cast<std::uint8_t>(type >> 8),
                                             static_cast<std::uint8_t>(type),
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             4,
                                             1,
                                             2,
                                             3,
                                             4};
            segment.payload.insert(segment.payload.end(), std::begin(resource), std::end(resource));
        }
        markers.segments.push_back(std::move(segment));
    }
    const TThumbnailMaker no_thumbnail = [](int) { return std::vector<std::uint8_t>{}; };
    for (auto _ : state) {
        TPhotoMetadata metadata(markers);
        std::vector<JpegMarker> out = metadata.SegmentsFor(3000, 4000, no_thumbnail);
        if (out.size() != markers.segments.size()) state.SkipWithError("segments were lost");
        benchmark::DoNotOptimize(out);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Floor)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_Rotate)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_RotateReplacing)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(2)->Repetitions(5);
BENCHMARK(BM_TurnOnly)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_UprightOnly)->Arg(2)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(1)->Repetitions(5);
BENCHMARK(BM_RotateOverFloor)->Arg(90)->Arg(37)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);
BENCHMARK(BM_GainMapOverPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3)->Repetitions(3);
BENCHMARK(BM_XmpPacket)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_PhotoshopSegments)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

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
    Rotate(Photo().source, dst, {angle, {.Quality = 90}}, box);  // warm up allocator and libraries
    std::ofstream("/proc/self/clear_refs") << "5";               // resets the peak to the present size
    const long before = StatusKb("VmRSS:");
    Rotate(Photo().source, dst, {angle, {.Quality = 90}}, box);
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
            std::printf("Rotate / floor at %d degrees, separate medians: %.3f real time, %.3f processor time\n", angle,
                        reporter.ms[rotate] / reporter.ms[floor], reporter.cpu_ms[rotate] / reporter.cpu_ms[floor]);
    }
    for (auto& [angle, ratios] : PairRatios()) {
        std::sort(ratios.begin(), ratios.end());
        const auto at = [&](double q) {
            return ratios[static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1))];
        };
        std::printf(
            "Rotate / floor at %d degrees, paired, processor time: median %.3f, quartiles %.3f - %.3f, %zu pairs "
            "(goal %s)\n",
            angle, at(0.5), at(0.25), at(0.75), ratios.size(), angle == 90 ? "<= 1.10" : "<= 1.25");
    }
    for (auto& [lossless, ratios] : GainMapRatios()) {
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "Photo with a quarter-size gain map / without, %s turn of 90, paired, processor time: median %.3f, "
            "quartiles %.3f - %.3f, %zu pairs (goal <= 1.15)\n",
            lossless ? "lossless" : "usual", ratios[ratios.size() / 2], ratios[(ratios.size() - 1) / 4],
            ratios[3 * (ratios.size() - 1) / 4], ratios.size());
    }
    for (int angle : {90, 37}) ReportPeakMemory(angle);
    benchmark::Shutdown();
}
