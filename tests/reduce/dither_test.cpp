#include "reduce/dither.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "reduce/reduce_colors.h"
#include "reduce_test_util.h"

namespace vorlix {
namespace {

struct Tap {
    int row, offset, weight;
};
struct KernelSpec {
    DitherMethod method;
    int denominator;
    std::vector<Tap> taps;
};

// The diffusions written out on a whole-picture error array: each pixel's error goes to
// the pixels the kernel names (mirrored on right-to-left rows, dropped outside the
// picture) and a pixel takes value + (received + denominator/2) / denominator.
const std::vector<KernelSpec>& Kernels() {
    // One kernel a row, as the kernels are drawn.
    // clang-format off
    static const std::vector<KernelSpec> k = {
        {DitherMethod::DitherStucki, 42, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4},
                                          {1, 2, 2}, {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
        {DitherMethod::DitherSierra, 32, {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4},
                                          {1, 2, 2}, {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}},
        {DitherMethod::DitherJaJuNi, 48, {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5},
                                          {1, 2, 3}, {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
        {DitherMethod::DitherSteveArche, 200, {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
                                               {2, -2, 12}, {2, 0, 26}, {2, 2, 12}, {3, -3, 5}, {3, -1, 12},
                                               {3, 1, 12}, {3, 3, 5}}},
        {DitherMethod::DitherBurkes, 32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
    };
    // clang-format on
    return k;
}

std::vector<uint8_t> ReferenceDither(const Bitmap& src, const KernelSpec& k, TColorLookup& lookup) {
    const int w = src.Width(), h = src.Height();
    std::vector<int> err(size_t(w) * h * 3, 0);
    std::vector<uint8_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        int dir = (y % 2 == 0) ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            int x = dir > 0 ? i : w - 1 - i;
            const uint8_t* p = src.Row(y) + 3 * x;
            int in[3] = {p[2], p[1], p[0]}, v[3];
            for (int c = 0; c < 3; ++c)
                v[c] =
                    std::clamp(in[c] + (err[(size_t(y) * w + x) * 3 + c] + k.denominator / 2) / k.denominator, 0, 255);
            RGBColor chosen;
            out[size_t(y) * w + x] = lookup.MapColor(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), chosen);
            int e[3] = {v[0] - chosen.r, v[1] - chosen.g, v[2] - chosen.b};
            for (const Tap& t : k.taps) {
                int tx = x + t.offset * dir, ty = y + t.row;
                if (tx < 0 || tx >= w || ty >= h) continue;
                for (int c = 0; c < 3; ++c) err[(size_t(ty) * w + tx) * 3 + c] += t.weight * e[c];
            }
        }
    }
    return out;
}

// Floyd-Steinberg keeps its shares in one row of cells and three pending scalars per
// channel; this walks that bookkeeping step by step on plain arrays.
std::vector<uint8_t> ReferenceFloydSteinberg(const Bitmap& src, TColorLookup& lookup) {
    const int w = src.Width(), h = src.Height();
    std::vector<int> cells[3];
    for (auto& c : cells) c.assign(size_t(w) + 2, 0);
    int carry[3] = {}, below[3] = {}, behind[3] = {};
    std::vector<uint8_t> out(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const int dir = (y % 2 == 0) ? 1 : -1;
        int k = dir > 0 ? 0 : w + 1;
        for (int i = 0; i < w; ++i) {
            const int x = dir > 0 ? i : w - 1 - i;
            const uint8_t* p = src.Row(y) + 3 * x;
            const int in[3] = {p[2], p[1], p[0]};
            int v[3];
            for (int c = 0; c < 3; ++c) v[c] = std::clamp(in[c] + (cells[c][k] + carry[c] + 8) / 16, 0, 255);
            RGBColor chosen;
            out[size_t(y) * w + x] = lookup.MapColor(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), chosen);
            const int e[3] = {v[0] - chosen.r, v[1] - chosen.g, v[2] - chosen.b};
            for (int c = 0; c < 3; ++c) {
                if (e[c] == 0) {
                    carry[c] = 0;
                    continue;
                }
                cells[c][k] = behind[c] + 3 * e[c];
                behind[c] = below[c] + 5 * e[c];
                below[c] = e[c];
                carry[c] = 7 * e[c];
            }
            k += dir;
        }
        for (int c = 0; c < 3; ++c) {
            cells[c][k] = behind[c];
            carry[c] = below[c] = behind[c] = 0;
        }
    }
    return out;
}

// Drives an engine pixel by pixel through DitherPixel, as a caller without DitherRow would.
std::vector<uint8_t> ByPixel(const Bitmap& src, TDitherEngine& e) {
    std::vector<uint8_t> out(size_t(src.Width()) * src.Height());
    for (int y = 0; y < src.Height(); ++y) {
        while (e.Cursor() >= 0 && e.Cursor() < e.Columns()) {
            int x = e.Cursor();
            const uint8_t* p = src.Row(y) + 3 * x;
            out[size_t(y) * src.Width() + x] = e.DitherPixel(p[2], p[1], p[0]);
        }
        e.EndRow();
    }
    return out;
}

std::vector<uint8_t> ByRow(const Bitmap& src, TDitherEngine& e) {
    std::vector<uint8_t> out(size_t(src.Width()) * src.Height());
    for (int y = 0; y < src.Height(); ++y) e.DitherRow(src.Row(y), out.data() + size_t(y) * src.Width());
    return out;
}

// Hides the concrete lookup class so the engine takes its generic path.
class Opaque final : public TColorLookup {
public:
    explicit Opaque(TColorLookup& inner) : TColorLookup({}), inner_(inner) { colorCount_ = inner.ColorCount(); }
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override {
        return inner_.MapColor(r, g, b, chosen);
    }

private:
    TColorLookup& inner_;
};

TEST(DitherEngines, MatchTheWrittenOutDiffusion) {
    // Smooth ramps plus noise, odd sizes, and sizes of one pixel.
    const std::pair<int, int> sizes[] = {{13, 9}, {1, 6}, {6, 1}, {1, 1}, {2, 5}};
    TPalette cube = MakeCubePalette();
    TPalette few = {{0, 0, 0}, {255, 255, 255}, {200, 40, 40}, {30, 90, 220}, {128, 128, 128}};
    TNetscapeColorLookup netscape(cube);
    TSlowColorLookup slow(few);
    TColorLookup* lookups[] = {&netscape, &slow};
    for (auto [w, h] : sizes) {
        auto noise = testing_util::RandomColors(size_t(w) * h, uint32_t(w * 100 + h));
        std::vector<RGBColor> px(noise.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const RGBColor& n = noise[size_t(y) * w + x];
                px[size_t(y) * w + x] =
                    RGBColor(uint8_t(std::min(255, x * 19 + n.r % 40)), uint8_t(y * 27 % 256), uint8_t(n.b));
            }
        Bitmap src = testing_util::MakeBgr24(w, h, px);
        for (TColorLookup* lookup : lookups) {
            std::vector<KernelSpec> all = Kernels();
            all.push_back({DitherMethod::DitherFloydSteinberg, 16, {}});
            for (const KernelSpec& k : all) {
                std::vector<uint8_t> want = k.method == DitherMethod::DitherFloydSteinberg
                                                ? ReferenceFloydSteinberg(src, *lookup)
                                                : ReferenceDither(src, k, *lookup);
                auto byRow = MakeDitherEngine(k.method, w, *lookup);
                auto byPixel = MakeDitherEngine(k.method, w, *lookup);
                Opaque hidden(*lookup);
                auto generic = MakeDitherEngine(k.method, w, hidden);
                EXPECT_EQ(ByRow(src, *byRow), want) << int(k.method) << " " << w << "x" << h;
                EXPECT_EQ(ByPixel(src, *byPixel), want) << int(k.method) << " " << w << "x" << h;
                EXPECT_EQ(ByRow(src, *generic), want) << int(k.method) << " " << w << "x" << h;
            }
        }
    }
}

TEST(DitherEngines, NearestIsThePlainLookupInAnyOrder) {
    const TPalette& pal = StaticColors20();
    TSlowColorLookup lookup(pal);
    auto px = testing_util::RandomColors(7 * 4, 3);
    Bitmap src = testing_util::MakeBgr24(7, 4, px);
    auto e = MakeDitherEngine(DitherMethod::DitherNearest, 7, lookup);
    std::vector<uint8_t> got = ByRow(src, *e);
    for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(got[i], NearestPaletteIndex(pal, px[i])) << i;
}

TEST(DitherEngines, NearestRowsAgreeWithTheFullSearch) {
    // Thousands of distinct colours, each row's seen again two rows on, when other colours
    // have taken many of their remembered answers' places. Rows begin fresh or after a few
    // pixels mapped one at a time (a whole short row, even); pixels of three bytes and of
    // four, the last one ending its buffer on a left-to-right row and on a right-to-left one.
    const TPalette dup = {{10, 10, 10}, {200, 0, 0}, {10, 10, 10}, {0, 0, 0}, {200, 0, 0}};
    const TPalette one = {{90, 40, 200}};
    const TPalette many = testing_util::RandomColors(256, 21);
    const TPalette none;
    for (auto [w, h] : {std::pair{2000, 16}, std::pair{2, 5}, std::pair{1, 4}}) {
        std::vector<RGBColor> px;
        for (int y = 0; y < h; ++y) {
            auto row = testing_util::RandomColors(size_t(w), uint32_t(700 + y / 4 * 2 + y % 2));
            px.insert(px.end(), row.begin(), row.end());
        }
        for (const TPalette* pal : {&dup, &one, &many, &none}) {
            std::vector<uint8_t> want(px.size(), 0);
            if (!pal->empty())
                for (size_t i = 0; i < px.size(); ++i) want[i] = uint8_t(NearestPaletteIndex(*pal, px[i]));
            for (int bytes : {3, 4}) {
                std::vector<uint8_t> src(px.size() * bytes, 0xAA);
                for (size_t i = 0; i < px.size(); ++i) {
                    src[i * bytes] = px[i].b;
                    src[i * bytes + 1] = px[i].g;
                    src[i * bytes + 2] = px[i].r;
                }
                TSlowColorLookup lookup(*pal);
                auto e = MakeDitherEngine(DitherMethod::DitherNearest, w, lookup);
                std::vector<uint8_t> got(px.size(), 0x55);
                for (int y = 0; y < h; ++y) {
                    const uint8_t* row = src.data() + size_t(y) * w * bytes;
                    uint8_t* out = got.data() + size_t(y) * w;
                    for (int k = 0; k < std::min(y % 3, w); ++k) {
                        const int x = e->Cursor();
                        out[x] = e->DitherPixel(row[x * bytes + 2], row[x * bytes + 1], row[x * bytes]);
                    }
                    e->DitherRow(row, out, bytes);
                    ASSERT_EQ(e->Cursor(), y % 2 ? 0 : w - 1) << "the next row starts at its own end";
                }
                EXPECT_EQ(got, want) << w << "x" << h << ", " << pal->size() << " entries, " << bytes << " bytes";
            }
        }
    }
}

TEST(FloydSteinberg, UniformGrayRowAlternates) {
    TMonochromeLookup bw(MakeBlackWhitePalette());
    TFloydSteinbergDitherer e(8, bw);
    // First pixel: white, error -127; the second receives (-127*7 + 8) / 16 = -55 and
    // maps 73 to black (error 73); the carried error keeps the row alternating.
    RGBColor chosen;
    EXPECT_EQ(e.DitherPixel(128, 128, 128, chosen), 1);
    EXPECT_EQ(chosen, kWhite);
    EXPECT_EQ(e.DitherPixel(128, 128, 128, chosen), 0);
    EXPECT_EQ(chosen, kBlack);
    std::vector<uint8_t> got;
    for (int x = 2; x < 8; ++x) got.push_back(e.DitherPixel(128, 128, 128));
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 0, 1, 0, 1, 0}));
}

TEST(FloydSteinberg, ValuesClampAtTheReceivingPixel) {
    // 100 -> black, error +100; the next 255 receives +44 and is looked up as 255 (error
    // 0, not 44), so the following 127 receives nothing and stays black.
    TMonochromeLookup bw(MakeBlackWhitePalette());
    TFloydSteinbergDitherer e(3, bw);
    EXPECT_EQ(e.DitherPixel(100, 100, 100), 0);
    EXPECT_EQ(e.DitherPixel(255, 255, 255), 1);
    EXPECT_EQ(e.DitherPixel(127, 127, 127), 0);
}

TEST(FloydSteinberg, CursorRunsSerpentine) {
    TGrayScaleLookup g(MakeGrayRampPalette());
    TFloydSteinbergDitherer e(3, g);
    EXPECT_EQ(e.Cursor(), 0);
    EXPECT_EQ(e.Step(), 1);
    for (int i = 0; i < 3; ++i) e.DitherPixel(1, 2, 3);
    e.EndRow();
    EXPECT_EQ(e.Cursor(), 2);
    EXPECT_EQ(e.Step(), -1);
}

TEST(DitherEngines, KeepTheAverageBrightness) {
    // Error diffusion with black and white keeps a flat gray's mean: a wrong sign, weight
    // or row would show at once.
    TMonochromeLookup bw(MakeBlackWhitePalette());
    for (const KernelSpec& k : Kernels()) {
        for (int level : {40, 128, 200}) {
            Bitmap src = testing_util::MakeBgr24(64, 64, {RGBColor(uint8_t(level), uint8_t(level), uint8_t(level))});
            auto e = MakeDitherEngine(k.method, 64, bw);
            std::vector<uint8_t> out = ByRow(src, *e);
            double mean = 0;
            for (uint8_t i : out) mean += i * 255.0;
            mean /= double(out.size());
            EXPECT_NEAR(mean, level, 6) << int(k.method) << " at " << level;
        }
    }
}

}  // namespace
}  // namespace vorlix
