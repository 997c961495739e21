// Drawing onto a Bitmap: alpha mixing, scaling, key colours, palette transparency, and
// the copy to a Bitmap.
#include <gtest/gtest.h>

#include <thread>

#include "png_test_util.h"

using namespace vorlix;
using namespace pngtest;

namespace {

// Draws small PNG images onto bitmaps of a known colour and compares the resulting pixels with
// values worked out by hand. Canvas makes the target, while Rgba8 and Paletted build and load the
// source, so a test goes from raw samples through loading to DrawGraphic or StretchDrawGraphic.
// Where transparency is tested, a pixel that still shows the canvas colour counts as transparent.
// The last tests copy to a Bitmap and repeat whole renderings on several threads.
Bitmap Canvas(int w, int h, RGBColor fill) {
    Bitmap b;
    b.SetSize(w, h);
    b.SetBrushColor(fill);
    b.FillCanvasRect(TRect(0, 0, w, h));
    return b;
}

// Takes four bytes per pixel, red, green, blue, alpha, row after row; rgba must hold 4 * w * h of
// them, since the lambda indexes it without a check.
std::unique_ptr<TPNGObject> Rgba8(int w, int h, const std::vector<uint8_t>& rgba) {
    auto png = std::make_unique<TPNGObject>();
    Load(*png, SimplePng(w, h, 8, 6, RawLines(4 * w, h, [&](int x, int y) { return rgba[size_t(y) * 4 * w + x]; })));
    return png;
}

// The expected colour is source * alpha / 255 + canvas * (255 - alpha) / 255. For 200 at alpha 128
// over white that is 100.4 + 127 = 227.4, so 227.
TEST(PngDraw, AlphaMixesWithTheCanvas) {
    struct Case {
        std::vector<uint8_t> px;
        RGBColor canvas, want;
    };
    // Alphas 254 and 1 stand next to the ends and must still mix, giving 254 and not 255; 0 leaves
    // the canvas and 255 replaces it.
    const Case cases[] = {
        {{200, 100, 0, 128}, kWhite, RGBColor(227, 177, 127)},   {{200, 100, 0, 128}, kBlack, RGBColor(100, 50, 0)},
        {{255, 255, 255, 254}, kBlack, RGBColor(254, 254, 254)}, {{0, 0, 0, 1}, kWhite, RGBColor(254, 254, 254)},
        {{9, 8, 7, 0}, RGBColor(1, 2, 3), RGBColor(1, 2, 3)},    {{9, 8, 7, 255}, RGBColor(1, 2, 3), RGBColor(9, 8, 7)},
    };
    for (const Case& c : cases) {
        auto png = Rgba8(1, 1, c.px);
        Bitmap canvas = Canvas(1, 1, c.canvas);
        canvas.DrawGraphic(0, 0, png.get());
        EXPECT_EQ(canvas.PixelColor(0, 0), c.want) << int(c.px[3]);
    }
}

TEST(PngDraw, ScalingRepeatsAndDropsSourcePixels) {
    // Four opaque pixels with red 10 and 20 above 30 and 40, so the red value alone tells which
    // source pixel was drawn.
    const std::vector<uint8_t> px = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    auto png = Rgba8(2, 2, px);
    auto red = [](const Bitmap& b, int x, int y) { return b.PixelColor(x, y).r; };
    Bitmap four = Canvas(4, 4, kWhite);
    four.StretchDrawGraphic(TRect(0, 0, 4, 4), png.get());
    // Each source pixel covers a 2 x 2 block. At (3, 1) the formula gives 10 * (1 + 1 + 0) = 20,
    // the top right source pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(red(four, x, y), 10 * (1 + x / 2 + 2 * (y / 2)));
    Bitmap three = Canvas(3, 3, kWhite);
    three.StretchDrawGraphic(TRect(0, 0, 3, 3), png.get());
    // The source column is x * 2 / 3 rounded down, so columns 0, 1 and 2 take source columns 0, 0
    // and 1.
    EXPECT_EQ(red(three, 0, 0), 10);
    EXPECT_EQ(red(three, 1, 0), 10);
    EXPECT_EQ(red(three, 2, 0), 20);
    EXPECT_EQ(red(three, 2, 2), 40);
    // A rectangle given right to left draws as the normal one; an empty one draws nothing.
    Bitmap reversed = Canvas(4, 4, kWhite);
    // Both corners are swapped, yet the picture must not come out mirrored.
    reversed.StretchDrawGraphic(TRect(4, 4, 0, 0), png.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(reversed.PixelColor(x, y), four.PixelColor(x, y));
    Bitmap none = Canvas(4, 4, kWhite);
    // Left and right are both 2, so the rectangle has no width.
    none.StretchDrawGraphic(TRect(2, 0, 2, 4), png.get());
    EXPECT_EQ(none.PixelColor(2, 1), kWhite);
    // Partly off the canvas: the visible part only.
    Bitmap off = Canvas(2, 2, kWhite);
    // The canvas corner (0, 0) is the second column and row of the rectangle, hence source pixel
    // (1, 1) with red 40. The right and bottom edges at 1 are exclusive, so (1, 1) stays white.
    off.StretchDrawGraphic(TRect(-1, -1, 1, 1), png.get());
    EXPECT_EQ(red(off, 0, 0), 40);
    EXPECT_EQ(off.PixelColor(1, 1), kWhite);
}

TEST(PngDraw, SixteenBitAlphaDrawsFromTheHighBytes) {
    TPNGObject png;
    // The high bytes are 200, 100, 0 and 128, the same pixel as in the 8-bit alpha test, so the
    // same result is expected whatever the low bytes hold.
    Load(png, SimplePng(1, 1, 16, 6, {0, 200, 0xFF, 100, 0xFF, 0, 0, 128, 0xFF}));
    Bitmap canvas = Canvas(1, 1, kWhite);
    canvas.DrawGraphic(0, 0, &png);
    EXPECT_EQ(canvas.PixelColor(0, 0), RGBColor(227, 177, 127));
}

// indexes are the packed bytes of the single line, not one entry per pixel: at depth 1 two bytes
// serve a width of 10. That is why w is passed separately.
std::unique_ptr<TPNGObject> Paletted(int w, const std::vector<uint8_t>& indexes, const std::vector<uint8_t>& plte,
                                     const std::vector<uint8_t>& trns, int depth = 8, bool withPlte = true) {
    std::vector<RawChunk> before;
    // PLTE goes in ahead of tRNS, the order PNG asks for. Without it the file has transparency
    // values but no colours to go with them.
    if (withPlte) before.push_back({"PLTE", plte});
    before.push_back({"tRNS", trns});
    auto png = std::make_unique<TPNGObject>();
    Load(*png, SimplePng(w, 1, depth, 3,
                         RawLines(int(indexes.size()), 1, [&](int x, int) { return indexes[size_t(x)]; }), before));
    return png;
}

TEST(PngDraw, PaletteTransparencyIsPerIndex) {
    // Entries 0 and 1 have the same colour, so a drawing that compared colours instead of indexes
    // would lose pixel 0 too.
    const std::vector<uint8_t> plte = {10, 20, 30, 10, 20, 30, 200, 100, 0, 0, 0, 0};
    // One transparent entry: only its pixels vanish, not the opaque entry of the same colour.
    auto one = Paletted(4, {0, 1, 2, 3}, plte, {255, 0});
    Bitmap canvas = Canvas(4, 1, kWhite);
    canvas.DrawGraphic(0, 0, one.get());
    EXPECT_EQ(canvas.PixelColor(0, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(canvas.PixelColor(1, 0), kWhite);
    EXPECT_EQ(canvas.PixelColor(2, 0), RGBColor(200, 100, 0));
    EXPECT_EQ(canvas.PixelColor(3, 0), kBlack);
    // Partial values mix; (255, 128) alone mixes too instead of making black the key.
    for (const std::vector<uint8_t>& trns : {std::vector<uint8_t>{255, 128, 0}, std::vector<uint8_t>{255, 255, 128}}) {
        auto partial = Paletted(4, {0, 1, 2, 3}, plte, trns);
        Bitmap c = Canvas(4, 1, kWhite);
        c.DrawGraphic(0, 0, partial.get());
        EXPECT_EQ(c.PixelColor(3, 0), kBlack);
        if (trns.size() == 3 && trns[2] == 0) {
            // Entry 1 is (10, 20, 30) at alpha 128 over white: 5 + 127 = 132, 10 + 127 = 137 and
            // 15 + 127 = 142.
            EXPECT_EQ(c.PixelColor(1, 0), RGBColor(132, 137, 142));
            EXPECT_EQ(c.PixelColor(2, 0), kWhite);
        } else {
            EXPECT_EQ(c.PixelColor(1, 0), RGBColor(10, 20, 30));
            EXPECT_EQ(c.PixelColor(2, 0), RGBColor(227, 177, 127));
        }
    }
    // 1-bit, width 10: pixel 9 is bit 6 of byte 1.
    auto bits = Paletted(10, {0x00, 0x40}, {0, 0, 0, 200, 100, 0}, {255, 128}, 1);
    Bitmap c = Canvas(10, 1, kWhite);
    c.DrawGraphic(0, 0, bits.get());
    EXPECT_EQ(c.PixelColor(9, 0), RGBColor(227, 177, 127));
    EXPECT_EQ(c.PixelColor(8, 0), kBlack);
}

TEST(PngDraw, PaletteTransparencyWithoutPaletteFailsAndLeavesTheCanvas) {
    // The file loads without its palette; the error comes only when it is drawn.
    auto png = Paletted(2, {0, 1}, {}, {255, 0}, 8, false);
    Bitmap canvas = Canvas(2, 1, RGBColor(5, 6, 7));
    EXPECT_THROW(canvas.DrawGraphic(0, 0, png.get()), EPngError);
    // Both pixels keep the canvas colour, so the throw has to come before anything is written.
    EXPECT_EQ(canvas.PixelColor(0, 0), RGBColor(5, 6, 7));
    EXPECT_EQ(canvas.PixelColor(1, 0), RGBColor(5, 6, 7));
}

// tRNS stores a key sample in two bytes whatever the depth. An 8-bit sample 1 therefore matches
// the key 0x0001 but not 0x0101, as the two 8-bit RGB cases show.
TEST(PngDraw, ColourKeysCompareWholeSamples) {
    struct Case {
        int depth, colorType;
        std::vector<uint8_t> raw, key;
        std::vector<bool> transparent;
    };
    const Case cases[] = {
        {8, 0, {0, 0x80, 0x81, 0x80}, {0, 0x80}, {true, false, true}},
        // 16-bit: 0x0080 is transparent; 0x8000 and 0x80 0x80 show as mid-gray.
        {16, 0, {0, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80}, {0x00, 0x80}, {true, false, false}},
        {16, 0, {0, 0x80, 0x00, 0x80, 0x01, 0x00, 0x80}, {0x80, 0x00}, {true, false, false}},
        {2, 0, {0, 0x24}, {0, 2}, {false, true, false}},  // samples 0, 2, 1
        {8, 2, {0, 1, 2, 3, 1, 2, 4, 1, 2, 3}, {0, 1, 0, 2, 0, 3}, {true, false, true}},
        {8, 2, {0, 1, 2, 3, 1, 2, 4, 1, 2, 3}, {1, 1, 0, 2, 0, 3}, {false, false, false}},
        {16, 2, {0, 1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 4}, {1, 1, 2, 2, 3, 3}, {true, false}},
    };
    for (const Case& c : cases) {
        const int w = int(c.transparent.size());
        TPNGObject png;
        Load(png, SimplePng(w, 1, c.depth, c.colorType, c.raw, {{"tRNS", c.key}}));
        // A colour none of the source pixels has, so finding it after drawing means the pixel was
        // left out.
        Bitmap canvas = Canvas(w, 1, RGBColor(1, 254, 1));
        canvas.DrawGraphic(0, 0, &png);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(canvas.PixelColor(x, 0) == RGBColor(1, 254, 1), c.transparent[size_t(x)])
                << "depth " << c.depth << " type " << c.colorType << " pixel " << x;
    }
}

// Under a gAMA of 1.0 the curve takes 254 to 255 as well: the key is the file's samples.
// A colour set afterwards is the key where it is the key's colour as the store holds it.
TEST(PngDraw, ColourKeysUnderAGammaAreTheFilesSamples) {
    // 0x000186A0 is 100000, and gAMA stores the gamma times 100000.
    const std::vector<uint8_t> gamma = {0x00, 0x01, 0x86, 0xA0};
    // Three gray pixels of 254, 255 and 0. In the 16-bit twin below they are 0xFFFE, 0xFFFF and 0;
    // the key is the full value at either depth.
    const std::vector<uint8_t> raw8 = {0, 254, 254, 254, 255, 255, 255, 0, 0, 0};
    const std::vector<uint8_t> raw16 = {0,   255, 254, 255, 254, 255, 254, 255, 255, 255,
                                        255, 255, 255, 0,   0,   0,   0,   0,   0};
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        TPNGObject png;
        Load(png, SimplePng(3, 1, depth, 2, depth == 8 ? raw8 : raw16,
                            {{"gAMA", gamma},
                             {"tRNS", depth == 8 ? std::vector<uint8_t>{0, 255, 0, 255, 0, 255}
                                                 : std::vector<uint8_t>(6, 255)}}));
        // Draws on a fresh canvas and reports for each pixel whether the canvas shows through, so
        // it can be called again after the pixels change.
        auto clear = [&] {
            Bitmap canvas = Canvas(3, 1, RGBColor(1, 254, 1));
            canvas.DrawGraphic(0, 0, &png);
            std::vector<bool> out;
            for (int x = 0; x < 3; ++x) out.push_back(canvas.PixelColor(x, 0) == RGBColor(1, 254, 1));
            return out;
        };
        // The curve makes the first two pixels look alike, but just the second holds the key's
        // samples in the file.
        EXPECT_EQ(clear(), (std::vector<bool>{false, true, false}));
        // Pixel 0 is given the key's colour and pixel 1 loses it, so the transparency has to move
        // from one to the other.
        png.SetPixelAt(0, 0, png.ChunkList.Find<TChunktRNS>()->KeyColor());
        png.SetPixelAt(1, 0, kBlack);
        EXPECT_EQ(clear(), (std::vector<bool>{true, false, false}));
    }
}

TEST(PngDraw, SavingATwoBitGrayKeyKeepsItsPixels) {
    TPNGObject png;
    // The samples are 0, 2 and 1 with 2 as the key. Saved with 4 bits they become 0, 10 and 5, and
    // the key must become 10 with them.
    Load(png, SimplePng(3, 1, 2, 0, {0, 0x24}, {{"tRNS", {0, 2}}}));
    TPNGObject again;
    Load(again, Save(png));
    EXPECT_EQ(again.HeaderChunk().BitDepth, 4);
    Bitmap canvas = Canvas(3, 1, RGBColor(1, 254, 1));
    canvas.DrawGraphic(0, 0, &again);
    EXPECT_EQ(canvas.PixelColor(0, 0), kBlack);
    EXPECT_EQ(canvas.PixelColor(1, 0), RGBColor(1, 254, 1));
    // Sample 5 of 15 shows as 255 * 5 / 15 = 85, the same gray as sample 1 of 3.
    EXPECT_EQ(canvas.PixelColor(2, 0), RGBColor(85, 85, 85));
}

TEST(PngDraw, CopyToABitmapKeepsColoursAndKey) {
    // A single fully transparent entry, the last, whose colour becomes the bitmap's key.
    auto pal = Paletted(4, {0, 1, 2, 3}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}, {255, 255, 255, 0});
    Bitmap b;
    pal->CopyPictureTo(b);
    EXPECT_EQ(b.Layout(), PixelLayout::Indexed8);
    EXPECT_EQ(b.PixelColor(2, 0), RGBColor(70, 80, 90));
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentKey(), RGBColor(100, 110, 120));

    TPNGObject rgba;
    rgba.LoadFromPath(std::string(VORLIX_CORPUS_DIR) + "/pngsuite/png/basn6a08.png");
    Bitmap c;
    c.CopyPictureFrom(rgba);
    EXPECT_EQ(c.Layout(), PixelLayout::Bgr24);
    EXPECT_EQ(c.Width(), 32);
    // An image with an alpha channel has no single key colour to hand over, so the bitmap is not
    // marked transparent.
    EXPECT_FALSE(c.Transparent());
    TPNGObject empty;
    Bitmap d;
    // With no picture loaded the copy reports false instead of throwing.
    EXPECT_FALSE(empty.CopyPictureTo(d));
}

TEST(PngDraw, ImagesLoadAndDrawOnSeveralThreads) {
    const std::string dir = std::string(VORLIX_CORPUS_DIR) + "/pngsuite/png/";
    const char* names[] = {"basn2c16.png", "basi3p08.png", "tbwn3p08.png",
                           "basn4a16.png", "tbbn0g04.png", "g10n2c08.png"};
    // Uses its own image and bitmap in every call, so the threads share just the names and the
    // directory, which they only read.
    auto render = [&](const char* name) {
        TPNGObject png;
        png.LoadFromPath(dir + name);
        Bitmap b;
        b.SetSize(png.Width(), png.Height());
        b.DrawGraphic(0, 0, &png);
        std::vector<uint8_t> out;
        for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + b.RowStride());
        return out;
    };
    std::vector<std::vector<uint8_t>> want;
    // Rendered on one thread before the others start, as the result they are compared with.
    for (const char* n : names) want.push_back(render(n));
    std::vector<std::thread> threads;
    // Ints rather than bools: std::vector<bool> packs its elements into shared words, and threads
    // writing neighbouring ones would race.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            bool all = true;
            // After a first mismatch the && skips further rendering, and the thread reports
            // failure.
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < std::size(names); ++i) all = all && render(names[i]) == want[i];
            ok[size_t(t)] = all;
        });
    // The results are read after all joins, which makes the threads' writes visible here and keeps
    // the expectations on the test's own thread.
    for (auto& th : threads) th.join();
    for (int v : ok) EXPECT_TRUE(v);
}

}  // namespace
