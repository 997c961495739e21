// Resampling speed, one thread: a photograph's size reduced to the web size a fit of
// 800x600 gives, by each filter, beside the nearest-pixel stretch; and an enlargement.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "pixels/resize.h"

using namespace vorlix;

namespace {

Bitmap Picture(int width, int height, PixelLayout layout) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(width, height);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < width * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = uint8_t((x / 3 + y) / 8 + (state >> 28));
        }
    }
    b.SetPixelLayout(layout);
    return b;
}

void Run(benchmark::State& state, int width, int height, int toWidth, int toHeight, ResizeFilter filter,
         PixelLayout layout) {
    Bitmap source = Picture(width, height, layout);
    for (auto _ : state) {
        Bitmap out = ResizePicture(source, toWidth, toHeight, filter);
        benchmark::DoNotOptimize(out.Row(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}

void BM_Fit24MP(benchmark::State& state) {
    Run(state, 6000, 4000, 800, 533, ResizeFilter(state.range(0)), PixelLayout::Bgr24);
}
BENCHMARK(BM_Fit24MP)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Fit4MP(benchmark::State& state) {
    Run(state, 2560, 1600, 800, 500, ResizeFilter(state.range(0)), PixelLayout::Bgr24);
}
BENCHMARK(BM_Fit4MP)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Fit4MP32Bit(benchmark::State& state) {
    Run(state, 2560, 1600, 800, 500, ResizeFilter::Lanczos3, PixelLayout::DeviceFormat);
}
BENCHMARK(BM_Fit4MP32Bit)->Unit(benchmark::kMillisecond);

void BM_HalveShrunkJpeg(benchmark::State& state) {
    // What follows a JPEG decoded at half its size for a fit of 800x600.
    Run(state, 2820, 1586, 800, 450, ResizeFilter::Lanczos3, PixelLayout::Bgr24);
}
BENCHMARK(BM_HalveShrunkJpeg)->Unit(benchmark::kMillisecond);

void BM_Enlarge3x(benchmark::State& state) {
    Run(state, 800, 500, 2400, 1500, ResizeFilter(state.range(0)), PixelLayout::Bgr24);
}
BENCHMARK(BM_Enlarge3x)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
