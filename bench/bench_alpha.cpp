// Colour reduction of pictures with alpha, for compare_alpha.sh:
//   --error A.png B.png   the mean difference of the premultiplied samples of two pictures
//                         of one size, 0..255 (each colour sample times alpha / 255, and
//                         alpha), and the largest
//   --ours A.png [B.png]  reduces A to 256 entries with alpha as the PNG target does (best
//                         of three runs), prints the seconds and the error; writes B
//   --opaque A.png        the seconds the same reduction takes of A's colours without alpha
//   --stages A.png        the milliseconds of each stage of A's conversion to a PNG of 256
//                         colours, as the route runs them (decode keeping alpha, reduce,
//                         encode into memory), best of three
// Pictures are read by libpng as 8-bit RGBA samples as stored, no gamma applied.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/png/png_codec.h"
#include "platform/stream.h"
#include "reduce/reduce_colors.h"

using namespace vorlix;

namespace {

// Times the reduction of a picture to 256 colours and measures the error it leaves. Load brings a
// PNG into an RGBA buffer, ToBitmap turns that into the Bitmap the reduction takes, and FromBitmap
// brings the result back, so Compare and Save work on one layout. The stage timing goes another
// way and reads and writes through the PNG codec itself. The exit code is 0 after a measurement, 1
// when Load, Save or the size check of --error fails, and 2 with the usage text for other
// arguments.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> px;  // R, G, B, A rows top-down
};

bool Load(const char* path, Rgba& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // These transforms bring every colour type to four 8-bit samples: palettes and low-bit greys
    // are expanded, 16-bit samples lose their low byte, grey is copied to three channels, and a
    // picture without alpha gets 255 after its blue sample. They must be set before
    // png_read_update_info, or the rows would not fit the four bytes a pixel reserved below.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image run all passes of an interlaced file into the same rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.px.resize(size_t(out.width) * size_t(out.height) * 4);
    std::vector<png_bytep> rows;
    // All rows lie in one block: in a picture 10 pixels wide, row 2 starts at byte 2 * 10 * 4 =
    // 80.
    for (int y = 0; y < out.height; ++y) rows.push_back(&out.px[size_t(y) * size_t(out.width) * 4]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Without alpha the fourth sample is dropped and not blended in, so the colours of transparent
// pixels stay as stored.
Bitmap ToBitmap(const Rgba& p, bool alpha) {
    Bitmap b;
    b.SetPixelLayout(alpha ? PixelLayout::Bgra32 : PixelLayout::Bgr24);
    b.SetSize(p.width, p.height);
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < p.height; ++y) {
        // The start of each row is asked from the Bitmap, so nothing here depends on how it lays
        // its rows out. The source steps 4 bytes a pixel, the target 3 or 4.
        uint8_t* row = b.Row(y);
        const uint8_t* s = &p.px[size_t(y) * size_t(p.width) * 4];
        for (int x = 0; x < p.width; ++x, s += 4, row += n) {
            row[0] = s[2];
            row[1] = s[1];
            row[2] = s[0];
            if (alpha) row[3] = s[3];
        }
    }
    return b;
}

Rgba FromBitmap(const Bitmap& b) {
    Rgba out;
    out.width = b.Width();
    out.height = b.Height();
    out.px.resize(size_t(out.width) * size_t(out.height) * 4);
    std::vector<uint8_t> line(size_t(out.width) * 4);
    for (int y = 0; y < out.height; ++y) {
        // ReadRowBgra is used in place of Row because the reduced Bitmap need not have the layout
        // ToBitmap chose; red and blue are then swapped back to the order Load gives.
        b.ReadRowBgra(y, line.data());
        uint8_t* o = &out.px[size_t(y) * size_t(out.width) * 4];
        for (int x = 0; x < out.width; ++x) {
            o[4 * x] = line[4 * x + 2];
            o[4 * x + 1] = line[4 * x + 1];
            o[4 * x + 2] = line[4 * x];
            o[4 * x + 3] = line[4 * x + 3];
        }
    }
    return out;
}

bool Save(const char* path, const Rgba& p) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A libpng error in a later call jumps back to here with a nonzero value; the file is closed,
    // but what was written so far stays on the disk.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y) png_write_row(png, &p.px[size_t(y) * size_t(p.width) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

struct Error {
    // Stands for "not compared": a real mean cannot be below 0.
    double mean = -1;
    int max = 0;
};

Error Compare(const Rgba& a, const Rgba& b) {
    Error e;
    if (a.width != b.width || a.height != b.height) return e;
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); i += 4) {
        // Each picture's colours are weighed by its own alpha, so colour under full transparency
        // counts for nothing. Red 200 at alpha 128 against red 180 at alpha 255 compares 100.4
        // with 180: 79.6 goes into the sum and 80 into the maximum, and the alpha samples add 127
        // more.
        const double ka = a.px[i + 3] / 255.0, kb = b.px[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            const double d = std::abs(a.px[i + c] * ka - b.px[i + c] * kb);
            sum += d;
            e.max = std::max(e.max, int(std::lround(d)));
        }
        const int d = std::abs(int(a.px[i + 3]) - int(b.px[i + 3]));
        sum += d;
        e.max = std::max(e.max, d);
    }
    // The size counts samples, four to a pixel, so alpha weighs as much in the mean as one colour.
    e.mean = sum / double(a.px.size());
    return e;
}

// The best of three runs of the reduction of a copy of picture, in seconds.
double TimeReduction(const Bitmap& picture, Bitmap* result) {
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        // Made before the clock starts, so each run reduces an untouched picture and the copying
        // is not timed.
        Bitmap copy(picture);
        const auto t0 = std::chrono::steady_clock::now();
        Bitmap reduced = ReduceBitmapColors(copy, ReductionMethod::ReduceByOctree, DitherMethod::DitherNearest, 8);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        // The caller gets the result of the last run, which need not be the fastest one.
        if (result) *result = std::move(reduced);
    }
    return best;
}

// Each stage keeps its own minimum, so the three printed times may come from different runs, and
// their sum can be less than any one run took.
int Stages(const char* path) {
    double best[3] = {1e30, 1e30, 1e30};
    const TCodec& png = PngCodec();
    for (int run = 0; run < 3; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        // Opened after t0, so opening the file counts as decoding.
        TFileStream in(path, FileMode::Read);
        TDecodeOptions options;
        options.KeepAlpha = true;
        TDecodedPicture decoded = png.Decode(in, options);
        auto t1 = std::chrono::steady_clock::now();
        Bitmap reduced =
            ReduceBitmapColors(decoded.Picture, ReductionMethod::ReduceByOctree, DitherMethod::DitherNearest, 8);
        auto t2 = std::chrono::steady_clock::now();
        TWarnings warnings;
        // The reduced picture is moved in, as it is not needed again. The stage ends only after
        // SaveToStream, so work that Encode leaves to the saving is counted too.
        std::unique_ptr<TGraphic> encoded = png.Encode(std::move(reduced), {}, {}, warnings);
        TMemoryStream out;
        encoded->SaveToStream(out);
        auto t3 = std::chrono::steady_clock::now();
        const double ms[3] = {std::chrono::duration<double, std::milli>(t1 - t0).count(),
                              std::chrono::duration<double, std::milli>(t2 - t1).count(),
                              std::chrono::duration<double, std::milli>(t3 - t2).count()};
        for (int i = 0; i < 3; ++i) best[i] = std::min(best[i], ms[i]);
    }
    std::printf("decode %.1f reduce %.1f encode %.1f ms\n", best[0], best[1], best[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Rgba a, b;
    if (argc == 4 && std::strcmp(argv[1], "--error") == 0) {
        if (!Load(argv[2], a) || !Load(argv[3], b)) return 1;
        const Error e = Compare(a, b);
        // Pictures of different sizes give exit code 1 and no output line.
        if (e.mean < 0) return 1;
        std::printf("%.4f %d\n", e.mean, e.max);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--ours") == 0) {
        if (!Load(argv[2], a)) return 1;
        Bitmap reduced;
        const double s = TimeReduction(ToBitmap(a, true), &reduced);
        const Rgba out = FromBitmap(reduced);
        const Error e = Compare(a, out);
        // Saved before printing, so a failed write leaves no numbers for a script to pick up.
        if (argc >= 4 && !Save(argv[3], out)) return 1;
        std::printf("%.4f %.4f %d\n", s, e.mean, e.max);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--opaque") == 0) {
        if (!Load(argv[2], a)) return 1;
        std::printf("%.4f\n", TimeReduction(ToBitmap(a, false), nullptr));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--stages") == 0) return Stages(argv[2]);
    std::fprintf(stderr,
                 "usage: bench_alpha --error A.png B.png | --ours A.png [B.png] | --opaque A.png | --stages A.png\n");
    return 2;
}
