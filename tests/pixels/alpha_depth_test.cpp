// The layouts that keep alpha and 16-bit samples: conversions between any two of them,
// nearest-pixel resizing, drawing over an opaque canvas, and turning upright.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "pixels/bitmap.h"
#include "pixels/orientation.h"

using namespace vorlix;

namespace {

using Rgba = std::array<uint16_t, 4>;

const PixelLayout kKept[] = {PixelLayout::Bgra32,      PixelLayout::GrayAlpha16, PixelLayout::Gray16,
                             PixelLayout::GrayAlpha32, PixelLayout::Rgb48,       PixelLayout::Rgba64};

// Six pixels with samples that are no 8-bit levels, alpha of every kind, and a fully
// transparent pixel that keeps its colour.
const Rgba kPixels[6] = {{0x1234, 0xFEDC, 0x0081, 0xFFFF}, {0x8000, 0x7FFF, 0x0000, 0x0000},
                         {0xFFFF, 0x0101, 0xABCD, 0x4321}, {0x0000, 0x0000, 0x0000, 0xFFFF},
                         {0x00FF, 0xFF00, 0x7F80, 0x0080}, {0xFFFF, 0xFFFF, 0xFFFF, 0x8080}};

Bitmap Picture(PixelLayout layout) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Rgba64);
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y) b.WriteRowRgba64(y, 0, 3, kPixels[3 * y].data());
    b.SetPixelLayout(layout);
    return b;
}

// What a layout keeps of a pixel, written plainly from the rules in pixels/bitmap.h.
Rgba Kept(PixelLayout layout, Rgba p) {
    auto narrow = [](uint32_t v) { return uint32_t((v * 255 + 32767) / 65535); };
    auto luma = [](uint32_t r, uint32_t g, uint32_t b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; };
    if (!IsDeep(layout)) {
        for (uint16_t& v : p) v = uint16_t(narrow(v));  // 8-bit levels from here
        if (IsGray(layout)) p[0] = p[1] = p[2] = uint16_t(luma(p[0], p[1], p[2]));
        for (uint16_t& v : p) v = uint16_t(v * 257);
    } else if (IsGray(layout)) {
        p[0] = p[1] = p[2] = uint16_t(luma(p[0], p[1], p[2]));
    }
    if (!HasAlpha(layout)) p[3] = 65535;
    return p;
}

std::vector<Rgba> Samples(const Bitmap& b) {
    std::vector<Rgba> out;
    std::vector<uint16_t> row(size_t(b.Width()) * 4);
    for (int y = 0; y < b.Height(); ++y) {
        b.ReadRowRgba64(y, row.data());
        for (int x = 0; x < b.Width(); ++x) out.push_back({row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
    }
    return out;
}

std::vector<uint8_t> PixelBytes(const Bitmap& b, int x, int y) {
    const int n = b.BitsPerPixel() / 8;
    const uint8_t* p = b.Row(y) + size_t(x) * size_t(n);
    return std::vector<uint8_t>(p, p + n);
}

}  // namespace

TEST(AlphaAndDepth, ConversionsKeepWhatBothLayoutsHold) {
    std::vector<PixelLayout> layouts(std::begin(kKept), std::end(kKept));
    layouts.push_back(PixelLayout::Bgr24);
    for (PixelLayout a : layouts) {
        for (PixelLayout b : layouts) {
            SCOPED_TRACE(testing::Message() << "layout " << int(a) << " then " << int(b));
            Bitmap p = Picture(a);
            p.SetPixelLayout(b);
            ASSERT_EQ(p.Layout(), b);
            const std::vector<Rgba> got = Samples(p);
            for (int i = 0; i < 6; ++i) EXPECT_EQ(got[size_t(i)], Kept(b, Kept(a, kPixels[i]))) << "pixel " << i;
            // The 8-bit views agree with the 16-bit one.
            std::vector<uint8_t> bgra(12);
            p.ReadRowBgra(1, bgra.data());
            EXPECT_EQ(bgra[4 * 2 + 3], uint8_t(got[5][3] / 257));
            EXPECT_EQ(p.PixelAlpha(2, 1), uint8_t(got[5][3] / 257));
            EXPECT_EQ(p.PixelColor(0, 0).g, uint8_t((got[0][1] * 255u + 32767) / 65535));
        }
    }
}

TEST(AlphaAndDepth, NearestResizeKeepsEverySampleOfThePixelTaken) {
    for (PixelLayout layout : kKept) {
        const Bitmap source = Picture(layout);
        for (auto [w, h] : {std::pair{7, 5}, std::pair{2, 1}, std::pair{3, 9}}) {
            SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " to " << w << "x" << h);
            // As the run resizes: a blank picture of the same layout, drawn into.
            Bitmap fresh;
            fresh.SetPixelLayout(layout);
            fresh.SetSize(w, h);
            Bitmap from(source);
            fresh.StretchDrawGraphic(TRect(0, 0, w, h), &from);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(PixelBytes(fresh, x, y), PixelBytes(source, x * 3 / w, y * 2 / h)) << x << "," << y;
        }
    }
}

TEST(AlphaAndDepth, DrawingMixesOverAnOpaqueCanvasAndCopiesOntoOneWithAlpha) {
    // A fresh canvas is white; 8-bit alpha mixes with the rounding PNGs were always drawn with.
    for (int a : {0, 1, 64, 127, 128, 200, 254, 255}) {
        Bitmap top;
        top.SetPixelLayout(PixelLayout::Bgra32);
        top.SetSize(1, 1);
        const uint8_t px[4] = {10, 128, 250, uint8_t(a)};
        top.WriteRowBgra(0, 0, 1, px);
        Bitmap canvas;
        canvas.SetSize(1, 1);
        canvas.DrawGraphic(0, 0, &top);
        auto over = [a](int s) { return uint8_t((s * a + 255 * (255 - a) + 255) >> 8); };
        EXPECT_EQ(canvas.PixelColor(0, 0), RGBColor(over(250), over(128), over(10))) << a;
    }
    // At 16 bits the mixing keeps 16 bits, and an opaque 8-bit canvas takes it narrowed.
    Bitmap deep = Picture(PixelLayout::Rgba64);
    Bitmap black;
    black.SetPixelLayout(PixelLayout::Rgb48);
    black.SetSize(3, 2);
    black.SetBrushColor(kBlack);
    black.FillCanvasRect(TRect(0, 0, 3, 2));
    black.DrawGraphic(0, 0, &deep);
    const std::vector<Rgba> mixed = Samples(black);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mixed[size_t(i)][c], uint16_t((uint64_t(kPixels[i][c]) * kPixels[i][3] + 32767) / 65535)) << i;
    // A canvas with alpha takes the pixels, alpha and all.
    Bitmap clear;
    clear.SetPixelLayout(PixelLayout::Rgba64);
    clear.SetSize(3, 2);
    clear.DrawGraphic(0, 0, &deep);
    EXPECT_EQ(Samples(clear), Samples(deep));
}

TEST(AlphaAndDepth, TurningUprightMovesWholePixels) {
    for (PixelLayout layout : kKept) {
        SCOPED_TRACE(int(layout));
        const Bitmap stored = Picture(layout);
        Bitmap turned(stored);
        ApplyOrientation(turned, 6);  // a quarter clockwise: 3x2 becomes 2x3
        ASSERT_EQ(turned.Layout(), layout);
        ASSERT_EQ(turned.Width(), 2);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(PixelBytes(turned, x, y), PixelBytes(stored, y, 1 - x));
    }
}
