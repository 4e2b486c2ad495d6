#include "testkit/testkit.h"

#include <dirent.h>
#include <stdlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace testkit {

using tolvenor::TBitmap;

TBitmap NumberedBitmap(int width, int height) {
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned n = static_cast<unsigned>(y * width + x + 1);
            b.SetPixel(x, y, {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>((n >> 8) & 0xFF),
                              static_cast<std::uint8_t>((n >> 16) & 0x7F)});
        }
    return b;
}

TBitmap PhotoLikeBitmap(int width, int height, unsigned seed) {
    TBitmap b(width, height);
    unsigned state = seed * 2654435761u + 1;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 24) & 7) - 4;
    };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            int r = static_cast<int>(120 + 90 * std::sin(6.0 * fx + seed) * std::cos(3.0 * fy));
            int g = static_cast<int>(110 + 80 * std::cos(5.0 * fy - 2.0 * fx));
            int bl = static_cast<int>(100 + 70 * std::sin(9.0 * (fx + fy)));
            if (((x / 97) + (y / 61)) % 5 == 0) r = 255 - r;  // a few hard edges
            auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp(bl + noise());
            row[3 * x + 1] = clamp(g + noise());
            row[3 * x + 2] = clamp(r + noise());
        }
    }
    return b;
}

namespace {

struct Err {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Err*>(cinfo->err)->jump, 1); }

// No destructible locals: a longjmp from libjpeg skips nothing. The `h`
// rows written are the `rows_given` of `rows` over and over.
int CompressRows(const std::uint8_t* rows, int rows_given, int w, int h, int components, J_COLOR_SPACE in_space,
                 const JpegOptions* options, unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct cinfo;
    Err err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Fail;
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(*out);
        *out = nullptr;
        return -1;
    }
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = in_space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options->quality, TRUE);
    if (options->kind == JpegKind::AdobeCmyk) cinfo.write_Adobe_marker = TRUE;
    if (options->kind == JpegKind::Cmyk) cinfo.write_Adobe_marker = FALSE;
    if (options->kind == JpegKind::Progressive) jpeg_simple_progression(&cinfo);
    if (options->kind == JpegKind::Restarts) cinfo.restart_interval = 2;
    if (options->kind == JpegKind::Arithmetic) cinfo.arith_code = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    if (options->with_metadata) {
        static const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif), sizeof exif - 1);
        static const char comment[] = "fixture comment";
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), sizeof comment - 1);
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::size_t y = cinfo.next_scanline % static_cast<JDIMENSION>(rows_given);
        JSAMPROW row = const_cast<JSAMPROW>(rows + y * w * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

// Fixture writer: a plain libjpeg compressor fed rows in the colour space
// that the kind asks for; `height` rows, the bitmap's again and again.
std::vector<std::uint8_t> Encode(const TBitmap& bitmap, int height, const JpegOptions& options) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<std::uint8_t> rows;
    int components = 3;
    J_COLOR_SPACE in_space = JCS_RGB;
    switch (options.kind) {
    case JpegKind::Gray:
        components = 1;
        in_space = JCS_GRAYSCALE;
        break;
    case JpegKind::Cmyk:
    case JpegKind::AdobeCmyk:
        components = 4;
        in_space = JCS_CMYK;
        break;
    default:
        break;
    }
    rows.resize(static_cast<std::size_t>(w) * h * components);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const tolvenor::TColor c = bitmap.Pixel(x, y);
            std::uint8_t* p = &rows[(static_cast<std::size_t>(y) * w + x) * components];
            if (components == 1) {
                p[0] = static_cast<std::uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
            } else if (components == 4) {
                // Plain CMYK with no black; inverted as Adobe writers store it.
                const bool inverted = options.kind == JpegKind::AdobeCmyk;
                p[0] = inverted ? c.r : 255 - c.r;
                p[1] = inverted ? c.g : 255 - c.g;
                p[2] = inverted ? c.b : 255 - c.b;
                p[3] = inverted ? 255 : 0;
            } else {
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }

    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    if (CompressRows(rows.data(), h, w, height, components, in_space, &options, &out, &out_size) != 0)
        throw std::runtime_error("fixture JPEG could not be written");
    std::vector<std::uint8_t> bytes(out, out + out_size);
    std::free(out);
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> WriteJpegBytes(const TBitmap& bitmap, const JpegOptions& options) {
    return Encode(bitmap, bitmap.Height(), options);
}

std::vector<std::uint8_t> WriteFlatJpegBytes(int width, int height, tolvenor::TColor colour,
                                             const JpegOptions& options) {
    TBitmap row(width, 1);
    for (int x = 0; x < width; ++x) row.SetPixel(x, 0, colour);
    return Encode(row, height, options);
}

std::size_t ScanDataOffset(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) return i + 2 + ((std::size_t{bytes[i + 2]} << 8) | bytes[i + 3]);
    throw std::runtime_error("no scan header");
}

void WriteJpegFile(const std::string& path, const TBitmap& bitmap, const JpegOptions& options) {
    WriteBytes(path, WriteJpegBytes(bitmap, options));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tolvenor-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make folders read-only; give the rights back so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<JpegSegment> JpegSegments(const std::vector<std::uint8_t>& b) {
    std::vector<JpegSegment> out;
    std::size_t i = 0;
    while (i + 1 < b.size()) {
        if (b[i] != 0xFF) {
            ++i;
            continue;
        }
        const int marker = b[i + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9) {
            out.push_back({marker, {}});
            i += 2;
            continue;
        }
        if (i + 3 >= b.size()) break;
        const std::size_t len = (static_cast<std::size_t>(b[i + 2]) << 8) | b[i + 3];
        const std::size_t end = std::min(b.size(), i + 2 + len);
        out.push_back({marker, std::vector<std::uint8_t>(b.begin() + i + 4, b.begin() + end)});
        i = end;
        // Entropy-coded data follows a scan header; skip to the next marker.
        if (marker == 0xDA) {
            while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0x00 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)))
                ++i;
        }
    }
    return out;
}

int OpenDescriptorCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

std::string CorpusDir() {
#ifdef TOLVENOR_CORPUS_DIR
    if (std::filesystem::is_directory(TOLVENOR_CORPUS_DIR)) return TOLVENOR_CORPUS_DIR;
#endif
    return {};
}

}  // namespace testkit
