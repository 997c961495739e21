/*
 * Pins what ReduceBitmapColors returns for its methods, dithers and bit counts, along with the
 * contents of the fixed palettes it draws on. The tests build a small picture, reduce it, then
 * read the indexes and the palette of the result. The source is passed as a modifiable object and
 * can come back converted to Bgr24, so tests that compare several calls build a fresh picture for
 * each one. A reduced picture is Indexed8 with a palette padded to 256 entries, of which a method
 * may use only the front. ReduceNone gives Bgr24 instead, bad choices give an empty picture, and a
 * source without pixels throws.
 */
#include "reduce/reduce_colors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "reduce/reduce_error.h"
#include "reduce_test_util.h"

namespace vorlix {
namespace {

using testing_util::IndexAt;
using testing_util::MakeBgr24;
using RM = ReductionMethod;
using DM = DitherMethod;

Bitmap One(RGBColor c) { return MakeBgr24(1, 1, {c}); }

TEST(FixedPalettes, Entries) {
    TPalette cube = MakeCubePalette();
    ASSERT_EQ(cube.size(), 216u);
    EXPECT_EQ(cube[0], kBlack);
    EXPECT_EQ(cube[215], kWhite);
    // An entry sits at 36 * red step + 6 * green step + blue step, with the steps 51 apart: steps
    // 1, 2 and 3 give index 51 and the colour (51, 102, 153).
    EXPECT_EQ(cube[36 * 1 + 6 * 2 + 3], RGBColor(51, 102, 153));
    TPalette gray = MakeGrayRampPalette();
    ASSERT_EQ(gray.size(), 256u);
    EXPECT_EQ(gray[77], RGBColor(77, 77, 77));
    EXPECT_EQ(MakeSystemGray4Palette(), (TPalette{{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}));
    EXPECT_EQ(MakeBlackWhitePalette(), (TPalette{kBlack, kWhite}));
    EXPECT_EQ(MakeHalftonePalette(), HalftonePalette());
    EXPECT_EQ(StaticColors20().size(), 20u);
    EXPECT_EQ(StaticColors20()[10], RGBColor(255, 251, 240));
}

TEST(ReduceBitmapColors, PinnedMappings) {
    struct Case {
        RM method;
        RGBColor pixel;
        int bits;
        int index;
    };
    // The web-safe mapping is not a nearest-colour search: red 47 drops to step 0 although 51 is
    // closer, while green 48 already reaches step 1, so the index is 0 * 36 + 1 * 6 + 5 = 11. Gray
    // 150 does go to the nearest entry, 128 being 22 away and 192 being 42 away. Pure red becomes
    // gray 76 because the channels are weighted; their plain mean would be 85.
    const Case cases[] = {
        {RM::ReduceToWebSafe216, {47, 48, 255}, 8, 11},   {RM::ReduceToBlackWhite, {127, 127, 127}, 8, 0},  // 32512
        {RM::ReduceToBlackWhite, {128, 128, 128}, 8, 1},                                                    // 32768
        {RM::ReduceToGrayRamp, {255, 0, 0}, 1, 76},  // 256 grays whatever the bits
        {RM::ReduceToSystemGray4, {150, 150, 150}, 8, 1}, {RM::ReduceToSystem20, {255, 251, 240}, 8, 10},
    };
    for (const Case& c : cases) {
        Bitmap src = One(c.pixel);
        Bitmap out = ReduceBitmapColors(src, c.method, DM::DitherNearest, c.bits);
        ASSERT_EQ(out.Layout(), PixelLayout::Indexed8);
        EXPECT_EQ(IndexAt(out, 0, 0), c.index) << int(c.method);
    }
    Bitmap src = One({47, 48, 255});
    EXPECT_EQ(ReduceBitmapColors(src, RM::ReduceToWebSafe216, DM::DitherNearest, 8).PixelColor(0, 0),
              RGBColor(0, 51, 255));
    Bitmap gray = One({255, 0, 0});
    EXPECT_EQ(ReduceBitmapColors(gray, RM::ReduceToGrayRamp, DM::DitherNearest, 1).Palette()[255], kWhite);
}

// Three colours fit in the 16 that 4 bits allow, so they survive unchanged. The palette lists them
// by red, then green, then blue, not in the order the picture shows them, and black fills it up to
// 256.
TEST(ReduceBitmapColors, OctreeBits4OnThreeColours) {
    Bitmap src = MakeBgr24(3, 2, {{200, 0, 0}, {0, 0, 200}, {0, 200, 0}});
    Bitmap out = ReduceBitmapColors(src, RM::ReduceByOctree, DM::DitherNearest, 4);
    ASSERT_EQ(out.Palette().size(), 256u);
    TPalette expect = {{0, 0, 200}, {0, 200, 0}, {200, 0, 0}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.Palette()[i], expect[i]);
    for (int i = 3; i < 256; ++i) EXPECT_EQ(out.Palette()[i], kBlack) << i;
    EXPECT_EQ(IndexAt(out, 0, 0), 2);
    EXPECT_EQ(IndexAt(out, 1, 0), 0);
    // Pixel (2, 1) is number 1 * 3 + 2 = 5 of the picture and takes colour 5 % 3 = 2 of the list,
    // the green one, which the palette holds at entry 1.
    EXPECT_EQ(IndexAt(out, 2, 1), 1);
}

// The 20 static colours are split over both ends of the palette, 0 to 9 and 246 to 255, which
// leaves 236 entries for the octree from index 10 on. The single colour here takes entry 10 and
// the unused ones stay black.
TEST(ReduceBitmapColors, OctreeSystemKeepsTheStaticColours) {
    Bitmap src = MakeBgr24(4, 4, {{33, 66, 99}});
    Bitmap out = ReduceBitmapColors(src, RM::ReduceByOctreeSystem, DM::DitherNearest, 8);
    const TPalette& p = out.Palette();
    ASSERT_EQ(p.size(), 256u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], StaticColors20()[i]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p[246 + i], StaticColors20()[10 + i]);
    EXPECT_EQ(p[10], RGBColor(33, 66, 99));
    EXPECT_EQ(p[11], kBlack);
    EXPECT_EQ(IndexAt(out, 3, 3), 10);
}

TEST(ReduceBitmapColors, OctreeAbove8BitsCountsAs8) {
    auto px = testing_util::RandomColors(40 * 40, 9);
    Bitmap a = MakeBgr24(40, 40, px), b = MakeBgr24(40, 40, px);
    Bitmap eight = ReduceBitmapColors(a, RM::ReduceByOctree, DM::DitherNearest, 8);
    Bitmap more = ReduceBitmapColors(b, RM::ReduceByOctree, DM::DitherNearest, 12);
    EXPECT_EQ(eight.Palette(), more.Palette());
    // Only the 40 index bytes of a row are compared, so whatever may follow the pixels in memory
    // plays no part.
    for (int y = 0; y < 40; ++y) ASSERT_EQ(0, std::memcmp(eight.Row(y), more.Row(y), 40)) << y;
}

TEST(ReduceBitmapColors, NearestIndexesAreTheFullSearchOfTheTable) {
    auto px = testing_util::RandomColors(23 * 11, 4);
    TPalette given = testing_util::RandomColors(37, 8);
    for (RM m : {RM::ReduceByOctree, RM::ReduceToGivenPalette, RM::ReduceToHalftone256}) {
        Bitmap src = MakeBgr24(23, 11, px);
        Bitmap out = ReduceBitmapColors(src, m, DM::DitherNearest, 5, &given);
        // The entries a method really fills: 5 bits allow the octree 1 << 5 = 32, while the other
        // two methods ignore the bits.
        size_t n = m == RM::ReduceByOctree ? 32 : (m == RM::ReduceToGivenPalette ? 37 : 256);
        // The padding has to be cut off before searching, or a dark pixel could match a black
        // filler entry that the reduction never offers.
        TPalette used(out.Palette().begin(), out.Palette().begin() + n);
        if (m == RM::ReduceToGivenPalette) {
            EXPECT_EQ(used, given);
        }
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(IndexAt(out, x, y), NearestPaletteIndex(used, px[y * 23 + x])) << int(m);
    }
}

TEST(ReduceBitmapColors, EveryMethodAndDitherOnOddSizes) {
    // Pictures one pixel wide or high leave an error diffusion without neighbours beside or below,
    // which is where it could step outside its buffers.
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {6, 5}};
    TPalette given = {{1, 2, 3}, {250, 251, 252}, {90, 10, 200}};
    for (auto [w, h] : sizes) {
        auto px = testing_util::RandomColors(size_t(w) * h, uint32_t(w + 31 * h));
        for (int m = 1; m <= 9; ++m) {
            for (int d = 0; d <= 6; ++d) {
                Bitmap src = MakeBgr24(w, h, px);
                Bitmap out = ReduceBitmapColors(src, RM(m), DM(d), 3, &given);
                ASSERT_EQ(out.Layout(), PixelLayout::Indexed8) << m << "/" << d;
                ASSERT_EQ(out.Width(), w);
                ASSERT_EQ(out.Height(), h);
                ASSERT_EQ(out.Palette().size(), 256u);
                // Indexed by method number; slot 0 is a filler because the loop starts at 1. The 8
                // follows from the 3 bits passed above (1 << 3) and the last 3 is the length of
                // given, so changing either argument means changing this table.
                const int sizesOf[] = {0, 20, 256, 4, 2, 256, 216, 8, 256, 3};
                // An index must stay below the method's own colour count, not merely below 256, so
                // that no pixel points into the padding.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) ASSERT_LT(IndexAt(out, x, y), sizesOf[m]) << m << "/" << d;
            }
        }
    }
}

TEST(ReduceBitmapColors, NoneIsATwentyFourBitCopy) {
    Bitmap src = MakeBgr24(2, 2, {{5, 6, 7}, {200, 100, 0}});
    src.SetPixelLayout(PixelLayout::Indexed8);
    // Palette and index are saved before the call, because they serve both as the expected colour
    // of the copy and as proof that the source kept its own index.
    TPalette before = src.Palette();
    uint8_t index = IndexAt(src, 1, 0);
    Bitmap out = ReduceBitmapColors(src, RM::ReduceNone, DM::DitherFloydSteinberg, 8);
    EXPECT_EQ(out.Layout(), PixelLayout::Bgr24);
    EXPECT_EQ(out.PixelColor(1, 0), before[index]);
    EXPECT_EQ(src.Layout(), PixelLayout::Indexed8);  // the source is untouched
    EXPECT_EQ(IndexAt(src, 1, 0), index);
}

TEST(ReduceBitmapColors, OutOfRangeChoicesGiveAnEmptyPicture) {
    TPalette empty;
    struct Case {
        RM method;
        DM dither;
        const TPalette* palette;
    };
    // 10 and 7 are the first values past the valid methods (0 to 9) and dithers (0 to 6). A given
    // palette counts as a bad choice both when it is null and when it has no entries.
    const Case cases[] = {
        {RM(10), DM::DitherNearest, nullptr},
        {RM(255), DM::DitherNearest, nullptr},
        {RM::ReduceToWebSafe216, DM(7), nullptr},
        {RM::ReduceToGivenPalette, DM::DitherNearest, nullptr},
        {RM::ReduceToGivenPalette, DM::DitherStucki, &empty},
    };
    for (const Case& c : cases) {
        Bitmap src;
        src.SetSize(3, 3);  // DeviceFormat
        Bitmap out = ReduceBitmapColors(src, c.method, c.dither, 8, c.palette);
        EXPECT_TRUE(out.Empty()) << int(c.method);
        EXPECT_EQ(src.Layout(), PixelLayout::Bgr24) << int(c.method);  // converted first all the same
    }
}

TEST(ReduceBitmapColors, PictureWithoutPixelsIsAnError) {
    for (RM m : {RM::ReduceByOctree, RM::ReduceToBlackWhite, RM::ReduceByOctreeSystem}) {
        Bitmap src;
        try {
            ReduceBitmapColors(src, m, DM::DitherSierra, 8);
            // Reached only when nothing was thrown; an exception of another type leaves the
            // handler below unused and fails the test through gtest.
            ADD_FAILURE() << int(m);
        } catch (const EColorReduction& e) {
            EXPECT_EQ(e.Message(), "Invalid image dimensions");
        }
    }
}

TEST(ReduceBitmapColors, DitheringKeepsARampsTone) {
    // A horizontal gray ramp through 4 grays: every diffusion keeps each column band's mean
    // close to the source, the nearest mapping does not.
    std::vector<RGBColor> px;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) px.emplace_back(uint8_t(x * 4), uint8_t(x * 4), uint8_t(x * 4));
    for (int d = 1; d <= 6; ++d) {
        Bitmap src = MakeBgr24(64, 16, px);
        Bitmap out = ReduceBitmapColors(src, RM::ReduceToSystemGray4, DM(d), 8);
        // Each band is 8 columns by 16 rows, hence the division by 128. Band 1 holds grays 32 to
        // 60 with a mean of 46; nearest mapping would turn them all black and miss by 46, far over
        // the tolerance of 12.
        for (int band = 0; band < 8; ++band) {
            double got = 0, want = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = band * 8; x < band * 8 + 8; ++x) {
                    // Red alone is enough, since the four palette entries are grays with equal
                    // channels.
                    got += out.PixelColor(x, y).r;
                    want += x * 4;
                }
            EXPECT_NEAR(got / 128, want / 128, 12) << "dither " << d << " band " << band;
        }
    }
}

TEST(ReduceBitmapColors, ThreadsReduceSideBySide) {
    // The command line converts on several threads: the fixed palettes are built once
    // and everything else belongs to one call.
    auto px = testing_util::RandomColors(31 * 17, 21);
    auto run = [&](RM m, DM d) {
        Bitmap src = MakeBgr24(31, 17, px);
        return ReduceBitmapColors(src, m, d, 6);
    };
    const std::pair<RM, DM> jobs[] = {{RM::ReduceToHalftone256, DM::DitherFloydSteinberg},
                                      {RM::ReduceByOctreeSystem, DM::DitherStucki},
                                      {RM::ReduceToSystem20, DM::DitherBurkes},
                                      {RM::ReduceByOctree, DM::DitherNearest}};
    Bitmap got[4];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot of got and copies i, which the loop goes on changing;
    // px is shared but only read.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = run(jobs[i].first, jobs[i].second); });
    // The joins must come before got is read. The serial runs follow the threads, so when this
    // test runs alone the shared palettes are first needed while the threads compete.
    for (auto& t : threads) t.join();
    for (int i = 0; i < 4; ++i) {
        Bitmap want = run(jobs[i].first, jobs[i].second);
        EXPECT_EQ(got[i].Palette(), want.Palette()) << i;
        for (int y = 0; y < 17; ++y) ASSERT_EQ(0, std::memcmp(got[i].Row(y), want.Row(y), 31)) << i;
    }
}

}  // namespace
}  // namespace vorlix
