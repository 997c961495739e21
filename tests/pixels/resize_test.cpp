// The resampler against a plain one written here: every target pixel the weighted sum of
// the source pixels under the filter, in doubles, taken straight from the definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "pixels/resize.h"
#include "platform/exceptions.h"

using namespace vorlix;

namespace {

double Kernel(ResizeFilter f, double t) {
    const double pi = 3.14159265358979323846;
    auto sinc = [&](double x) { return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x); };
    switch (f) {
        case ResizeFilter::Box: return -0.5 <= t && t < 0.5 ? 1 : 0;
        case ResizeFilter::Triangle: return std::fabs(t) < 1 ? 1 - std::fabs(t) : 0;
        case ResizeFilter::Lanczos3: return std::fabs(t) < 3 ? sinc(t) * sinc(t / 3) : 0;
        default: return 0;
    }
}

// The weight of every source pixel for target pixel i of one axis, adding up to 1.
std::vector<double> Weights(ResizeFilter f, int src, int dst, int i) {
    const double scale = std::max(double(src) / dst, 1.0);
    const double centre = (i + 0.5) * src / dst;
    std::vector<double> w(static_cast<size_t>(src));
    double sum = 0;
    for (int j = 0; j < src; ++j) sum += w[j] = Kernel(f, (j + 0.5 - centre) / scale);
    for (double& v : w) v /= sum;
    return w;
}

// Samples of a picture, channels a pixel, row after row.
struct Picture {
    int width = 0, height = 0, channels = 3;
    std::vector<double> v;
    double& at(int x, int y, int c) { return v[(size_t(y) * width + x) * channels + c]; }
};

Picture Reference(const Picture& in, int width, int height, ResizeFilter f) {
    Picture out{width, height, in.channels, std::vector<double>(size_t(width) * height * in.channels, 0.0)};
    for (int y = 0; y < height; ++y) {
        const std::vector<double> wy = Weights(f, in.height, height, y);
        for (int x = 0; x < width; ++x) {
            const std::vector<double> wx = Weights(f, in.width, width, x);
            for (int sy = 0; sy < in.height; ++sy)
                for (int sx = 0; sx < in.width; ++sx)
                    for (int c = 0; c < in.channels; ++c)
                        out.at(x, y, c) += wy[sy] * wx[sx] * in.v[(size_t(sy) * in.width + sx) * in.channels + c];
        }
    }
    for (double& s : out.v) s = std::clamp(std::round(s), 0.0, 255.0);
    return out;
}

// Noise with a hard edge through it: every filter's lobes show.
Bitmap Noise(int width, int height, PixelLayout layout, uint32_t seed) {
    std::mt19937 random(seed);
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t base = x * 3 < width ? 20 : 230;
            b.SetPixelColor(x, y, RGBColor(uint8_t(base + random() % 25), uint8_t(random()), uint8_t(random() % 60)));
        }
    b.SetPixelLayout(layout);
    return b;
}

Picture Samples(const Bitmap& b) {
    Picture p{b.Width(), b.Height(), 3, {}};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const RGBColor c = b.PixelColor(x, y);
            p.v.insert(p.v.end(), {double(c.b), double(c.g), double(c.r)});
        }
    return p;
}

// The largest difference of a sample.
double Farthest(const Picture& a, const Picture& b) {
    double most = 0;
    for (size_t i = 0; i < a.v.size(); ++i) most = std::max(most, std::fabs(a.v[i] - b.v[i]));
    return most;
}

struct SizeCase {
    int srcW, srcH, dstW, dstH;
};
// Shrinking and enlarging, by whole and by odd factors, each side alone, and 1-pixel sides.
constexpr SizeCase kSizes[] = {
    {16, 16, 4, 4}, {32, 16, 4, 2}, {13, 7, 5, 3}, {7, 5, 13, 11}, {5, 4, 16, 12}, {9, 6, 9, 2},   {9, 6, 2, 6},
    {1, 1, 5, 3},   {1, 7, 3, 2},   {11, 1, 4, 1}, {6, 5, 1, 1},   {3, 8, 7, 1},   {10, 9, 10, 9}, {40, 3, 3, 40},
};
constexpr ResizeFilter kFilters[] = {ResizeFilter::Box, ResizeFilter::Triangle, ResizeFilter::Lanczos3};

const char* Name(ResizeFilter f) {
    switch (f) {
        case ResizeFilter::Box: return "box";
        case ResizeFilter::Triangle: return "triangle";
        case ResizeFilter::Lanczos3: return "lanczos";
        default: return "nearest";
    }
}

}  // namespace

TEST(Resize, EachFilterMatchesThePlainResamplerWithinOneLevel) {
    // The result keeps a direct layout and gives the other layouts' colours as Bgr24.
    const struct {
        PixelLayout in, out;
    } layouts[] = {{PixelLayout::Bgr24, PixelLayout::Bgr24},
                   {PixelLayout::DeviceFormat, PixelLayout::DeviceFormat},
                   {PixelLayout::Bgrx32, PixelLayout::Bgrx32},
                   {PixelLayout::Bgra32, PixelLayout::Bgra32},
                   {PixelLayout::GrayAlpha16, PixelLayout::GrayAlpha16},
                   {PixelLayout::Rgb16, PixelLayout::Bgr24}};
    uint32_t seed = 1;
    for (const SizeCase& c : kSizes)
        for (ResizeFilter f : kFilters)
            for (const auto& l : layouts) {
                Bitmap source = Noise(c.srcW, c.srcH, l.in, seed++);
                const Picture expected = Reference(Samples(source), c.dstW, c.dstH, f);
                const Bitmap got = ResizePicture(source, c.dstW, c.dstH, f);
                const std::string what = std::string(Name(f)) + " " + std::to_string(c.srcW) + "x" +
                                         std::to_string(c.srcH) + " -> " + std::to_string(c.dstW) + "x" +
                                         std::to_string(c.dstH) + " layout " + std::to_string(int(l.in));
                ASSERT_EQ(got.Width(), c.dstW) << what;
                ASSERT_EQ(got.Height(), c.dstH) << what;
                EXPECT_EQ(got.Layout(), l.out) << what;
                EXPECT_LE(Farthest(Samples(got), expected), 1.0) << what;
            }
}

TEST(Resize, ExactWhereTheArithmeticIsExact) {
    // A box over whole blocks is their mean, a flat picture stays flat under every filter
    // (Lanczos's lobes included), and the same size gives the same pixels.
    Bitmap noise = Noise(24, 16, PixelLayout::Bgr24, 99);
    for (int factor : {2, 4, 8}) {
        const Bitmap box = ResizePicture(noise, 24 / factor, 16 / factor, ResizeFilter::Box);
        for (int y = 0; y < box.Height(); ++y)
            for (int x = 0; x < box.Width(); ++x) {
                int sum[3] = {0, 0, 0};
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx) {
                        const RGBColor c = noise.PixelColor(x * factor + dx, y * factor + dy);
                        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                    }
                const int n = factor * factor;
                const RGBColor mean(uint8_t((sum[0] + n / 2) / n), uint8_t((sum[1] + n / 2) / n),
                                    uint8_t((sum[2] + n / 2) / n));
                ASSERT_EQ(box.PixelColor(x, y), mean) << factor << "x at " << x << "," << y;
            }
    }
    Bitmap flat;
    flat.SetPixelLayout(PixelLayout::Bgr24);
    flat.SetSize(37, 23);
    flat.SetBrushColor(RGBColor(3, 128, 252));
    flat.FillCanvasRect(TRect(0, 0, 37, 23));
    for (ResizeFilter f : kFilters) {
        for (const SizeCase& c : kSizes) {
            const Bitmap out = ResizePicture(flat, c.dstW * 3, c.dstH * 2, f);
            for (int y = 0; y < out.Height(); ++y)
                for (int x = 0; x < out.Width(); ++x)
                    ASSERT_EQ(out.PixelColor(x, y), RGBColor(3, 128, 252)) << Name(f) << " " << x << "," << y;
        }
        const Bitmap same = ResizePicture(noise, noise.Width(), noise.Height(), f);
        EXPECT_EQ(Farthest(Samples(same), Samples(noise)), 0) << Name(f);
    }
}

TEST(Resize, NearestIsTheBitmapsOwnStretch) {
    // Layout, palette and pixels as every resize by nearest pixel has given them: target
    // pixel i takes source pixel i * source / target, rounded down.
    Bitmap source = Noise(10, 7, PixelLayout::Indexed8, 5);
    for (const SizeCase& c : kSizes) {
        const Bitmap got = ResizePicture(source, c.dstW, c.dstH, ResizeFilter::Nearest);
        ASSERT_EQ(got.Layout(), PixelLayout::Indexed8);
        ASSERT_EQ(got.Palette(), source.Palette());
        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.dstW; ++x)
                ASSERT_EQ(got.Row(y)[x], source.Row(y * 7 / c.dstH)[x * 10 / c.dstW]) << x << "," << y;
    }
    EXPECT_THROW(ResizePicture(source, 0, 3, ResizeFilter::Lanczos3), EInvalidOperation);
    EXPECT_THROW(ResizePicture(source, 3, -1, ResizeFilter::Nearest), EInvalidOperation);
}

TEST(Resize, StraightAlphaIsFilteredPremultiplied) {
    // A red square on a ground of green: where the ground is wholly transparent, none of its
    // green may bleed into the edge; where it is partly, the colours weighted by their alpha
    // match the plain resampler. Four samples a pixel (B, G, R, A) and two (gray, alpha).
    const int w = 12, h = 10;
    for (const auto& [format, samples] : {std::pair{PlaneFormat::Bgra32, 4}, std::pair{PlaneFormat::GrayAlpha16, 2}})
        for (bool partly : {false, true}) {
            std::mt19937 random(7);
            std::vector<uint8_t> src(size_t(w) * h * samples);
            Picture premultiplied{w, h, samples, {}};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = &src[(size_t(y) * w + x) * samples];
                    const bool inside = x >= 3 && x < 9 && y >= 2 && y < 8;
                    const uint8_t a = inside ? 255 : partly ? uint8_t(random()) : 0;
                    // The ground's colour is 255 in the one sample the square has at 0.
                    p[0] = inside ? 0 : 255;
                    for (int c = 1; c < samples - 1; ++c) p[c] = c == 1 ? (inside ? 0 : 255) : (inside ? 255 : 0);
                    p[samples - 1] = a;
                    for (int c = 0; c < samples - 1; ++c) premultiplied.v.push_back(p[c] * a / 255.0);
                    premultiplied.v.push_back(a);
                }
            for (const SizeCase& c : kSizes)
                for (ResizeFilter f : kFilters) {
                    std::vector<uint8_t> dst(size_t(c.dstW) * c.dstH * samples);
                    ResamplePlane({src.data(), w * samples, w, h}, {dst.data(), c.dstW * samples, c.dstW, c.dstH},
                                  format, f);
                    const Picture expected = Reference(premultiplied, c.dstW, c.dstH, f);
                    for (size_t i = 0; i < dst.size(); i += samples) {
                        const uint8_t a = dst[i + samples - 1];
                        ASSERT_LE(std::abs(a - expected.v[i + samples - 1]), 1) << Name(f) << " pixel " << i;
                        if (!partly) {
                            ASSERT_EQ(dst[i], 0) << Name(f) << " pixel " << i;
                        }
                        // A lobe may lift a colour above its alpha, which no premultiplied colour can be.
                        for (int k = 0; k < samples - 1; ++k)
                            ASSERT_LE(std::fabs(dst[i + k] * a / 255.0 -
                                                std::min(expected.v[i + k], expected.v[i + samples - 1])),
                                      1.5)
                                << Name(f) << " pixel " << i;
                    }
                }
        }
}

TEST(Resize, SixteenBitSamplesKeepTheirDepth) {
    // Levels an 8-bit picture cannot hold, through every deep layout: the result keeps the
    // layout and matches the plain resampler within a level of 65535 (alpha premultiplied).
    const struct {
        PixelLayout layout;
        int samples;
        bool alpha;
    } layouts[] = {{PixelLayout::Gray16, 1, false},
                   {PixelLayout::GrayAlpha32, 2, true},
                   {PixelLayout::Rgb48, 3, false},
                   {PixelLayout::Rgba64, 4, true}};
    std::mt19937 random(3);
    for (const auto& l : layouts)
        for (const SizeCase& c : kSizes)
            for (ResizeFilter f : kFilters) {
                Bitmap source;
                source.SetPixelLayout(l.layout);
                source.SetSize(c.srcW, c.srcH);
                Picture samples{c.srcW, c.srcH, l.samples, {}};
                for (int y = 0; y < c.srcH; ++y) {
                    uint16_t* row = reinterpret_cast<uint16_t*>(source.Row(y));
                    for (int x = 0; x < c.srcW * l.samples; ++x) row[x] = uint16_t(random());
                    for (int x = 0; x < c.srcW; ++x)
                        for (int k = 0; k < l.samples; ++k) {
                            const double a = l.alpha ? row[x * l.samples + l.samples - 1] / 65535.0 : 1;
                            const bool colour = !l.alpha || k < l.samples - 1;
                            samples.v.push_back(row[x * l.samples + k] * (colour ? a : 1));
                        }
                }
                const Bitmap got = ResizePicture(source, c.dstW, c.dstH, f);
                ASSERT_EQ(got.Layout(), l.layout);
                // The plain resampler's sums, without its 8-bit end.
                for (int y = 0; y < c.dstH; ++y) {
                    const std::vector<double> wy = Weights(f, c.srcH, c.dstH, y);
                    const uint16_t* row = reinterpret_cast<const uint16_t*>(got.Row(y));
                    for (int x = 0; x < c.dstW; ++x) {
                        const std::vector<double> wx = Weights(f, c.srcW, c.dstW, x);
                        std::vector<double> sum(size_t(l.samples), 0.0);
                        for (int sy = 0; sy < c.srcH; ++sy)
                            for (int sx = 0; sx < c.srcW; ++sx)
                                for (int k = 0; k < l.samples; ++k)
                                    sum[k] += wy[sy] * wx[sx] * samples.v[(size_t(sy) * c.srcW + sx) * l.samples + k];
                        const double a = l.alpha ? std::clamp(sum.back(), 0.0, 65535.0) : 65535;
                        for (int k = 0; k < l.samples; ++k) {
                            const uint16_t v = row[x * l.samples + k];
                            const bool colour = !l.alpha || k < l.samples - 1;
                            const double want = colour ? std::clamp(sum[k], 0.0, a) : a;
                            ASSERT_LE(std::fabs((colour ? v * a / 65535.0 : v) - want), 1.0)
                                << Name(f) << " layout " << int(l.layout) << " " << c.srcW << "x" << c.srcH << " -> "
                                << c.dstW << "x" << c.dstH << " at " << x << "," << y << " sample " << k;
                        }
                    }
                }
            }
}

TEST(Resize, RowsFedOneByOneGiveWhatTheWholePictureGives) {
    // A decoder hands its rows over one at a time; the picture made of them is the one the
    // whole source gives, byte for byte, whichever way the rows under a target row fall.
    std::mt19937 random(11);
    for (const auto& [format, samples] :
         {std::pair{PlaneFormat::Bgr24, 3}, std::pair{PlaneFormat::Bgra32, 4}, std::pair{PlaneFormat::GrayAlpha16, 2}})
        for (const SizeCase& c : kSizes)
            for (ResizeFilter f : kFilters) {
                std::vector<uint8_t> src(size_t(c.srcW) * c.srcH * samples);
                for (uint8_t& v : src) v = uint8_t(random());
                std::vector<uint8_t> whole(size_t(c.dstW) * c.dstH * samples);
                ResamplePlane({src.data(), c.srcW * samples, c.srcW, c.srcH},
                              {whole.data(), c.dstW * samples, c.dstW, c.dstH}, format, f);
                TRowResampler rows(c.srcW, c.srcH, format, c.dstW, c.dstH, f);
                for (int y = 0; y < c.srcH; ++y) {
                    if (y == c.srcH / 2 && y > 0) {
                        EXPECT_THROW(rows.Take(), EInvalidOperation) << "half the rows";
                    }
                    std::memcpy(rows.NextRow(), &src[size_t(y) * c.srcW * samples], size_t(c.srcW) * samples);
                    rows.Push();
                }
                EXPECT_THROW(rows.NextRow(), EInvalidOperation) << "a row past the last";
                const Bitmap got = rows.Take();
                ASSERT_EQ(got.Width(), c.dstW);
                ASSERT_EQ(got.Height(), c.dstH);
                for (int y = 0; y < c.dstH; ++y)
                    ASSERT_EQ(std::memcmp(got.Row(y), &whole[size_t(y) * c.dstW * samples], size_t(c.dstW) * samples),
                              0)
                        << Name(f) << " " << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH << " row "
                        << y;
            }
}

TEST(Resize, EveryProcessorGetsTheSameBytes) {
    // The passes run on the widest vectors the processor has, or on none (the portable
    // build): every way gives these bytes, pinned by their hash, on pictures wide enough
    // for every vector loop and its end, shrunk and enlarged.
    const struct {
        PlaneFormat format;
        int samples, srcW, srcH, dstW, dstH;
        ResizeFilter filter;
        uint64_t hash;
    } pins[] = {
        {PlaneFormat::Bgr24, 3, 301, 203, 97, 61, ResizeFilter::Lanczos3, 0x179436bf27a18700ull},
        {PlaneFormat::Bgr24, 3, 301, 203, 150, 101, ResizeFilter::Triangle, 0xd79ad12dbe111257ull},
        {PlaneFormat::Bgr24, 3, 300, 200, 75, 50, ResizeFilter::Box, 0x18bf4c5714e5d831ull},
        {PlaneFormat::Bgr24, 3, 41, 29, 130, 87, ResizeFilter::Lanczos3, 0x437bf53645468486ull},
        {PlaneFormat::Bgrx32, 4, 173, 91, 40, 33, ResizeFilter::Lanczos3, 0xb2f0a3c19afc9da3ull},
        {PlaneFormat::Bgra32, 4, 173, 91, 59, 20, ResizeFilter::Lanczos3, 0xc326af226a27c61aull},
        {PlaneFormat::GrayAlpha16, 2, 173, 91, 23, 77, ResizeFilter::Lanczos3, 0x5705b1086c671299ull},
    };
    std::mt19937 random(21);
    for (const auto& p : pins) {
        std::vector<uint8_t> src(size_t(p.srcW) * p.srcH * p.samples);
        // Noise over a ramp, with alpha anywhere from clear to opaque.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i / 7 + random() % 64);
        std::vector<uint8_t> dst(size_t(p.dstW) * p.dstH * p.samples);
        ResamplePlane({src.data(), p.srcW * p.samples, p.srcW, p.srcH},
                      {dst.data(), p.dstW * p.samples, p.dstW, p.dstH}, p.format, p.filter);
        uint64_t h = 14695981039346656037ull;
        for (uint8_t b : dst) h = (h ^ b) * 1099511628211ull;
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(h));
        EXPECT_EQ(h, p.hash) << Name(p.filter) << " " << p.srcW << "x" << p.srcH << " -> " << p.dstW << "x" << p.dstH
                             << ": " << hex;
    }
}
