/*
 * Checks an in-memory bitmap through its public calls, with small pictures whose expected pixels
 * can be worked out by hand. A typical test picks a layout, then a size, writes pixels through the
 * canvas, SetPixelColor or raw Row bytes, and reads them back as colours or indexes. Layout,
 * palette and canvas state live in the bitmap, so the order of calls matters: a layout change
 * converts pixels already there, and earlier canvas use decides how a later enlargement is filled.
 * Palette lookup and MulDiv rounding are tested on their own as well.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pixels/bitmap.h"
#include "platform/exceptions.h"

using namespace vorlix;

namespace {
// Setting the layout before the size means no pixels need converting. The fill counts as canvas
// use, so enlarging the returned bitmap would fill the new area with c, not white.
Bitmap Filled(int w, int h, PixelLayout layout, RGBColor c) {
    Bitmap b;
    b.SetPixelLayout(layout);
    b.SetSize(w, h);
    b.SetBrushColor(c);
    b.FillCanvasRect(TRect(0, 0, w, h));
    return b;
}
}  // namespace

TEST(Bitmap, SizedFreshIsWhiteDeviceFormat) {
    Bitmap b;
    b.SetHeight(3);
    // With a height but still zero width the bitmap holds no pixels and counts as empty.
    EXPECT_TRUE(b.Empty());
    b.SetWidth(2);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_EQ(b.Layout(), PixelLayout::DeviceFormat);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(b.PixelColor(x, y), kWhite);
}

TEST(Bitmap, EnlargeKeepsOldPixelsTopLeft) {
    Bitmap b = Filled(3, 3, PixelLayout::Bgr24, RGBColor(10, 20, 30));
    Bitmap fresh;
    fresh.SetPixelLayout(PixelLayout::Bgr24);
    fresh.SetSize(3, 3);
    fresh.CopyCanvasRect(TRect(0, 0, 3, 3), b, TRect(0, 0, 3, 3));
    // A canvas that was never used fills new pixels white.
    Bitmap g;
    g.SetPixelLayout(PixelLayout::Bgr24);
    g.SetSize(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) g.SetPixelColor(x, y, RGBColor(1, 2, 3));
    g.SetSize(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(g.PixelColor(x, y), (x < 3 && y < 3) ? RGBColor(1, 2, 3) : kWhite) << x << "," << y;
}

TEST(Bitmap, StretchIsNearestPixel) {
    Bitmap src;
    src.SetPixelLayout(PixelLayout::Bgr24);
    src.SetSize(2, 2);
    const RGBColor A(255, 0, 0), B(0, 255, 0), C(0, 0, 255), D(9, 9, 9);
    src.SetPixelColor(0, 0, A);
    src.SetPixelColor(1, 0, B);
    src.SetPixelColor(0, 1, C);
    src.SetPixelColor(1, 1, D);
    Bitmap big;
    big.SetSize(4, 4);
    big.StretchDrawGraphic(TRect(0, 0, 4, 4), &src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Doubling each side turns each source pixel into a 2x2 block, so (3,1) takes B from
            // source (1,0).
            RGBColor want = y < 2 ? (x < 2 ? A : B) : (x < 2 ? C : D);
            EXPECT_EQ(big.PixelColor(x, y), want);
        }
    Bitmap one;
    one.SetSize(1, 1);
    one.StretchDrawGraphic(TRect(0, 0, 1, 1), &src);
    RGBColor c = one.PixelColor(0, 0);
    // Which source pixel is picked is left open; a blend of the four would fail.
    EXPECT_TRUE(c == A || c == B || c == C || c == D);
}

TEST(Bitmap, FormatChangesInstallFixedTables) {
    Bitmap a;
    a.SetSize(10, 10);
    a.SetPixelLayout(PixelLayout::Indexed8);
    EXPECT_EQ(a.Palette(), HalftonePalette());
    EXPECT_EQ(a.PixelColor(5, 5), kWhite);
    Bitmap b;
    b.SetSize(10, 10);
    b.SetPixelLayout(PixelLayout::Indexed4);
    EXPECT_EQ(b.Palette(), Vga16Palette());
    // Two 4-bit pixels share a byte, so white at index 15 in both gives 0xFF.
    EXPECT_EQ(b.Row(0)[0], 0xFF);
    Bitmap c;
    c.SetPixelLayout(PixelLayout::Indexed4);
    c.SetSize(10, 10);
    // Ten 4-bit pixels take five bytes; byte 4 holds the last two pixels of the bottom row.
    EXPECT_EQ(c.Row(9)[4], 0xFF);
    EXPECT_THROW(c.SetPixelLayout(PixelLayout::CustomFormat), EInvalidGraphic);
}

TEST(Bitmap, RowOutOfRange) {
    Bitmap b;
    b.SetSize(2, 2);
    EXPECT_THROW(b.Row(2), EInvalidOperation);
    EXPECT_THROW(b.Row(-1), EInvalidOperation);
}

TEST(Bitmap, TransparentDrawLeavesKeyPixels) {
    Bitmap src = Filled(2, 1, PixelLayout::Bgr24, RGBColor(0, 0, 0));
    src.SetPixelColor(1, 0, RGBColor(200, 0, 0));
    src.SetTransparent(true);  // automatic key: bottom-left pixel, black
    Bitmap dst = Filled(2, 1, PixelLayout::Bgr24, RGBColor(7, 7, 7));
    // In a picture one row high, the bottom-left pixel is (0,0), so that one is skipped and the
    // red one is copied.
    dst.DrawGraphic(0, 0, &src);
    EXPECT_EQ(dst.PixelColor(0, 0), RGBColor(7, 7, 7));
    EXPECT_EQ(dst.PixelColor(1, 0), RGBColor(200, 0, 0));
}

TEST(Bitmap, NearestFinderMatchesBruteForce) {
    const TPalette& p = HalftonePalette();
    TNearestColorFinder f(p);
    uint32_t seed = 1;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps by definition, and the fixed seed repeats the same colours on
        // each run. The lowest byte is left out below because the low bits of such a generator
        // repeat quickly.
        seed = seed * 1103515245u + 12345u;
        RGBColor c(uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24));
        // Indexes are compared, not distances, so the finder must also settle ties as the plain
        // search does.
        ASSERT_EQ(f.Nearest(c), NearestPaletteIndex(p, c));
    }
}

TEST(MulDivTest, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(MulDiv(1, 1, 2), 1);
    EXPECT_EQ(MulDiv(-1, 1, 2), -1);
    // A zero divisor yields -1, the same value as the valid result above, so callers can't tell
    // them apart by the result.
    EXPECT_EQ(MulDiv(5, 3, 0), -1);
    // The product, 4e18, overflows 32 bits but fits in a signed 64-bit intermediate.
    EXPECT_EQ(MulDiv(2000000000, 2000000000, 2000000000), 2000000000);
}

TEST(Bitmap, HalftoneHoldsBlackAndWhite) {
    const TPalette& h = HalftonePalette();
    ASSERT_EQ(h.size(), 256u);
    EXPECT_NE(std::find(h.begin(), h.end(), kBlack), h.end());
    EXPECT_EQ(h[255], kWhite) << "the all-ones index of a fresh Indexed8 picture is white";
    EXPECT_EQ(Vga16Palette()[15], kWhite);
}

TEST(Bitmap, SameFormatChangesNothing) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Indexed8);
    TPalette own(256, RGBColor(1, 2, 3));
    own[7] = RGBColor(200, 100, 50);
    b.SetPaletteEntries(own);
    b.SetSize(2, 1);
    b.Row(0)[0] = 7;
    // Repeating the current layout must not reinstall the halftone table or remap indexes, or the
    // custom table would be lost.
    b.SetPixelLayout(PixelLayout::Indexed8);
    EXPECT_EQ(b.Palette(), own);
    EXPECT_EQ(b.Row(0)[0], 7);
}

TEST(Bitmap, IndexedOneShrinkKeepsBlack) {
    Bitmap src;
    src.SetPixelLayout(PixelLayout::Indexed1);
    src.SetSize(4, 4);  // all white (index 1)
    // Pixel (3,2) lies in the bottom-right 2x2 block, which shrinks to (1,1) in the target.
    src.SetPixelColor(3, 2, kBlack);
    Bitmap dst;
    dst.SetPixelLayout(PixelLayout::Indexed1);
    dst.SetSize(2, 2);
    dst.StretchDrawGraphic(TRect(0, 0, 2, 2), &src);
    EXPECT_EQ(dst.PixelColor(1, 1), kBlack) << "one black pixel among four wins";
    EXPECT_EQ(dst.PixelColor(0, 0), kWhite);
    EXPECT_EQ(dst.PixelColor(1, 0), kWhite);
}

TEST(Bitmap, CanvasUseChangesTheFillAndEmptyDrawsNothing) {
    Bitmap b;
    b.SetSize(2, 2);
    Bitmap empty;
    b.DrawGraphic(0, 0, &empty);
    b.DrawGraphic(0, 0, nullptr);
    EXPECT_EQ(b.PixelColor(1, 1), kWhite);
    b.SetBrushColor(RGBColor(0, 0, 255));
    // Right and bottom edges are exclusive, so after clipping just (0,0) is painted.
    b.FillCanvasRect(TRect(-5, -5, 1, 1));  // clipped to the picture
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(0, 0, 255));
    EXPECT_EQ(b.PixelColor(1, 0), kWhite);
    b.SetSize(3, 2);  // the canvas was used: new pixels take the brush
    EXPECT_EQ(b.PixelColor(2, 1), RGBColor(0, 0, 255));
    EXPECT_EQ(b.PixelColor(1, 1), kWhite);
    EXPECT_THROW(b.SetWidth(-1), EOutOfResources);
    EXPECT_EQ(b.Width(), 3) << "a failed size change keeps the picture";
}

TEST(Bitmap, PaletteReRendersAndCopiesAreIndependent) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Indexed8);
    b.SetPaletteEntries({kBlack, RGBColor(250, 0, 0), kWhite});
    b.SetSize(3, 1);
    b.Row(0)[0] = 0, b.Row(0)[1] = 1, b.Row(0)[2] = 2;
    // SetPalette keeps colours rather than indexes: black moves from index 0 to 2, and (250,0,0)
    // takes its nearest entry, (255,0,0).
    b.SetPalette({kWhite, RGBColor(255, 0, 0), kBlack});
    EXPECT_EQ(b.PixelColor(0, 0), kBlack);
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(b.Row(0)[0], 2);
    Bitmap copy;
    copy.CopyPictureFrom(b);
    copy.Row(0)[0] = 0;
    EXPECT_EQ(b.Row(0)[0], 2);
    // Copying a bitmap onto itself must not release the picture before reading it.
    copy.CopyPictureFrom(copy);
    EXPECT_EQ(copy.Width(), 3);
}

TEST(Bitmap, ChannelWideningRepeatsHighBits) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Rgb16);
    b.SetSize(1, 1);
    // Bytes are low first, giving 0x0800. Red 1 widens to (1 << 3) | (1 >> 2) = 8; green 63 below
    // widens to 252 | 3 = 255.
    b.Row(0)[0] = 0x00, b.Row(0)[1] = 0x08;  // red 1, green 0, blue 0
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(8, 0, 0));
    b.Row(0)[0] = 0xE0, b.Row(0)[1] = 0x07;  // green 63
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(0, 255, 0));
    b.SetPixelLayout(PixelLayout::Bgrx32);
    EXPECT_EQ(b.Row(0)[3], 0);
}

TEST(Bitmap, LongTablesOnSmallIndexesStayInReach) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Indexed4);
    TPalette table = Vga16Palette();
    table.resize(256, RGBColor(1, 2, 3));
    table[200] = RGBColor(250, 10, 10);  // exact, but index 200 does not fit in 4 bits
    b.SetPaletteEntries(table);
    b.SetSize(2, 1);
    b.SetPixelColor(0, 0, RGBColor(250, 10, 10));
    // Among the 16 reachable entries pure red is nearest. An index of 200 would lose its high bits
    // in a 4-bit pixel.
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(255, 0, 0));
    // Remapping existing pixels has to respect the same 16-entry limit as writing one.
    b.SetPalette(table);
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(255, 0, 0));
}
