// JPEG decoding and encoding of a 6000x4000 picture. Given --fixture=DIR the picture comes
// from DIR/in.ppm and DIR/in.jpg, the files compare_jpeg.sh times djpeg and cjpeg on;
// given --make-fixture=DIR it only writes DIR/in.ppm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_image.h"
#include "pixels/bitmap.h"
#include "platform/stream.h"

using namespace vorlix;

namespace {

// Times decoding, encoding and the whole copy, encode and save of one picture through TJPEGImage,
// with the bare making of a Bitmap beside them. Photo and PhotoJpeg hold the picture and its
// compressed bytes; they are filled on first use, from MakePhoto or from the fixture files, and
// then stay. For this reason g_fixture must be set before either is called, which main does by
// going through the arguments first.
constexpr int kWidth = 6000, kHeight = 4000;
std::string g_fixture;

// Smooth shading, texture and sensor-like noise: the entropy a photograph gives the coder.
Bitmap MakePhoto() {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(kWidth, kHeight);
    uint32_t seed = 2024;
    std::vector<float> wave(kWidth);
    // One value per column, worked out ahead, so the pixel loop needs no sine.
    for (int x = 0; x < kWidth; ++x) wave[x] = std::sin(x * 0.013f) * 40.0f;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = b.Row(y);
        const float wy = std::cos(y * 0.009f) * 35.0f;
        for (int x = 0; x < kWidth; ++x) {
            // Wraps at 32 bits, which unsigned arithmetic allows; the fixed start gives the same
            // noise every time.
            seed = seed * 1664525u + 1013904223u;
            // The top four bits, 0 to 15, moved to -8 to 7; the low bits of such a generator
            // repeat after short periods.
            const int noise = int(seed >> 28) - 8;
            // Rises along the diagonal from 60 to 179; at x = 3000, y = 2000 it is 60 + 5000 * 120
            // / 10000 = 120.
            const int base = 60 + (x + y) * 120 / (kWidth + kHeight);
            // A checkerboard of fields 37 wide and 23 high, used for green only: x = 40, y = 10
            // gives 1 + 0, odd, so 25; x = 40, y = 30 gives 1 + 1, even, so 0.
            const int texture = ((x / 37 + y / 23) & 1) ? 25 : 0;
            row[3 * x] = uint8_t(std::clamp(base + int(wave[x]) + noise, 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(base + int(wy) + texture + noise, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp(200 - base / 2 + int(wave[x] * 0.5f + wy) - noise, 0, 255));
        }
    }
    return b;
}

void WritePpm(const std::string& path, const Bitmap& b) {
    TFileStream f(path, FileMode::Create);
    // A single newline must follow the 255, since the pixels begin right after it and ReadPpm
    // skips exactly one byte there.
    std::string head = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    f.WriteBuffer(head.data(), head.size());
    std::vector<uint8_t> rgb(size_t(b.Width()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        const uint8_t* row = b.Row(y);
        for (int x = 0; x < b.Width(); ++x) {
            // PPM stores red first, the Bitmap blue first.
            rgb[3 * x] = row[3 * x + 2];
            rgb[3 * x + 1] = row[3 * x + 1];
            rgb[3 * x + 2] = row[3 * x];
        }
        f.WriteBuffer(rgb.data(), rgb.size());
    }
}

Bitmap ReadPpm(const std::string& path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    int w = 0, h = 0, maxval = 0, consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3)
        std::abort();
    // %n gives the length of the header up to the last digit and is not counted among the 3
    // results. For a 6000x4000 file from WritePpm it is 16, so the pixels begin at byte 17.
    const uint8_t* p = bytes.data() + consumed + 1;
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y, p += size_t(w) * 3) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = p[3 * x + 2];
            row[3 * x + 1] = p[3 * x + 1];
            row[3 * x + 2] = p[3 * x];
        }
    }
    return b;
}

Bitmap& Photo() {
    // Reads g_fixture on the first call only; a later change would have no effect.
    static Bitmap photo = g_fixture.empty() ? MakePhoto() : ReadPpm(g_fixture + "/in.ppm");
    return photo;
}

const std::vector<uint8_t>& PhotoJpeg() {
    static const std::vector<uint8_t> bytes = [] {
        if (!g_fixture.empty()) return ReadWholeFile(g_fixture + "/in.jpg");
        TJPEGImage jpeg;
        Bitmap copy(Photo());
        jpeg.CopyPictureFrom(copy);
        // The same quality as in the encoding benchmarks, so without a fixture the decoder is
        // timed on a picture compressed alike.
        jpeg.SetEncodeQuality(90);
        jpeg.Encode();
        return jpeg.Data().Bytes;
    }();
    return bytes;
}

// As a route reads a file: load the header, then decode on first use.
void BM_JpegDecode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = PhotoJpeg();
    for (auto _ : state) {
        TJPEGImage jpeg;
        if (g_fixture.empty()) {
            TReadOnlyMemoryStream in(bytes.data(), bytes.size());
            jpeg.LoadFromStream(in);
        } else {
            // With a fixture the reading of the file is timed as well; otherwise the bytes come
            // from memory.
            jpeg.LoadFromPath(g_fixture + "/in.jpg");
        }
        // Without this call the loop would not ask for a single pixel.
        benchmark::DoNotOptimize(jpeg.DecodedBitmap().Row(0));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

// The share of decoding that is only the making of the white 6000x4000 Bitmap it fills.
void BM_BitmapAllocation(benchmark::State& state) {
    for (auto _ : state) {
        Bitmap b;
        b.SetPixelLayout(PixelLayout::Bgr24);
        b.SetSize(kWidth, kHeight);
        benchmark::DoNotOptimize(b.Row(0));
    }
}
BENCHMARK(BM_BitmapAllocation)->Unit(benchmark::kMillisecond)->Iterations(3);

// What cjpeg does: compress a picture already in memory.
void BM_JpegEncode(benchmark::State& state) {
    TJPEGImage jpeg;
    // Copy and quality are set once before the loop, so the copying is left out of the time,
    // unlike in BM_JpegCopyEncodeSave.
    jpeg.CopyPictureFrom(Photo());
    jpeg.SetEncodeQuality(90);
    for (auto _ : state) {
        jpeg.Encode();
        benchmark::DoNotOptimize(jpeg.Data().Bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

// The route's whole write: take a copy of the Bitmap, encode, save through the atomic writer.
void BM_JpegCopyEncodeSave(benchmark::State& state) {
    const std::string path = (g_fixture.empty() ? std::string("/tmp") : g_fixture) + "/vorlix-bench-out.jpg";
    for (auto _ : state) {
        // A new image in each pass, so every pass pays for the copy, the encoding and the write;
        // each overwrites the file of the last, and it is removed after the loop.
        TJPEGImage jpeg;
        jpeg.CopyPictureFrom(Photo());
        jpeg.SetEncodeQuality(90);
        jpeg.SaveToPath(path);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_JpegCopyEncodeSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--make-fixture=", 15) == 0) {
            // Calls MakePhoto and not Photo, so a --fixture given earlier has no influence on what
            // is written.
            WritePpm(std::string(argv[i] + 15) + "/in.ppm", MakePhoto());
            return 0;
        }
        if (std::strncmp(argv[i], "--fixture=", 10) == 0) {
            g_fixture = argv[i] + 10;
            continue;
        }
        // Only the arguments not handled here go on to the benchmark library, with the program
        // name still first.
        rest.push_back(argv[i]);
    }
    // Made before timing starts.
    Photo();
    // Comes after the argument loop, as it needs g_fixture; without a fixture it compresses the
    // picture from Photo.
    PhotoJpeg();
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
