// Our PNG decoder and encoder side by side with libpng on the same pictures: a 4000 x 3000
// photo-like RGB picture and a palette one. Prints our time over libpng's for each.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/png/png_image.h"
#include "pixels/bitmap.h"

using namespace vorlix;

namespace {

// Both pictures and both encoders' output buffers are sized from these. The raw RGB picture is
// 4000 x 3000 x 3 = 36,000,000 bytes, the palette one 12,000,000.
constexpr int kW = 4000, kH = 3000;

// Smooth shapes, texture and sensor-like noise: compresses like a photograph.
Bitmap MakePhoto() {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(kW, kH);
    // A fixed seed gives the same noise, and so the same picture, on each run; times from two runs
    // are then comparable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < kW; ++x) {
            double fx = x / double(kW), fy = y / double(kH);
            double r = 128 + 90 * std::sin(fx * 6.0 + fy * 2.0) + 20 * std::sin(x * 0.05) * std::cos(y * 0.03);
            double g = 110 + 80 * std::cos(fy * 5.0 - fx * 3.0) + 15 * std::sin((x + y) * 0.02);
            double bl = 100 + 70 * std::sin(fx * fy * 12.0) + 10 * std::cos(x * 0.11);
            // Converting a double outside 0..255 to uint8_t is undefined, hence the clamp. With
            // the present amplitudes nothing reaches it: red, the widest, stays within 128 ± (90 +
            // 20 + 3), that is 15..241. It matters once an amplitude is raised.
            auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // Bgr24 stores blue first. Each channel draws its own noise, and the separate
            // statements fix the order of the draws.
            row[3 * x] = clamp(bl + noise(rng));
            row[3 * x + 1] = clamp(g + noise(rng));
            row[3 * x + 2] = clamp(r + noise(rng));
        }
    }
    return b;
}

// Needs no colour search: the palette is pushed in the order that makes an entry's index equal to
// its bits, three of red, three of green, two of blue. Red 200, green 100, blue 50 give 6, 3 and
// 0, so 6 * 32 + 3 * 4 + 0 = 204, and entry 204 is (216, 108, 0). Changing the loop order or the
// shifts alone would break that match.
Bitmap MakePaletted(const Bitmap& photo) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Indexed8);
    TPalette palette;
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int bl = 0; bl < 4; ++bl)
                palette.push_back(RGBColor(uint8_t(r * 36), uint8_t(g * 36), uint8_t(bl * 85)));
    b.SetPaletteEntries(palette);
    b.SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) {
        const uint8_t* s = photo.Row(y);
        uint8_t* d = b.Row(y);
        for (int x = 0; x < kW; ++x)
            d[x] = uint8_t((s[3 * x + 2] >> 5) << 5 | (s[3 * x + 1] >> 5) << 2 | (s[3 * x] >> 6));
    }
    return b;
}

// Members are initialised in the order declared, so photo must stay above paletted, which is made
// from it.
struct Pictures {
    Bitmap photo = MakePhoto();
    Bitmap paletted = MakePaletted(photo);
    std::vector<uint8_t> photoFile, palettedFile;  // written by libpng with its defaults
};

void WriteFn(png_structp p, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered outside the vector, so there is nothing to flush. The function must still be
// passed: given null, libpng falls back to its own flush, which takes the io pointer for a FILE.
void FlushFn(png_structp) {}

// libpng writing a Bitmap; filter < 0 leaves libpng's adaptive choice.
std::vector<uint8_t> LibpngEncode(const Bitmap& b, int level, int filter) {
    std::vector<uint8_t> out;
    // 12,000,000 bytes up front keep most regrowing of the vector out of the measured time;
    // EncodeOurs reserves the same amount.
    out.reserve(size_t(kW) * kH);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng reports an error by jumping back here, and the caller then gets an empty file.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return {};
    }
    png_set_write_fn(p, &out, WriteFn, FlushFn);
    const bool indexed = b.Layout() == PixelLayout::Indexed8;
    png_set_IHDR(p, info, png_uint_32(b.Width()), png_uint_32(b.Height()), 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    if (indexed) {
        // PLTE is written with all 256 entries, black past the end of the bitmap's palette, so
        // that any index byte has a colour.
        plte.resize(256);
        for (size_t i = 0; i < 256; ++i) {
            RGBColor c = i < b.Palette().size() ? b.Palette()[i] : kBlack;
            plte[i] = png_color{c.r, c.g, c.b};
        }
        png_set_PLTE(p, info, plte.data(), 256);
    }
    png_set_compression_level(p, level);
    png_set_compression_window_bits(p, 15);
    png_set_compression_mem_level(p, 8);
    png_set_compression_strategy(p, 0);  // Z_DEFAULT_STRATEGY, as ours
    if (filter >= 0) png_set_filter(p, PNG_FILTER_TYPE_BASE, filter);
    png_write_info(p, info);
    // PNG stores red first and the bitmap blue first, so libpng swaps them as it takes each row.
    // Palette rows hold indexes and need no swap.
    if (!indexed) png_set_bgr(p);
    for (int y = 0; y < b.Height(); ++y) png_write_row(p, const_cast<png_bytep>(b.Row(y)));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

struct Reader {
    const std::vector<uint8_t>* data;
    size_t pos = 0;
};
void ReadFn(png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    // libpng expects exactly n bytes or an error. png_error does not return, so the copy below
    // runs only when the bytes are there.
    if (r->pos + n > r->data->size()) png_error(p, "short");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// Returns the size of the decoded pixels, or 0 on an error. No transformations are asked for, so
// palette pictures stay one byte a pixel and RGB ones come out red first.
size_t LibpngDecode(const std::vector<uint8_t>& file) {
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    Reader r{&file};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return 0;
    }
    png_set_read_fn(p, &r, ReadFn);
    png_read_info(p, info);
    const size_t stride = png_get_rowbytes(p, info);
    const size_t h = png_get_image_height(p, info);
    pixels.resize(stride * h);
    rows.resize(h);
    // The pointers lead into pixels, which must have its final size by now: a later resize could
    // move the buffer.
    for (size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * stride;
    png_read_image(p, rows.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return pixels.size();
}

// Makes the pictures and their files on the first call and keeps them for the whole run. The
// benchmarks call it ahead of their timed loops, so this slow work is not measured. Both decoders
// read the same libpng-written files.
Pictures& Shared() {
    static Pictures pictures = [] {
        Pictures p;
        p.photoFile = LibpngEncode(p.photo, 6, -1);
        p.palettedFile = LibpngEncode(p.paletted, 6, -1);
        return p;
    }();
    return pictures;
}

void DecodeOurs(benchmark::State& state, bool paletted) {
    const std::vector<uint8_t>& file = paletted ? Shared().palettedFile : Shared().photoFile;
    for (auto _ : state) {
        // A new object each time round, so its construction and destruction are timed, just as
        // LibpngDecode creates and destroys its structs.
        TPNGObject png;
        TReadOnlyMemoryStream s(file.data(), file.size());
        png.LoadFromStream(s);
        benchmark::DoNotOptimize(png.Width());
    }
}
void DecodeLibpng(benchmark::State& state, bool paletted) {
    const std::vector<uint8_t>& file = paletted ? Shared().palettedFile : Shared().photoFile;
    for (auto _ : state) benchmark::DoNotOptimize(LibpngDecode(file));
}
void EncodeOurs(benchmark::State& state, bool paletted) {
    Bitmap& b = paletted ? Shared().paletted : Shared().photo;
    for (auto _ : state) {
        TPNGObject png;
        // Handing the picture over counts towards our time; libpng reads its rows straight from
        // the bitmap.
        png.CopyPictureFrom(b);
        TMemoryStream out;
        out.Bytes().reserve(size_t(kW) * kH);
        png.SaveToStream(out);
        benchmark::DoNotOptimize(out.Size());
    }
}
void EncodeLibpng(benchmark::State& state, bool paletted) {
    Bitmap& b = paletted ? Shared().paletted : Shared().photo;
    // The same zlib level and the same filter as ours.
    for (auto _ : state) benchmark::DoNotOptimize(LibpngEncode(b, 7, PNG_FILTER_SUB).size());
}

// Keeps every run's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Keyed by name, so a later run of the same name replaces the earlier one. The time is in
        // the benchmark's unit, milliseconds for each case here, so the unit cancels out in the
        // ratio.
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Used both to register a case and to look up its time, so the two cannot drift apart. The longest
// name, Decode/Libpng/Palette8, has 22 characters and fits easily.
std::string Name(const char* op, const char* who, const char* kind) {
    char text[64];
    std::snprintf(text, sizeof text, "%s/%s/%s", op, who, kind);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    for (bool paletted : {false, true}) {
        const char* kind = paletted ? "Palette8" : "RGB";
        benchmark::RegisterBenchmark(Name("Decode", "Ours", kind).c_str(), DecodeOurs, paletted)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("Decode", "Libpng", kind).c_str(), DecodeLibpng, paletted)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("Encode", "Ours", kind).c_str(), EncodeOurs, paletted)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(Name("Encode", "Libpng", kind).c_str(), EncodeLibpng, paletted)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int status = 0;
    for (const char* op : {"Decode", "Encode"})
        for (const char* kind : {"RGB", "Palette8"}) {
            const std::string ours = Name(op, "Ours", kind), theirs = Name(op, "Libpng", kind);
            // A case left out by --benchmark_filter has no time, and its pair is skipped without
            // affecting the exit status.
            if (!reporter.times.count(ours) || !reporter.times.count(theirs)) continue;
            const double ratio = reporter.times[ours] / reporter.times[theirs];
            std::printf("png %s %s: ours / libpng = %.2f%s\n", op, kind, ratio, ratio > 1.2 ? "  (above 1.2)" : "");
            // One slow pair is enough to fail the program: 300 ms against 240 ms is 1.25 and exits
            // with 1.
            if (ratio > 1.2) status = 1;
        }
    benchmark::Shutdown();
    return status;
}
