/*
 * Checks the GIF colour table on its own and together with the pixels that index into it. The
 * first tests grow, save, load and search a bare TGIFColorMap. The optimising tests need pixels,
 * so they fill a frame's rows with known indices, let OptimizeColors count them, and then check
 * the table and the rewritten rows together. An index outside a filled table ends in a warning
 * through the image's handler, while overflow and short data throw GIFException.
 */
#include <gtest/gtest.h>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"

using namespace vorlix;
using namespace giftest;

namespace {
// The handler captures this, so a Frame has to stay where it was built. The raw frame pointer
// remains valid after AppendFrame because ownership moves to the image, not the object itself.
struct Frame {
    TGIFImage image;
    TGIFSubImage* frame = nullptr;
    std::vector<std::string> warnings;
    Frame(int colors, int w, int h) {
        image.WarningHandler = [this](const void*, int, const std::string& m) { warnings.push_back(m); };
        auto f = std::make_unique<TGIFSubImage>(&image);
        for (int i = 0; i < colors; ++i) f->ColorMap().AppendColor(MakeColorWord(uint8_t(i), uint8_t(i * 2), 200));
        f->SetFrameBounds(0, 0, w, h);
        frame = f.get();
        image.AppendFrame(std::move(f));
        // Drops whatever the set-up reported, so that a test compares its own warnings alone.
        warnings.clear();
    }
};
}  // namespace

// Up to 16 entries take 16 places; beyond that the capacity is rounded up to a multiple of 32, so
// 17 gives 32 and 200 gives 224.
TEST(GifColorMap, GrowsBySixteenThenThirtyTwo) {
    for (auto [n, allocated] : std::vector<std::pair<int, int>>{{1, 16}, {16, 16}, {17, 32}, {200, 224}, {256, 256}}) {
        TGIFColorMap m;
        m.EnsureAllocated(n);
        EXPECT_EQ(m.Allocated(), allocated) << n;
    }
    TGIFColorMap m;
    for (int i = 0; i < 256; ++i) m.AppendColor(MakeColorWord(uint8_t(i), 0, 0));
    EXPECT_EQ(m.Allocated(), 256);
    try {
        m.AppendColor(0);
        FAIL();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Color table overflow");
    }
    EXPECT_THROW(m.RemoveColor(256), GIFException);
    // Removing entry 0 moves the others down, so the former entry 1, with red 1, answers at index
    // 0.
    m.RemoveColor(0);
    EXPECT_EQ(m.Count(), 255);
    EXPECT_EQ(ColorOfWord(m.ColorAt(0)), RGBColor(1, 0, 0));
}

// Three colours are padded to four entries, 4 * 3 = 12 bytes, with zeros in the last three. The
// reader is told four entries, so the padding returns as a real colour.
TEST(GifColorMap, WrittenPaddedToItsSizeFieldAndReadBackWhole) {
    TGIFColorMap m;
    for (int i = 0; i < 3; ++i) m.AppendColor(MakeColorWord(uint8_t(10 + i), 20, 30));
    TMemoryStream s;
    m.SaveToStream(s);
    ASSERT_EQ(s.Size(), 12);
    EXPECT_EQ(s.Bytes()[9] | s.Bytes()[10] | s.Bytes()[11], 0);
    s.SetPosition(0);
    TGIFColorMap back;
    back.LoadFromStream(s, 4);
    EXPECT_EQ(back.Count(), 4);
    EXPECT_EQ(ColorOfWord(back.ColorAt(2)), RGBColor(12, 20, 30));
    // One colour still takes the smallest table of two entries, 200 are padded to 256, and an
    // empty table writes nothing.
    for (auto [count, bytes] : std::vector<std::pair<int, int>>{{1, 6}, {200, 768}, {0, 0}}) {
        TGIFColorMap c;
        for (int i = 0; i < count; ++i) c.AppendColor(0);
        TMemoryStream out;
        c.SaveToStream(out);
        EXPECT_EQ(out.Size(), bytes) << count;
    }
    TReadOnlyMemoryStream shortTable(s.Bytes().data(), 5);
    EXPECT_THROW(back.LoadFromStream(shortTable, 2), GIFException);
}

// Entries 2 and 5 hold the same colour, so the index found shows the direction of the search.
// Appending a colour already present returns its index and leaves the sorted flag; a new one goes
// to the end and clears it.
TEST(GifColorMap, FindColorSearchesBackwardsUnlessSorted) {
    TGIFColorMap m;
    for (int i = 0; i < 6; ++i)
        m.AppendColor(i == 2 || i == 5 ? MakeColorWord(9, 9, 9) : MakeColorWord(uint8_t(i), 0, 0));
    EXPECT_EQ(m.FindColor(MakeColorWord(9, 9, 9)), 5);
    m.SetSorted(true);
    EXPECT_EQ(m.FindColor(MakeColorWord(9, 9, 9)), 2);
    EXPECT_EQ(m.FindColor(MakeColorWord(1, 2, 3)), -1);
    EXPECT_EQ(m.AppendUniqueColor(MakeColorWord(9, 9, 9)), 2);
    EXPECT_TRUE(m.Sorted());
    EXPECT_EQ(m.AppendUniqueColor(MakeColorWord(1, 2, 3)), 6);
    EXPECT_FALSE(m.Sorted());
}

TEST(GifColorMap, ColorAtOutsideWarnsAndGivesEntryZero) {
    Frame f(10, 2, 2);
    EXPECT_EQ(f.frame->ColorMap().ColorAt(300), f.frame->ColorMap().ColorAt(0));
    EXPECT_EQ(f.warnings, std::vector<std::string>{"Invalid color index"});
    // Without an entry 0 to fall back on, the lookup throws.
    TGIFColorMap empty;
    EXPECT_THROW(empty.ColorAt(0), GIFException);
}

TEST(GifColorMap, TakesRgbQuadsAndPalettes) {
    // Quads are stored blue, green, red, reserved, so 1, 2, 3 is the colour (3, 2, 1).
    const uint8_t quads[] = {1, 2, 3, 0, 4, 5, 6, 0};
    TGIFColorMap m;
    m.TakeRgbTable(quads, 2);
    EXPECT_EQ(ColorOfWord(m.ColorAt(0)), RGBColor(3, 2, 1));
    EXPECT_EQ(ColorOfWord(m.ColorAt(1)), RGBColor(6, 5, 4));
    m.TakeSystemPalette(TPalette{RGBColor(7, 8, 9)});
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.MakeSystemPalette()->at(0), RGBColor(7, 8, 9));
    m.TakeSystemPalette({});
    EXPECT_EQ(m.Count(), 0);
    EXPECT_FALSE(m.MakeSystemPalette().has_value());
}

// The counts 3, 1, 0 already fall, so no index changes and even the unused third colour stays.
TEST(GifColorMap, OptimizeInUsageOrderOnlySetsSorted) {
    Frame f(3, 4, 1);
    uint8_t* row = f.frame->RowOf(0);
    row[0] = 0;
    row[1] = 0;
    row[2] = 1;
    row[3] = 0;  // colour 2 unused
    EXPECT_TRUE(f.frame->ColorMap().OptimizeColors());
    EXPECT_TRUE(f.frame->ColorMap().Sorted());
    EXPECT_EQ(f.frame->ColorMap().Count(), 3);
    EXPECT_EQ(row[2], 1);
}

// Index 2 occurs three times and index 0 twice, so they become 0 and 1; entries 1 and 3 are
// dropped.
TEST(GifColorMap, OptimizeDropsUnusedAndRenumbers) {
    Frame f(4, 5, 1);
    uint8_t* row = f.frame->RowOf(0);
    const uint8_t px[5] = {2, 0, 2, 2, 0};
    std::copy(px, px + 5, row);
    TColorWord c0 = f.frame->ColorMap().ColorAt(0), c2 = f.frame->ColorMap().ColorAt(2);
    ASSERT_TRUE(f.frame->ColorMap().OptimizeColors());
    ASSERT_EQ(f.frame->ColorMap().Count(), 2);
    EXPECT_EQ(f.frame->ColorMap().ColorAt(0), c2);
    EXPECT_EQ(f.frame->ColorMap().ColorAt(1), c0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 5), (std::vector<uint8_t>{0, 1, 0, 0, 1}));
}

TEST(GifColorMap, OptimizeOrdersEqualCountsLikeItsOwnQuicksort) {
    // Counts per old index; the order of equal counts is part of the files written.
    const int counts[8] = {1, 3, 3, 1, 2, 3, 0, 2};
    // Old indices by falling count: 2, 5, 1 (three each), 4, 7 (two), 0, 3 (one). A stable sort
    // would start with 1, 2, 5. Index 6 has no pixel and is dropped.
    const int expectedOrder[7] = {2, 5, 1, 4, 7, 0, 3};
    int total = 0;
    for (int c : counts) total += c;
    Frame f(8, total + 1, 1);
    uint8_t* row = f.frame->RowOf(0);
    int x = 0;
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < counts[v]; ++k) row[x++] = static_cast<uint8_t>(v);
    row[x] = 200;  // names no entry: stays as it is
    std::vector<TColorWord> old;
    for (int i = 0; i < 8; ++i) old.push_back(f.frame->ColorMap().ColorAt(i));
    ASSERT_TRUE(f.frame->ColorMap().OptimizeColors());
    ASSERT_EQ(f.frame->ColorMap().Count(), 7);
    x = 0;
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f.frame->ColorMap().ColorAt(k), old[expectedOrder[k]]) << k;
    // Walks the row in the order it was filled: each pixel has a new index but must still show its
    // old colour.
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < counts[v]; ++k, ++x) EXPECT_EQ(f.frame->ColorMap().ColorAt(row[x]), old[v]);
    EXPECT_EQ(row[x], 200);
}

// The frame has no table of its own, so its pixels count for the global one. Index 2 occurs twice
// and becomes 0, index 1 occurs once and stays 1, as does the transparent index naming it; index 0
// is dropped.
TEST(GifColorMap, GlobalOptimizeRenumbersFramesAndTransparentIndex) {
    TGIFImage img;
    for (int i = 0; i < 3; ++i) img.ScreenHeader().ColorMap().AppendColor(MakeColorWord(uint8_t(i * 50), 0, 0));
    auto f = std::make_unique<TGIFSubImage>(&img);
    f->SetFrameBounds(0, 0, 3, 1);
    uint8_t* row = f->RowOf(0);
    row[0] = 2;
    row[1] = 2;
    row[2] = 1;
    auto gce = std::make_unique<TGIFGraphicControlExtension>(f.get());
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(1);
    f->FrameExtensions().Add(std::move(gce));
    TGIFSubImage* frame = f.get();
    img.AppendFrame(std::move(f));
    ASSERT_TRUE(img.ScreenHeader().ColorMap().OptimizeColors());
    EXPECT_EQ(img.ScreenHeader().ColorMap().Count(), 2);
    EXPECT_EQ(frame->RowOf(0)[0], 0);
    EXPECT_EQ(frame->RowOf(0)[2], 1);
    EXPECT_EQ(frame->ControlExtension()->TransparentIndex(), 1);
    // With no frames there are no pixels to count, and the call reports false.
    TGIFImage none;
    none.ScreenHeader().ColorMap().AppendColor(0);
    none.ScreenHeader().ColorMap().AppendColor(1);
    EXPECT_FALSE(none.ScreenHeader().ColorMap().OptimizeColors());
}
