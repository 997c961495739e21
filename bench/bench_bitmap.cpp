// Bitmap and BMP speed on a 6000x4000 picture. BMP reading and writing are set beside
// the floor they cannot beat: reading the file's bytes and copying them once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "pixels/bitmap.h"
#include "platform/stream.h"

using namespace vorlix;

namespace {

// Times loading, saving, layout changes and stretching of one synthetic 24-bit picture. Picture
// and BmpPath build their data on first use and keep it until the process ends, so the benchmarks
// share one source picture and one temporary BMP file, and building them falls outside the timed
// part. The BMP benchmarks give their rate in bytes of that file, the layout and Bgr24 stretch
// benchmarks in pixels. The file is deleted only after the last benchmark has run.
constexpr int kWidth = 6000, kHeight = 4000;

const Bitmap& Picture() {
    static const Bitmap picture = [] {
        Bitmap b;
        b.SetPixelLayout(PixelLayout::Bgr24);
        b.SetSize(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = b.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                // The casts keep the low 8 bits: at x = 300, y = 5 the pixel is blue 44, green 5
                // and red 41 (300 ^ 5 = 297, less 256).
                row[3 * x] = uint8_t(x);
                row[3 * x + 1] = uint8_t(y);
                row[3 * x + 2] = uint8_t(x ^ y);
            }
        }
        return b;
    }();
    return picture;
}

const std::string& BmpPath() {
    static const std::string path = [] {
        // The process id in the name keeps two runs at the same time from using one file.
        std::string p =
            (std::filesystem::temp_directory_path() / ("vorlix-bench-" + std::to_string(::getpid()) + ".bmp")).string();
        Bitmap b = Picture();
        TFileStream f(p, FileMode::Create);
        b.SaveToStream(f);
        return p;
    }();
    return path;
}

void BM_FileReadPlusMemcpy(benchmark::State& state) {
    const std::string& path = BmpPath();
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        // Takes memory in the first pass only; later passes find the vector at its size already.
        copy.resize(bytes.size());
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_FileReadPlusMemcpy)->Unit(benchmark::kMillisecond);

void BM_BmpLoad(benchmark::State& state) {
    const std::string& path = BmpPath();
    for (auto _ : state) {
        Bitmap b;
        b.LoadFromPath(path);
        benchmark::DoNotOptimize(b.Row(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
}
BENCHMARK(BM_BmpLoad)->Unit(benchmark::kMillisecond);

void BM_FileWritePlusMemcpy(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ReadWholeFile(BmpPath());
    const std::string out = BmpPath() + ".out";
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // The stream goes out of scope inside the pass, so its closing is timed with the writing,
        // here and in BM_BmpSave.
        TFileStream f(out, FileMode::Create);
        f.WriteBuffer(copy.data(), copy.size());
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FileWritePlusMemcpy)->Unit(benchmark::kMillisecond);

void BM_BmpSave(benchmark::State& state) {
    Bitmap b = Picture();
    const std::string out = BmpPath() + ".out";
    for (auto _ : state) {
        TFileStream f(out, FileMode::Create);
        b.SaveToStream(f);
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(BmpPath())));
}
BENCHMARK(BM_BmpSave)->Unit(benchmark::kMillisecond);

void BM_FormatChange(benchmark::State& state) {
    // The argument is the number of a PixelLayout, as registered with Arg below.
    const PixelLayout to = static_cast<PixelLayout>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Every pass needs a picture still in Bgr24, since the last pass changed its own; the copy
        // is made while the timer stands still.
        Bitmap b = Picture();
        state.ResumeTiming();
        b.SetPixelLayout(to);
        benchmark::DoNotOptimize(b.Row(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_FormatChange)
    ->Arg(int(PixelLayout::DeviceFormat))
    ->Arg(int(PixelLayout::Rgb16))
    ->Arg(int(PixelLayout::Indexed8))
    ->Arg(int(PixelLayout::Indexed4))
    ->Unit(benchmark::kMillisecond);

void BM_StretchDraw(benchmark::State& state) {
    const Bitmap& src = Picture();
    // The argument is a percentage: 50 gives 3000x2000, 150 gives 9000x6000.
    const int w = int(kWidth * state.range(0) / 100), h = int(kHeight * state.range(0) / 100);
    for (auto _ : state) {
        // Made anew in the timed part, so the result includes setting up the target.
        Bitmap dst;
        dst.SetPixelLayout(PixelLayout::Bgr24);
        dst.SetSize(w, h);
        // The cast is needed for a non-const parameter; all benchmarks share this picture, so
        // drawing must not change it.
        dst.StretchDrawGraphic(TRect(0, 0, w, h), const_cast<Bitmap*>(&src));
        benchmark::DoNotOptimize(dst.Row(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}
BENCHMARK(BM_StretchDraw)->Arg(50)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_StretchDrawToDevice(benchmark::State& state) {
    const Bitmap& src = Picture();
    for (auto _ : state) {
        // Keeps the layout a new Bitmap starts with, where BM_StretchDraw sets Bgr24; the size is
        // that of its 50 percent case, so the two can be set side by side.
        Bitmap dst;
        dst.SetSize(kWidth / 2, kHeight / 2);
        dst.StretchDrawGraphic(TRect(0, 0, kWidth / 2, kHeight / 2), const_cast<Bitmap*>(&src));
        benchmark::DoNotOptimize(dst.Row(0));
    }
}
BENCHMARK(BM_StretchDrawToDevice)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter left out all benchmarks that use the file, this call first creates it and then
    // removes it.
    std::remove(BmpPath().c_str());
    return 0;
}
