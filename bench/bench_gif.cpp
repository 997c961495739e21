// Our GIF load and save beside giflib's DGifSlurp and EGifPutLine on one large
// photo-like 256-colour picture; prints the time ratios at the end.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/gif/gif_image.h"

using namespace vorlix;

namespace {

// Times the decoding and encoding of one 4000x3000 picture by TGIFImage and by giflib, all in
// memory, so no disk time falls in. ThePicture makes the pixels and a GIF of them once; both
// loaders read that GIF, and both savers write the same indexes with the same colours.
// RatioReporter keeps the shortest time of each benchmark function while it passes the runs on to
// the console, and main divides giflib's time by ours. The save of many tiny frames stands outside
// the ratios.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth shading with fine grain, quantised to 256 levels: long runs are rare and the
// string table fills up, as with a reduced photograph.
struct Picture {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> file;  // the picture as a GIF written by us
};

const Picture& ThePicture() {
    static const Picture pic = [] {
        Picture p;
        p.pixels.resize(static_cast<size_t>(kWidth) * kHeight);
        // The fixed seed gives the same pixels in every run of the program, so times from two runs
        // can be compared.
        std::mt19937 rng(12345);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                double v = 128 + 60 * std::sin(x * 0.004 + y * 0.001) + 50 * std::cos(y * 0.003 - x * 0.0007) +
                           10 * std::sin((x + y) * 0.05);
                // Grain is -3 to 3. The waves swing at most 60 + 50 + 10 = 120 around 128, so the
                // sum stays within 5 to 251 and the clamp is only a guard.
                int grain = static_cast<int>(rng() % 7) - 3;
                int c = static_cast<int>(v) + grain;
                p.pixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(c, 0, 255));
            }
        TGIFImage img;
        auto frame = std::make_unique<TGIFSubImage>(&img);
        // One colour for each value a pixel byte can have, so no index lacks an entry; entry 100
        // is 100, 155, 44 (300 & 255).
        for (int i = 0; i < 256; ++i)
            frame->ColorMap().AppendColor(MakeColorWord(uint8_t(i), uint8_t(255 - i), uint8_t((i * 3) & 255)));
        frame->SetFrameBounds(0, 0, kWidth, kHeight);
        // A copy, because GiflibSave still needs the indexes in p.pixels.
        frame->PixelData() = p.pixels;
        // The image takes over the frame, and the pointer is empty afterwards, so map, bounds and
        // pixels are set before.
        img.AppendFrame(std::move(frame));
        TMemoryStream s;
        img.SaveToStream(s);
        p.file = s.Bytes();
        return p;
    }();
    return pic;
}

// A reading position in bytes it does not own; the vector must outlive it.
struct MemReader {
    const std::vector<uint8_t>* data;
    size_t pos = 0;
};
int ReadMem(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<MemReader*>(gif->UserData);
    // Never reads past the end: with 10 bytes left and 255 asked for, 10 are copied and 10
    // returned, and giflib sees the short count.
    size_t k = std::min(static_cast<size_t>(n), r->data->size() - r->pos);
    std::memcpy(buf, r->data->data() + r->pos, k);
    r->pos += k;
    return static_cast<int>(k);
}
int WriteMem(GifFileType* gif, const GifByteType* buf, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buf, buf + n);
    // Returning the full count tells giflib that the write succeeded.
    return n;
}

void OurLoad(benchmark::State& state) {
    const Picture& pic = ThePicture();
    for (auto _ : state) {
        // A new image in each pass, so making and freeing it is timed, as opening and closing is
        // for giflib.
        TGIFImage img;
        TReadOnlyMemoryStream s(pic.file.data(), pic.file.size());
        img.LoadFromStream(s);
        // Reaching for the pixels inside the loop counts the decoding even if the load put it off.
        benchmark::DoNotOptimize(img.Frames()[0].PixelData().data());
    }
}

void GiflibLoad(benchmark::State& state) {
    const Picture& pic = ThePicture();
    for (auto _ : state) {
        MemReader r{&pic.file};
        int err = 0;
        GifFileType* gif = DGifOpen(&r, ReadMem, &err);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib could not read the picture");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &err);
    }
}

void OurSave(benchmark::State& state) {
    const Picture& pic = ThePicture();
    TGIFImage img;
    TReadOnlyMemoryStream in(pic.file.data(), pic.file.size());
    // Loaded once before the loop, so only the saving is timed.
    img.LoadFromStream(in);
    for (auto _ : state) {
        TMemoryStream s;
        img.SaveToStream(s);
        benchmark::DoNotOptimize(s.Bytes().data());
    }
}

void GiflibSave(benchmark::State& state) {
    const Picture& pic = ThePicture();
    std::vector<GifColorType> colors(256);
    // The same colours as in ThePicture, so both savers write the same map.
    for (int i = 0; i < 256; ++i) colors[i] = GifColorType{uint8_t(i), uint8_t(255 - i), uint8_t((i * 3) & 255)};
    std::vector<uint8_t> row(kWidth);
    for (auto _ : state) {
        std::vector<uint8_t> out;
        int err = 0;
        GifFileType* gif = EGifOpen(&out, WriteMem, &err);
        ColorMapObject* map = GifMakeMapObject(256, colors.data());
        // giflib wants this order: screen, image, then the lines from top to bottom. No global map
        // is given, so the colours go with the image.
        EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr);
        EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map);
        for (int y = 0; y < kHeight; ++y) {
            // EGifPutLine masks the pixels it is given in place, so each row goes through a buffer
            // and the shared picture stays unchanged.
            std::memcpy(row.data(), pic.pixels.data() + static_cast<size_t>(y) * kWidth, kWidth);
            EGifPutLine(gif, row.data(), kWidth);
        }
        EGifCloseFile(gif, &err);
        // giflib's writer works on its own copy of the map, so this one must be freed in every
        // pass.
        GifFreeMapObject(map);
        benchmark::DoNotOptimize(out.data());
    }
}

// 200,000 frames of one pixel without maps of their own (a 4.6 MB file): a save that
// counted the bits of every map for every frame would take minutes.
void OurSaveManyFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const uint8_t frame[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    for (int i = 0; i < frames; ++i) file.insert(file.end(), std::begin(frame), std::end(frame));
    file.push_back(0x3B);
    TGIFImage img;
    TReadOnlyMemoryStream in(file.data(), file.size());
    img.LoadFromStream(in);
    for (auto _ : state) {
        TMemoryStream s;
        img.SaveToStream(s);
        benchmark::DoNotOptimize(s.Bytes().data());
    }
}

BENCHMARK(OurLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(GiflibLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(OurSave)->Unit(benchmark::kMillisecond);
BENCHMARK(GiflibSave)->Unit(benchmark::kMillisecond);
// The fixed count of one keeps the library from repeating this save to fill its minimum time.
BENCHMARK(OurSaveManyFrames)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The best of the repetitions: on a shared machine the other runs only add noise.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Mean, median and the like arrive as runs too; only measured runs may become the best
            // time.
            if (r.run_type != Run::RT_Iteration) continue;
            // The bare function name, without arguments or repetition suffixes, gives all
            // repetitions one key: times of 52, 48 and 50 leave 48.
            const std::string name = r.run_name.function_name;
            double t = r.GetAdjustedRealTime();
            auto it = seconds.find(name);
            if (it == seconds.end() || t < it->second) seconds[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    bool given = false;
    for (char* a : args) given = given || std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    // Repetitions interleaved at random, so that a burst of load on a shared machine does
    // not fall on one side only.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // If the caller names a repetition count, it stands, and the interleaving is not added either.
    if (!given) {
        args.push_back(repetitions);
        args.push_back(interleave);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    ThePicture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* theirs) {
        auto a = reporter.seconds.find(ours), b = reporter.seconds.find(theirs);
        // Prints nothing when a filter left out one of the pair, or when our time is 0 and cannot
        // divide.
        if (a == reporter.seconds.end() || b == reporter.seconds.end() || a->second <= 0) return;
        // Above 1 ours is faster: 60 ms for giflib against 40 ms for ours prints 1.50.
        std::printf("ratio %s: giflib time / our time = %.2f (%s; best of the repetitions)\n", ours,
                    b->second / a->second, b->second >= a->second ? "ours at least as fast" : "ours SLOWER");
    };
    ratio("OurLoad", "GiflibLoad");
    ratio("OurSave", "GiflibSave");
    benchmark::Shutdown();
    return 0;
}
