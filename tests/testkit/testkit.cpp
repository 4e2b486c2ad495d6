// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/testkit.h"

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <jerror.h>

namespace testkit {

using tolvenor::TBitmap;

TBitmap NumberedBitmap(int width, int height) {
    TBitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned n = static_cast<unsigned>(y * width + x + 1);
            b.SetPixel(x, y,
                       {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>((n >> 8) & 0xFF),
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
    if (options->sampling_h > 0) cinfo.comp_info[0].h_samp_factor = options->sampling_h;
    if (options->sampling_v > 0) cinfo.comp_info[0].v_samp_factor = options->sampling_v;
    jpeg_start_compress(&cinfo, TRUE);
    if (options->with_metadata) {
        static const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif), sizeof exif - 1);
        static const char comment[] = "fixture comment";
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), sizeof comment - 1);
    }
    if (!options->exif.empty()) {
        jpeg_write_m_header(&cinfo, JPEG_APP0 + 1, static_cast<unsigned int>(options->exif.size() + 6));
        for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'}) jpeg_write_m_byte(&cinfo, c);
        for (const std::uint8_t b : options->exif) jpeg_write_m_byte(&cinfo, b);
    }
    if (!options->icc_profile.empty())
        jpeg_write_icc_profile(&cinfo, options->icc_profile.data(),
                               static_cast<unsigned int>(options->icc_profile.size()));
    if (!options->xmp.empty()) {
        std::string payload("http://ns.adobe.com/xap/1.0/", 29);
        payload += options->xmp;
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(payload.data()),
                          static_cast<unsigned int>(payload.size()));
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
        default: break;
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

namespace {

// The coefficients of every component, copied out of libjpeg's arrays into
// one malloc-allocated buffer, component after component.
struct CoefficientsJob {
    const std::uint8_t* data;
    std::size_t size;
    JpegCoefficients::Component components[MAX_COMPONENTS];  // without their vectors filled
    int count;
    int width, height;
    bool progressive, arithmetic;
    unsigned restart_interval;
    JCOEF* blocks;
    std::uint16_t quant[MAX_COMPONENTS][DCTSIZE2];
};

// No destructible locals: a longjmp from libjpeg skips nothing.
int ReadCoefficientsC(CoefficientsJob* job) {
    jpeg_decompress_struct cinfo;
    Err err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Fail;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(job->blocks);
        job->blocks = nullptr;
        return -1;
    }
    jpeg_mem_src(&cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    job->count = cinfo.num_components;
    job->width = static_cast<int>(cinfo.image_width);
    job->height = static_cast<int>(cinfo.image_height);
    job->progressive = cinfo.progressive_mode;
    job->arithmetic = cinfo.arith_code;
    job->restart_interval = cinfo.restart_interval;
    std::size_t total = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        total += std::size_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks * DCTSIZE2;
    job->blocks = static_cast<JCOEF*>(std::malloc(total * sizeof(JCOEF) + 1));
    if (!job->blocks) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 0);
    JCOEF* next = job->blocks;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        job->components[c].h_samp = comp.h_samp_factor;
        job->components[c].v_samp = comp.v_samp_factor;
        job->components[c].width_in_blocks = static_cast<int>(comp.width_in_blocks);
        job->components[c].height_in_blocks = static_cast<int>(comp.height_in_blocks);
        for (int i = 0; i < DCTSIZE2; ++i) job->quant[c][i] = comp.quant_table->quantval[i];
        for (JDIMENSION y = 0; y < comp.height_in_blocks; ++y) {
            JBLOCKARRAY row =
                cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], y, 1, FALSE);
            std::memcpy(next, row[0], std::size_t{comp.width_in_blocks} * sizeof(JBLOCK));
            next += std::size_t{comp.width_in_blocks} * DCTSIZE2;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

}  // namespace

JpegCoefficients ReadCoefficients(const std::vector<std::uint8_t>& jpeg) {
    CoefficientsJob job{};
    job.data = jpeg.data();
    job.size = jpeg.size();
    if (ReadCoefficientsC(&job) != 0) throw std::runtime_error("coefficients cannot be read");
    JpegCoefficients out{job.width, job.height, job.progressive, job.arithmetic, job.restart_interval, {}};
    const JCOEF* next = job.blocks;
    for (int c = 0; c < job.count; ++c) {
        JpegCoefficients::Component comp = job.components[c];
        comp.quant.assign(job.quant[c], job.quant[c] + DCTSIZE2);
        const std::size_t n = std::size_t(comp.width_in_blocks) * comp.height_in_blocks * DCTSIZE2;
        comp.blocks.assign(next, next + n);
        next += n;
        out.components.push_back(std::move(comp));
    }
    std::free(job.blocks);
    return out;
}

std::vector<std::uint8_t> CodedData(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = 2; i + 3 < jpeg.size();) {
        if (jpeg[i] != 0xFF) throw std::runtime_error("no marker where one belongs");
        const int marker = jpeg[i + 1];
        if (marker == 0xC4 || marker == 0xCC || marker == 0xDA)
            return {jpeg.begin() + static_cast<long>(i), jpeg.end()};
        i += 2 + ((std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
    }
    throw std::runtime_error("no coded data");
}

void WriteJpegFile(const std::string& path, const TBitmap& bitmap, const JpegOptions& options) {
    WriteBytes(path, WriteJpegBytes(bitmap, options));
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

int ThreadCount() {
    std::thread([] {}).join();
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

bool ThreadCountSettlesAt(int count) {
    for (int tries = 0; tries < 500; ++tries) {
        if (ThreadCount() <= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TempDir::TempDir(const std::filesystem::path& base) {
    std::string templ = (base / "tolvenor-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make folders read-only; give the rights back so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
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

std::vector<std::uint8_t> CameraExif(int width, int height, int orientation,
                                     const std::vector<std::uint8_t>& thumbnail) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Tolvenor";
    exif["Exif.Image.Model"] = "Bench Camera";
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    exif["Exif.Photo.DateTimeOriginal"] = "2021:06:05 04:03:02";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
    exif["Exif.Photo.PixelXDimension"] = static_cast<std::uint32_t>(width);
    exif["Exif.Photo.PixelYDimension"] = static_cast<std::uint32_t>(height);
    if (!thumbnail.empty())
        Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return blob;
}

namespace {

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void Append(std::vector<std::uint8_t>& b, const char* four) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(four[i]));
}

void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}

// s15Fixed16Number
void AppendFixed(std::vector<std::uint8_t>& b, double v) {
    Append32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536))));
}

std::vector<std::uint8_t> XyzTag(double x, double y, double z) {
    std::vector<std::uint8_t> t;
    Append(t, "XYZ ");
    Append32(t, 0);
    AppendFixed(t, x);
    AppendFixed(t, y);
    AppendFixed(t, z);
    return t;
}

}  // namespace

std::vector<std::uint8_t> DisplayP3Profile(std::size_t at_least) {
    // Version 2 matrix/TRC display profile: description, white point, the
    // three primaries adapted to D50, and gamma 2.2 curves.
    std::vector<std::pair<const char*, std::vector<std::uint8_t>>> tags;
    std::vector<std::uint8_t> desc;
    Append(desc, "desc");
    Append32(desc, 0);
    const std::string text = kIccDescription;
    Append32(desc, static_cast<std::uint32_t>(text.size() + 1));
    desc.insert(desc.end(), text.begin(), text.end() + 1);
    desc.resize(desc.size() + 8 + 3 + 67, 0);  // no Unicode or ScriptCode text
    tags.push_back({"desc", desc});
    tags.push_back({"wtpt", XyzTag(0.9642, 1.0, 0.8249)});
    tags.push_back({"rXYZ", XyzTag(0.5151, 0.2412, -0.0011)});
    tags.push_back({"gXYZ", XyzTag(0.2920, 0.6922, 0.0419)});
    tags.push_back({"bXYZ", XyzTag(0.1571, 0.0666, 0.7841)});
    std::vector<std::uint8_t> curve;
    Append(curve, "curv");
    Append32(curve, 0);
    Append32(curve, 1);
    curve.push_back(0x02);  // gamma 2.2 in u8Fixed8
    curve.push_back(0x33);
    for (const char* trc : {"rTRC", "gTRC", "bTRC"}) tags.push_back({trc, curve});
    const std::size_t fixed = 128 + 4 + 12 * (tags.size() + 1);
    std::size_t size = fixed;
    for (auto& [sig, data] : tags) size += (data.size() + 3) / 4 * 4;
    std::vector<std::uint8_t> pad;
    Append(pad, "data");
    Append32(pad, 0);
    Append32(pad, 1);  // binary
    const std::size_t pad_bytes = at_least > size + 12 ? at_least - size - 12 : 0;
    for (std::size_t i = 0; i < pad_bytes; ++i) pad.push_back(static_cast<std::uint8_t>(i * 7 + i / 251));
    tags.push_back({"tolv", pad});

    std::vector<std::uint8_t> p(128, 0);
    Put32(p, 8, 0x02100000);
    std::memcpy(&p[12], "mntrRGB XYZ ", 12);
    Put32(p, 24, (2021u << 16) | 6u);  // 2021-06-05 04:03:02
    Put32(p, 28, (5u << 16) | 4u);
    Put32(p, 32, (3u << 16) | 2u);
    std::memcpy(&p[36], "acsp", 4);
    Put32(p, 68, static_cast<std::uint32_t>(std::lround(0.9642 * 65536)));
    Put32(p, 72, 65536);
    Put32(p, 76, static_cast<std::uint32_t>(std::lround(0.8249 * 65536)));
    Append32(p, static_cast<std::uint32_t>(tags.size()));
    std::size_t offset = 128 + 4 + 12 * tags.size();
    for (auto& [sig, data] : tags) {
        Append(p, sig);
        Append32(p, static_cast<std::uint32_t>(offset));
        Append32(p, static_cast<std::uint32_t>(data.size()));
        offset += (data.size() + 3) / 4 * 4;
    }
    for (auto& [sig, data] : tags) {
        p.insert(p.end(), data.begin(), data.end());
        p.resize((p.size() + 3) / 4 * 4, 0);
    }
    Put32(p, 0, static_cast<std::uint32_t>(p.size()));
    return p;
}

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool HaveCommand(const std::string& name) {
    int status = 0;
    RunCommand("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string Quoted(const std::string& path) {
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::vector<std::string> ExifToolTags(const std::string& path, const std::vector<std::string>& tags) {
    std::string command = "exiftool -q -q -T -n -sep ', '";
    for (const std::string& t : tags) command += " -" + t;
    const std::string out = RunCommand(command + " " + Quoted(path) + " 2>/dev/null");
    std::vector<std::string> values;
    std::string value;
    for (char c : out.substr(0, out.find('\n'))) {
        if (c == '\t') {
            values.push_back(value);
            value.clear();
        } else {
            value += c;
        }
    }
    values.push_back(value);
    values.resize(tags.size(), "-");
    return values;
}

std::vector<std::vector<std::uint8_t>> ExifToolBinaries(const std::string& path, const std::vector<std::string>& tags) {
    // One run for them all: exiftool writes each tag to a file of its own.
    TempDir out;
    std::string command = "exiftool -q -q -b -W " + Quoted(out / "%t.bin");
    for (const std::string& t : tags) command += " -" + t;
    RunCommand(command + " " + Quoted(path) + " 2>/dev/null");
    std::vector<std::vector<std::uint8_t>> values;
    for (const std::string& t : tags) {
        const std::string file = out / (t.substr(t.find(':') + 1) + ".bin");
        values.push_back(std::filesystem::exists(file) ? ReadBytes(file) : std::vector<std::uint8_t>{});
    }
    return values;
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

double MeanDifference(const tolvenor::TBitmap& a, const tolvenor::TBitmap& b) {
    long long sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const tolvenor::TColor p = a.Pixel(x, y), q = b.Pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return static_cast<double>(sum) / (3.0 * a.Width() * a.Height());
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
    ::tzset();
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_, old_.c_str(), 1);
    else
        ::unsetenv(name_);
    ::tzset();
}

}  // namespace testkit
