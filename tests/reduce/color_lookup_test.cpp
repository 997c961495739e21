/*
 * Checks the lookups that turn an RGB colour into a palette index and hand back the chosen entry
 * through an out parameter. The lookups for the cube, gray and black-and-white palettes are held
 * to worked numbers and to the palette they were given. The slow lookup is compared with
 * NearestPaletteIndex over many probe colours, and since indices are compared, ties between
 * entries must be broken the same way too.
 */
#include "reduce/color_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "reduce/reduce_colors.h"
#include "reduce_test_util.h"

namespace vorlix {
namespace {

TEST(NetscapeColorLookup, RoundsEachComponentToItsLevel) {
    TPalette cube = MakeCubePalette();
    TNetscapeColorLookup lookup(cube);
    EXPECT_EQ(lookup.ColorCount(), 216);
    RGBColor chosen;
    // Red counts 36 per level, green 6 and blue 1, so levels 0, 1 and 5 give 0 + 6 + 5 = 11.
    // Levels lie 51 apart, which makes the entry (0, 51, 255).
    EXPECT_EQ(lookup.MapColor(47, 48, 255, chosen), 11);
    EXPECT_EQ(chosen, RGBColor(0, 51, 255));
    // Level boundaries: 0..47 -> 0, 48..98 -> 1, 252..255 -> 5.
    const std::pair<int, int> levels[] = {{0, 0}, {47, 0}, {48, 1}, {98, 1}, {99, 2}, {251, 4}, {252, 5}, {255, 5}};
    // Only red varies here, so 99, at level 2, must give index 72.
    for (auto [v, level] : levels) {
        EXPECT_EQ(lookup.MapColor(uint8_t(v), 0, 0, chosen), 36 * level) << v;
        EXPECT_EQ(chosen, cube[36 * level]);
    }
}

TEST(ArithmeticLookups, AnswerTheEntryOfTheirOwnPalette) {
    TPalette gray = MakeGrayRampPalette(), bw = MakeBlackWhitePalette(), cube = MakeCubePalette();
    TGrayScaleLookup g(gray);
    TMonochromeLookup m(bw);
    TNetscapeColorLookup n(cube);
    // This loop checks that index and colour name the same entry, not that the entry is a good
    // match.
    for (const RGBColor& c : testing_util::RandomColors(2000, 7)) {
        RGBColor chosen;
        uint8_t i = g.MapColor(c.r, c.g, c.b, chosen);
        ASSERT_EQ(chosen, gray[i]);
        i = m.MapColor(c.r, c.g, c.b, chosen);
        ASSERT_EQ(chosen, bw[i]);
        i = n.MapColor(c.r, c.g, c.b, chosen);
        ASSERT_EQ(chosen, cube[i]);
    }
    RGBColor chosen;
    // A plain average of pure red would be 85, so 76 shows that the components are weighted.
    EXPECT_EQ(g.MapColor(255, 0, 0, chosen), 76);
    EXPECT_EQ(g.ColorCount(), 256);
    EXPECT_EQ(m.ColorCount(), 2);
}

TEST(MonochromeLookup, SplitsAbove32512) {
    TMonochromeLookup m(MakeBlackWhitePalette());
    RGBColor chosen;
    // The weights 77, 150 and 29 add up to 256, so a gray of value v has the sum 256 * v.
    EXPECT_EQ(m.MapColor(127, 127, 127, chosen), 0);  // 32512
    EXPECT_EQ(chosen, kBlack);
    EXPECT_EQ(m.MapColor(128, 128, 128, chosen), 1);  // 32768
    EXPECT_EQ(chosen, kWhite);
    // Some colour of weighted sum exactly 32512 stays black, one of 32513 turns white.
    int found = 0;
    for (int r = 0; r < 256 && found != 3; ++r)
        for (int g = 0; g < 256 && found != 3; ++g) {
            // What is left for blue must be a multiple of 29 with a quotient below 256. With r = 0
            // and g = 192, 3712 is left and blue is 128; for the sum 32513, g = 169 leaves 7163
            // and blue is 247.
            int rest = 32512 - 77 * r - 150 * g;
            if (!(found & 1) && rest >= 0 && rest % 29 == 0 && rest / 29 < 256) {
                EXPECT_EQ(m.MapColor(uint8_t(r), uint8_t(g), uint8_t(rest / 29), chosen), 0);
                found |= 1;
            }
            rest += 1;
            if (!(found & 2) && rest >= 0 && rest % 29 == 0 && rest / 29 < 256) {
                EXPECT_EQ(m.MapColor(uint8_t(r), uint8_t(g), uint8_t(rest / 29), chosen), 1);
                found |= 2;
            }
        }
    // Bit 0 records the black case and bit 1 the white one; without this check the test could pass
    // with neither tried.
    EXPECT_EQ(found, 3);
}

TEST(SlowColorLookup, SameAnswerAsTheFullSearch) {
    // Entries 0 and 2 are equal, as are 1 and 4, so a lookup that settles ties differently from
    // the full search fails here.
    TPalette dup = {{10, 10, 10}, {200, 0, 0}, {10, 10, 10}, {0, 0, 0}, {200, 0, 0}};
    TPalette far = {{255, 255, 255}, {250, 250, 250}};
    TPalette many = testing_util::RandomColors(300, 11);  // only 256 are read
    TPalette grays = MakeGrayRampPalette();
    const TPalette* palettes[] = {&StaticColors20(), &HalftonePalette(), &dup, &far, &many, &grays};
    auto probes = testing_util::RandomColors(20000, 5);
    // Also every colour of a coarse lattice, with the cell borders on it.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 7) probes.emplace_back(uint8_t(r), uint8_t(g), uint8_t(b));
    for (const TPalette* p : palettes) {
        TSlowColorLookup lookup(*p);
        // The reference search gets the same cut of at most 256 entries; given all 300 of the
        // longest palette, it could choose one the lookup has not read.
        TPalette read(p->begin(), p->begin() + std::min<size_t>(p->size(), 256));
        EXPECT_EQ(lookup.ColorCount(), static_cast<int>(read.size()));
        for (const RGBColor& c : probes) {
            RGBColor chosen;
            int got = lookup.MapColor(c.r, c.g, c.b, chosen);
            int want = NearestPaletteIndex(read, c);
            ASSERT_EQ(got, want) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " in a palette of " << p->size();
            ASSERT_EQ(chosen, read[want]);
        }
    }
}

TEST(SlowColorLookup, PaletteCrowdedInOneCornerStaysExact) {
    // Far from the corner nearly every entry could be nearest, in every cell: more
    // candidates than the lookup keeps, so later cells fall back to the whole palette.
    TPalette corner;
    // Red and green each run from 240 to 255 and no pair of them repeats, so all 256 entries
    // differ; i = 17 gives (254, 254, 252).
    for (int i = 0; i < 256; ++i)
        corner.emplace_back(uint8_t(255 - i % 16), uint8_t(255 - i / 16), uint8_t(250 + i % 5));
    TSlowColorLookup lookup(corner);
    for (int r = 3; r < 256; r += 8)
        for (int g = 5; g < 256; g += 8)
            for (int b = 1; b < 256; b += 8) {
                RGBColor chosen;
                const RGBColor c{uint8_t(r), uint8_t(g), uint8_t(b)};
                ASSERT_EQ(lookup.MapColor(c.r, c.g, c.b, chosen), NearestPaletteIndex(corner, c))
                    << r << "," << g << "," << b;
            }
}

TEST(SlowColorLookup, EmptyPaletteHasNoColours) {
    TSlowColorLookup lookup(TPalette{});
    EXPECT_EQ(lookup.ColorCount(), 0);
    // Starting from a colour other than black proves that chosen is overwritten. Index 0 comes
    // back although there is no entry 0, so only ColorCount tells the two cases apart.
    RGBColor chosen(1, 2, 3);
    EXPECT_EQ(lookup.MapColor(5, 5, 5, chosen), 0);
    EXPECT_EQ(chosen, kBlack);
}

}  // namespace
}  // namespace vorlix
