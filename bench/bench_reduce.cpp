// Colour reduction speed. Without arguments: Google Benchmark cases on a 1000x1000
// photo-like picture. With --write-bmp PATH [W H]: writes the picture as a 24-bit BMP for
// another program. With --once [W H]: reduces the picture once by the octree (8 bits,
// nearest colour) and prints the seconds it took; compare_reduce.sh uses both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pixels/little_endian.h"
#include "reduce/reduce_colors.h"

using namespace vorlix;

namespace {

// Smooth gradients and broad waves plus per-pixel noise: millions of distinct colours,
// as a photograph has. The same numbers every run.
void FillPhotoRow(int y, int width, int height, uint8_t* bgr) {
    // The generator is seeded from the row number alone, so a row comes out the same whatever was
    // made before it. MakePhoto goes top down and WriteBmp bottom up, yet both give the same
    // picture. Row 0 starts from 0x9E3779B9, row 1 from 8.
    uint32_t s = 0x9E3779B9u ^ uint32_t(y) * 2654435761u;
    for (int x = 0; x < width; ++x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        double fx = double(x) / width, fy = double(y) / height;
        double r = 40 + 170 * fx + 30 * std::sin(fy * 9.0 + fx * 3.0);
        double g = 60 + 120 * fy + 50 * std::sin(fx * 7.0) * std::cos(fy * 5.0);
        double b = 200 - 150 * fx * fy + 35 * std::cos((fx + fy) * 11.0);
        // One generator step supplies all three channels: separate groups of five bits, each
        // shifted to -16..15.
        int n0 = int(s & 31) - 16, n1 = int((s >> 5) & 31) - 16, n2 = int((s >> 10) & 31) - 16;
        // The clamp is needed here: at the left edge red can fall to 40 - 30 - 16 = -6, which
        // becomes 0.
        auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
        bgr[3 * x] = clamp(b + n2);
        bgr[3 * x + 1] = clamp(g + n1);
        bgr[3 * x + 2] = clamp(r + n0);
    }
}

Bitmap MakePhoto(int width, int height) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(width, height);
    for (int y = 0; y < height; ++y) FillPhotoRow(y, width, height, b.Row(y));
    return b;
}

// Goes through PutLE32 because BMP fields are little-endian whatever the machine's own order.
void Put32(std::FILE* f, uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    std::fwrite(b, 1, 4, f);
}
void Put16(std::FILE* f, uint16_t v) {
    uint8_t b[2];
    PutLE16(b, v);
    std::fwrite(b, 1, 2, f);
}

// A plain 24-bit BMP, bottom row first, written a row at a time.
int WriteBmp(const char* path, int width, int height) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    // BMP rows are padded to a multiple of four bytes: a width of 1001 takes 3003 bytes and is
    // stored as 3004.
    uint32_t rowSize = (uint32_t(width) * 3 + 3) & ~3u;
    uint32_t image = rowSize * uint32_t(height);
    std::fwrite("BM", 1, 2, f);
    // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header.
    Put32(f, 54 + image);
    Put32(f, 0);
    Put32(f, 54);
    Put32(f, 40);
    Put32(f, uint32_t(width));
    // A positive height means the bottom row comes first, which the loop below relies on.
    Put32(f, uint32_t(height));
    Put16(f, 1);
    Put16(f, 24);
    // The last six header fields: only the second, the size of the pixel data, is not zero.
    for (int i = 0; i < 6; ++i) Put32(f, i == 1 ? image : 0);
    // Zeroed once; FillPhotoRow writes just width * 3 bytes, so the padding stays zero in each
    // row.
    std::vector<uint8_t> row(rowSize, 0);
    for (int y = height - 1; y >= 0; --y) {
        FillPhotoRow(y, width, height, row.data());
        std::fwrite(row.data(), 1, rowSize, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

// The picture is made before the clock starts. Only the seconds go to standard output, so a script
// can read them as they are.
int Once(int width, int height) {
    Bitmap photo = MakePhoto(width, height);
    auto t0 = std::chrono::steady_clock::now();
    Bitmap out = ReduceBitmapColors(photo, ReductionMethod::ReduceByOctree, DitherMethod::DitherNearest, 8);
    auto t1 = std::chrono::steady_clock::now();
    std::printf("%.4f\n", std::chrono::duration<double>(t1 - t0).count());
    return out.Width() == width ? 0 : 1;
}

void BM_Reduce(benchmark::State& state, ReductionMethod method, DitherMethod dither) {
    Bitmap photo = MakePhoto(1000, 1000);
    for (auto _ : state) {
        Bitmap out = ReduceBitmapColors(photo, method, dither, 8);
        benchmark::DoNotOptimize(out.Row(0));
    }
    // Counts pixels, so the reported items per second are source pixels per second.
    state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}

// Times the making of the palette by itself, on the same picture as BM_Reduce, to show its share
// of a whole reduction.
void BM_OctreePalette(benchmark::State& state) {
    Bitmap photo = MakePhoto(1000, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(MakeBitmapOctreePalette(photo, 256, 8, false));
    state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}

using RM = ReductionMethod;
using DM = DitherMethod;
BENCHMARK_CAPTURE(BM_Reduce, octree_nearest, RM::ReduceByOctree, DM::DitherNearest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reduce, octree_floyd, RM::ReduceByOctree, DM::DitherFloydSteinberg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reduce, octree_stucki, RM::ReduceByOctree, DM::DitherStucki)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reduce, websafe_floyd, RM::ReduceToWebSafe216, DM::DitherFloydSteinberg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reduce, halftone_nearest, RM::ReduceToHalftone256, DM::DitherNearest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reduce, gray_nearest, RM::ReduceToGrayRamp, DM::DitherNearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreePalette)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto size = [&](int first, int& w, int& h) {
        w = 6000;
        h = 4000;
        // Both numbers must be given: with W alone the default 6000 x 4000 stands. atoi turns text
        // that is no number into 0, which is refused, and the program exits with 2.
        if (argc > first + 1) {
            w = std::atoi(argv[first]);
            h = std::atoi(argv[first + 1]);
        }
        return w > 0 && h > 0;
    };
    int w, h;
    // The two modes are handled before Benchmark sees the arguments. size fills w and h before
    // either function reads them.
    if (argc >= 3 && std::strcmp(argv[1], "--write-bmp") == 0) return size(3, w, h) ? WriteBmp(argv[2], w, h) : 2;
    if (argc >= 2 && std::strcmp(argv[1], "--once") == 0) return size(2, w, h) ? Once(w, h) : 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
