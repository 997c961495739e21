// Colour reduction of pictures with alpha: colour and alpha together for palettes with an
// alpha per entry, one transparent entry for the others, gray with its alpha beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "reduce/alpha_reduce.h"
#include "reduce/reduce_colors.h"

using namespace vorlix;

namespace {

struct Px {
    uint8_t r, g, b, a;
};

// Raw generator words only, so the pictures are the same with every standard library.
struct Words {
    // The multiply and add wrap modulo 2^32, which is well defined for uint32_t. The low bits of
    // such a sequence repeat after short periods, so Vignette takes its noise from the top ones.
    uint32_t s;
    uint32_t Next() { return s = s * 1664525u + 1013904223u; }
};

// w x h pixels from fn(x, y) in Bgra32.
template <class Fn>
Bitmap Make(int w, int h, Fn fn) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgra32);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Px p = fn(x, y);
            uint8_t* o = b.Row(y) + 4 * x;
            // Bgra32 stores blue first, so the members of Px are written in the order b, g, r, a.
            o[0] = p.b, o[1] = p.g, o[2] = p.r, o[3] = p.a;
        }
    return b;
}

// A photograph-like picture under a soft round vignette: clear outside, opaque inside,
// every alpha between, and noise so it has thousands of colours.
Bitmap Vignette(int w, int h, uint32_t seed) {
    Words rng{seed};
    return Make(w, h, [&](int x, int y) {
        const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
        const double d = std::sqrt(dx * dx + dy * dy);
        // Alpha falls linearly from 255 at d = 0.5 to 0 at d = 0.95; halfway, at d = 0.725, it is
        // 255 * 0.225 / 0.45 = 127.5, cut to 127. The corners lie beyond d = 1 and are clear.
        const int a = d < 0.5 ? 255 : d > 0.95 ? 0 : int(255 * (0.95 - d) / 0.45);
        // The top four bits give 0 to 15, so the noise runs from -8 to 7. One value is shared by
        // the three channels of a pixel.
        const int n = int(rng.Next() >> 28) - 8;
        // The ramps leave the byte range, as at x = 159 where 40 + 3 * 159 = 517. Without the
        // clamp the cast would wrap them round instead of ending at 0 or 255.
        auto c = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
        return Px{c(40 + x * 3 + n), c(200 - y * 2 + n), c((x * y) % 256 + n), uint8_t(a)};
    });
}

Px PixelOf(const Bitmap& b, int x, int y) {
    // Holds one row of at most 512 pixels, and ReadRowBgra is given no size, so a wider test
    // picture needs a larger buffer. The widest one here has 256.
    uint8_t q[4 * 512];
    b.ReadRowBgra(y, q);
    return Px{q[4 * x + 2], q[4 * x + 1], q[4 * x], q[4 * x + 3]};
}

// The mean difference of the premultiplied samples.
double PremultipliedError(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const Px p = PixelOf(a, x, y), q = PixelOf(b, x, y);
            // Each colour is weighted by its alpha and scaled back to 0 to 255, so colour under
            // alpha 0 adds nothing. Red 200 at alpha 128 against red 200 at alpha 64 adds 200 * 64
            // / 255, about 50, for red and 64 for alpha.
            sum += std::abs(p.r * p.a - q.r * q.a) / 255.0 + std::abs(p.g * p.a - q.g * q.a) / 255.0 +
                   std::abs(p.b * p.a - q.b * q.a) / 255.0 + std::abs(p.a - q.a);
        }
    return sum / (4.0 * a.Width() * a.Height());
}

size_t EntriesWithAlpha(const Bitmap& b, int alpha) {
    size_t n = 0;
    // PaletteAlpha may be shorter than the palette; entries past its end count as opaque. With 21
    // alphas, the last 0 and the others 255, the opaque count is 20 + 235 = 255.
    for (size_t i = 0; i < 256; ++i) n += (i < b.PaletteAlpha().size() ? b.PaletteAlpha()[i] : 255) == alpha;
    return n;
}

}  // namespace

TEST(AlphaReduce, LevelsKeepClearAndOpaquePixelsExactlyAndAlphaEntriesFirst) {
    struct Case {
        const char* what;
        Bitmap picture;
        int bits;
        double mean;  // the premultiplied error allowed: a little above what it gives
    };
    // The error allowed grows as the palette shrinks from 256 to 4 entries.
    Case cases[] = {
        {"vignette, 256", Vignette(160, 120, 1), 8, 5.0},
        {"vignette, 16", Vignette(160, 120, 2), 4, 14.0},
        {"vignette, 4", Vignette(97, 61, 3), 2, 25.0},
        {"noise at random alphas, 256",
         Make(64, 64,
              [w = Words{7}](int, int) mutable {
                  // The lambda is mutable because w must advance from pixel to pixel; otherwise
                  // all pixels would be alike.
                  const uint32_t v = w.Next();
                  // Bit 3 chooses between opaque and the low seven bits. In the second case bit 3
                  // is 0, so alpha is at most 0x77, or 119, and may also be 0.
                  return Px{uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24), uint8_t(v >> 3 & 1 ? 255 : v & 0x7F)};
              }),
         8, 8.0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The checks compare with this copy, taken before the reduction, not with the picture
        // handed to it.
        const Bitmap source(c.picture);
        Bitmap reduced =
            ReduceBitmapColors(c.picture, ReductionMethod::ReduceByOctree, DitherMethod::DitherNearest, c.bits);
        ASSERT_EQ(reduced.Layout(), PixelLayout::Indexed8);
        ASSERT_EQ(reduced.Palette().size(), 256u);
        const std::vector<uint8_t>& alpha = reduced.PaletteAlpha();
        // The entries that are not opaque lead, the one clear entry first.
        ASSERT_FALSE(alpha.empty());
        EXPECT_EQ(alpha[0], 0);
        // Ascending order puts any opaque entry in the list behind the translucent ones, which
        // matches the entries past the end counting as opaque.
        for (size_t i = 1; i < alpha.size(); ++i) EXPECT_GE(alpha[i], alpha[i - 1]);
        EXPECT_EQ(EntriesWithAlpha(reduced, 0), 1u);
        std::set<int> used;
        for (int y = 0; y < source.Height(); ++y)
            for (int x = 0; x < source.Width(); ++x) {
                const Px p = PixelOf(source, x, y), q = PixelOf(reduced, x, y);
                used.insert(reduced.Row(y)[x]);
                // A translucent pixel may change its alpha but must not become clear or opaque.
                // How far it may drift is bounded only through the mean error below.
                if (p.a == 0 || p.a == 255) ASSERT_EQ(q.a, p.a) << x << "," << y;
                else ASSERT_TRUE(q.a > 0 && q.a < 255) << x << "," << y << " alpha " << int(p.a);
            }
        // The palette keeps 256 entries whatever the bits, so the limit is checked on the indices
        // in use: with 4 bits none may exceed 15.
        EXPECT_LE(*used.rbegin(), (1 << c.bits) - 1);
        EXPECT_LE(PremultipliedError(source, reduced), c.mean);
    }
}

TEST(AlphaReduce, LevelsGiveAPictureOfFewColoursExactly) {
    // One colour whose alpha waves through every level: the picture lives in its alpha.
    Bitmap waves = Make(256, 40, [](int x, int y) {
        // Adding 256 keeps the left side of % from going negative: x = 0 with an offset of -39
        // gives 217. A row is 256 wide and so holds each alpha once, which takes all 256 entries
        // for this single colour.
        return Px{30, 90, 200, uint8_t((x + int(40 * std::sin(y / 5.0)) + 256) % 256)};
    });
    // A soft-edged logo: two colours, clear around them, their edges of every alpha.
    Bitmap logo = Make(90, 90, [](int x, int y) {
        const int d = std::abs(x - 45) + std::abs(y - 45);
        // Up to d = 44 the product is at least 256 and clamps to 255; d = 45 gives 240, d = 59
        // gives 16, and from d = 60 it is 0. Each colour thus has 15 edge levels, and the whole
        // logo needs far fewer than 256 entries.
        const uint8_t a = uint8_t(std::clamp((60 - d) * 16, 0, 255));
        return x < 45 ? Px{200, 20, 20, a} : Px{20, 20, 200, a};
    });
    for (Bitmap* picture : {&waves, &logo}) {
        const Bitmap source(*picture);
        Bitmap reduced = ReduceBitmapColors(*picture, ReductionMethod::ReduceByOctree, DitherMethod::DitherNearest, 8);
        for (int y = 0; y < source.Height(); ++y)
            for (int x = 0; x < source.Width(); ++x) {
                const Px p = PixelOf(source, x, y), q = PixelOf(reduced, x, y);
                ASSERT_EQ(q.a, p.a);
                // Colour is compared only where something is visible, since clear pixels of
                // different colours may share one entry.
                if (p.a) {
                    ASSERT_TRUE(q.r == p.r && q.g == p.g && q.b == p.b) << x << "," << y;
                }
            }
    }
}

TEST(AlphaReduce, ThresholdGivesOneTransparentEntryWhereAlphaIsBelowHalf) {
    using R = ReductionMethod;
    struct Case {
        R method;
        int bits;
        size_t clearIndex;  // where the transparent entry goes (0: after the colours the octree found)
    };
    // The index also tells how many entries precede the clear one. With octree and 1 bit there are
    // two entries, so one colour is left beside it; at 255 it takes the last place in the palette.
    const Case cases[] = {
        {R::ReduceByOctreeSystem, 8, 245}, {R::ReduceByOctree, 8, 0},     {R::ReduceByOctree, 1, 1},
        {R::ReduceToWebSafe216, 8, 216},   {R::ReduceToSystem20, 8, 20},  {R::ReduceToGrayRamp, 8, 255},
        {R::ReduceToSystemGray4, 8, 4},    {R::ReduceToBlackWhite, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.method));
        Bitmap picture = Vignette(120, 90, 5);
        const Bitmap source(picture);
        Bitmap reduced = ReduceBitmapColors(picture, c.method, DitherMethod::DitherNearest, c.bits, nullptr,
                                            AlphaReduction::Threshold);
        ASSERT_EQ(reduced.Layout(), PixelLayout::Indexed8);
        // For the octree case the last alpha in the list is taken as the clear entry, so there the
        // bound of 200 further down is what limits its place.
        const size_t clearIndex = c.clearIndex ? c.clearIndex : reduced.PaletteAlpha().size() - 1;
        ASSERT_EQ(reduced.PaletteAlpha().size(), clearIndex + 1);
        EXPECT_EQ(reduced.PaletteAlpha()[clearIndex], 0);
        if (!c.clearIndex) {
            EXPECT_GT(clearIndex, 200u) << "the octree's colours before it";
        }
        EXPECT_EQ(EntriesWithAlpha(reduced, 0), 1u);
        EXPECT_EQ(EntriesWithAlpha(reduced, 255), 255u);
        // The comparison works both ways: pixels below the threshold must use the clear index, and
        // no other pixel may.
        for (int y = 0; y < source.Height(); ++y)
            for (int x = 0; x < source.Width(); ++x)
                ASSERT_EQ(reduced.Row(y)[x] == clearIndex, PixelOf(source, x, y).a < kThresholdAlpha) << x << "," << y;
    }
    // The colours kept: few of them come through exactly.
    Bitmap few = Make(30, 10, [](int x, int y) {
        // The right third has one colour whose alpha climbs by 20 per row from 0 to 180, so rows
        // under kThresholdAlpha are skipped by the check below. The kept pixels must turn fully
        // opaque, as alpha 200 does in the middle third.
        return x < 10 ? Px{0, 0, 0, 0} : x < 20 ? Px{250, 100, 7, 200} : Px{1, 2, 3, uint8_t(y * 20)};
    });
    const Bitmap source(few);
    Bitmap reduced = ReduceBitmapColors(few, R::ReduceByOctreeSystem, DitherMethod::DitherNearest, 8, nullptr,
                                        AlphaReduction::Threshold);
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 30; ++x) {
            const Px p = PixelOf(source, x, y), q = PixelOf(reduced, x, y);
            if (p.a >= kThresholdAlpha) {
                EXPECT_TRUE(q.r == p.r && q.g == p.g && q.b == p.b && q.a == 255);
            }
        }
}

TEST(AlphaReduce, GrayMethodsKeepEveryAlphaBesideTheirGray) {
    using R = ReductionMethod;
    for (R method : {R::ReduceToGrayRamp, R::ReduceToSystemGray4, R::ReduceToBlackWhite}) {
        Bitmap picture = Vignette(64, 48, 9);
        const Bitmap source(picture);
        Bitmap opaque(picture);
        // Bgr24 has no alpha, so reducing this copy gives the reference grays that the picture
        // with alpha must match.
        opaque.SetPixelLayout(PixelLayout::Bgr24);
        const Bitmap grays = ReduceBitmapColors(opaque, method, DitherMethod::DitherNearest, 8);
        // No AlphaReduction is passed here. The default keeps alpha in GrayAlpha16, where the same
        // three methods give Indexed8 under Threshold.
        const Bitmap reduced = ReduceBitmapColors(picture, method, DitherMethod::DitherNearest, 8);
        ASSERT_EQ(reduced.Layout(), PixelLayout::GrayAlpha16);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Each pixel takes two bytes, gray and then alpha: x = 5 has its gray at byte 10
                // and its alpha at byte 11. The gray is compared under clear pixels too, so alpha
                // must not influence it.
                ASSERT_EQ(reduced.Row(y)[2 * x + 1], PixelOf(source, x, y).a);
                ASSERT_EQ(reduced.Row(y)[2 * x], grays.PixelColor(x, y).r) << "the gray of the opaque reduction";
            }
    }
}
