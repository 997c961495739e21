// Frame rendering and still drawing.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"
#include "painter_util.h"
#include "png_oracle.h"

using namespace vorlix;
using namespace giftest;

namespace {
// An image of w x h with a global table of the given colours and one frame.
std::unique_ptr<TGIFImage> OneFrameImage(int w, int h, const TPalette& colours, const TRect& frameRect,
                                         const std::vector<uint8_t>& pixels, int transparentIndex = -1) {
    // The pixels are palette indices row by row, and there must be as many as the frame
    // rectangle's width times height.
    auto img = std::make_unique<TGIFImage>();
    // The table is filled before the transparent index is set further down, because
    // SetTransparentIndex replaces an index outside the table with 0.
    for (const RGBColor& c : colours) img->ScreenHeader().ColorMap().AppendColor(MakeColorWord(c));
    img->SetWidth(w);
    img->SetHeight(h);
    auto f = std::make_unique<TGIFSubImage>(img.get());
    f->SetFrameBounds(frameRect.Left, frameRect.Top, frameRect.Width(), frameRect.Height());
    f->PixelData() = pixels;
    // The default of -1 leaves the frame without a control extension.
    if (transparentIndex >= 0) {
        auto gce = std::make_unique<TGIFGraphicControlExtension>(f.get());
        gce->SetTransparentFlag(true);
        gce->SetTransparentIndex(transparentIndex);
        f->FrameExtensions().Add(std::move(gce));
    }
    img->AppendFrame(std::move(f));
    return img;
}

const RGBColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);
}  // namespace

TEST(GifDraw, StillTransparentFrameOntoWhite) {
    // 4x3 screen, frame 2x2 at (1,1); index 1 transparent.
    auto img = OneFrameImage(4, 3, {kRed, kGreen}, TRect(1, 1, 3, 3), {0, 1, 1, 0}, 1);
    Bitmap canvas = WhiteCanvas(4, 3);
    canvas.DrawGraphic(0, 0, img.get());
    // A single frame is drawn directly: no painter is started, and none is left behind on the
    // image.
    EXPECT_EQ(img->LivePainterCount(), 0);
    EXPECT_EQ(img->OwnPainter(), nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            RGBColor want = kWhite;
            if (x == 1 && y == 1) want = kRed;
            if (x == 2 && y == 2) want = kRed;
            EXPECT_EQ(canvas.PixelColor(x, y), want) << x << "," << y;
        }
    // With transparent drawing off the transparent index shows its own colour.
    img->PaintFlags &= static_cast<uint16_t>(~DrawTransparent);
    Bitmap opaque = WhiteCanvas(4, 3);
    opaque.DrawGraphic(0, 0, img.get());
    // Canvas pixel (2,1) is frame pixel (1,0), which holds index 1.
    EXPECT_EQ(opaque.PixelColor(2, 1), kGreen);
}

// The extension names index 0 as transparent, but both pixels hold 1. With nothing to hide no mask
// is built, and the frame is drawn opaque.
TEST(GifDraw, ControlExtensionWithoutItsIndexInTheFrameGivesNoMask) {
    auto img = OneFrameImage(2, 1, {kRed, kGreen}, TRect(0, 0, 2, 1), {1, 1}, 0);
    EXPECT_FALSE(img->Frames()[0].HasFrameMask());
    Bitmap canvas = WhiteCanvas(2, 1);
    canvas.DrawGraphic(0, 0, img.get());
    EXPECT_EQ(canvas.PixelColor(0, 0), kGreen);
}

// Index 7 lies outside the four-entry table and is drawn black instead of failing; index 2 next to
// it is unaffected.
TEST(GifDraw, IndexPastThePaletteShowsBlack) {
    auto img = OneFrameImage(2, 1, {kRed, kGreen, kBlue, kWhite}, TRect(0, 0, 2, 1), {7, 2});
    Bitmap canvas = WhiteCanvas(2, 1);
    canvas.DrawGraphic(0, 0, img.get());
    EXPECT_EQ(canvas.PixelColor(0, 0), kBlack);
    EXPECT_EQ(canvas.PixelColor(1, 0), kBlue);
}

// The destination is twice the 100x50 screen, so the frame's edges 10, 5, 30, 15 become 20, 10,
// 60, 30.
TEST(GifDraw, ScaleFrameRectMapsIntoTheDestination) {
    auto img = OneFrameImage(100, 50, {kRed}, TRect(10, 5, 30, 15), std::vector<uint8_t>(200, 0));
    EXPECT_EQ(ScaleFrameRect(img->Frames()[0], TRect(0, 0, 200, 100)), TRect(20, 10, 60, 30));
    // A logical screen of width or height 0 gives no scale, and no division by zero.
    TGIFImage flat;
    auto f = std::make_unique<TGIFSubImage>(&flat);
    f->Descriptor().Left = 3;
    f->Descriptor().Width = 4;
    f->Descriptor().Height = 2;
    // Unscaled, the frame is just moved by the destination's corner: left 1 + 3 = 4, top 1 + 0 =
    // 1, then width 4 and height 2 give right 8 and bottom 3.
    EXPECT_EQ(ScaleFrameRect(*f, TRect(1, 1, 50, 50)), TRect(4, 1, 8, 3));
    // Drawn scaled: every destination pixel of the rectangle takes the frame colour.
    Bitmap canvas = WhiteCanvas(200, 100);
    img->DrawOn(canvas, TRect(0, 0, 200, 100));
    // Right and bottom edges are exclusive: column 59 belongs to the frame, column 60 no longer
    // does.
    EXPECT_EQ(canvas.PixelColor(20, 10), kRed);
    EXPECT_EQ(canvas.PixelColor(59, 29), kRed);
    EXPECT_EQ(canvas.PixelColor(60, 29), kWhite);
    EXPECT_EQ(canvas.PixelColor(19, 10), kWhite);
}

// The 4x4 frame starts at (8,8) on a 10x10 screen, so just its top left 2x2 pixels can be seen.
TEST(GifDraw, FramesOutsideTheScreenAndTheCanvasAreClipped) {
    auto img = OneFrameImage(10, 10, {kRed, kGreen}, TRect(8, 8, 12, 12), std::vector<uint8_t>(16, 1), 0);
    // Gives the transparent index one pixel, without which no mask would be made. It falls on
    // (11,11), off the screen, so the clipping is checked on the masked path too.
    img->Frames()[0].RowOf(3)[3] = 0;
    Bitmap canvas = WhiteCanvas(10, 10);
    canvas.DrawGraphic(0, 0, img.get());
    EXPECT_EQ(canvas.PixelColor(9, 9), kGreen);
    EXPECT_EQ(canvas.PixelColor(7, 7), kWhite);
    Bitmap shifted = WhiteCanvas(10, 10);
    // Destinations wholly before and wholly past the canvas must leave it untouched.
    img->DrawOn(shifted, TRect(-20, -20, -10, -10));
    img->DrawOn(shifted, TRect(500, 500, 510, 510));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(shifted.PixelColor(x, y), kWhite);
}

// The dither palette is a 6x6x6 colour cube, index 36 * r + 6 * g + b with each level from 0 to 5.
// Transparent pixels get the cube index of their colour plus one.
TEST(GifDraw, DitheredRenderingFillsTransparentPixelsWithTheCubeIndex) {
    struct Case {
        RGBColor transparent;
        int fill;
    };
    // White is 215 + 1 = 216, black 0 + 1 = 1. For (51, 102, 153) the levels are 1, 2 and 3, which
    // gives 36 + 12 + 3 + 1 = 52.
    for (const Case& c : {Case{kWhite, 216}, Case{kBlack, 1}, Case{RGBColor(51, 102, 153), 36 + 12 + 3 + 1}}) {
        auto img = OneFrameImage(3, 2, {kRed, c.transparent}, TRect(0, 0, 3, 2), {0, 1, 0, 1, 0, 1}, 1);
        // Set before the frame is rendered, so that the bitmap fetched below holds cube indices
        // rather than those of the GIF's own table.
        img->PaintFlags = static_cast<uint16_t>((img->PaintFlags | DrawDither) & ~DrawAutoDither);
        ASSERT_TRUE(img->DitherWanted());
        TGIFSubImage& f = img->Frames()[0];
        ASSERT_TRUE(f.HasFrameMask());
        const Bitmap* bmp = f.FrameBitmap();
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(bmp->Row(0)[1], c.fill);
        EXPECT_EQ(bmp->Row(1)[0], c.fill);
        EXPECT_EQ(bmp->Row(0)[0], 180);  // red on the cube: 36 * 5
        // A set mask bit marks a transparent pixel.
        EXPECT_TRUE(f.FrameMask()->IsSet(1, 0));
        EXPECT_FALSE(f.FrameMask()->IsSet(0, 0));
        auto palette = f.Palette();
        ASSERT_TRUE(palette.has_value());
        EXPECT_EQ((*palette)[215], kWhite);
        // The fill for white, 216, is one past the cube's last entry. The palette either ends
        // before it or holds black there.
        EXPECT_EQ(palette->size() > 216 ? (*palette)[216] : kBlack, kBlack);
    }
}

// Seventeen pixels need three bytes, padded to four. Bits run from the high end: pixel 16 of row 0
// is 0x80 in byte 2, and pixel 0 of row 1 is 0x80 in byte 4, where the second row starts.
TEST(GifDraw, MaskLayoutPadsRowsToTwoBytes) {
    std::vector<uint8_t> px(17 * 2, 0);
    px[16] = 1;
    px[17] = 1;
    auto img = OneFrameImage(17, 2, {kRed, kGreen}, TRect(0, 0, 17, 2), px, 1);
    TGIFSubImage& f = img->Frames()[0];
    ASSERT_TRUE(f.HasFrameMask());
    const TFrameMask* m = f.FrameMask();
    EXPECT_EQ(m->RowBytes, 4);
    EXPECT_EQ(m->Bits, (std::vector<uint8_t>{0, 0, 0x80, 0, 0x80, 0, 0, 0}));
}

// With neither a global nor a local table there are no colours to render with, so drawing throws.
TEST(GifDraw, FrameWithoutAnyColourTableFailsToRender) {
    TGIFImage img;
    auto f = std::make_unique<TGIFSubImage>(&img);
    f->SetFrameBounds(0, 0, 2, 2);
    img.AppendFrame(std::move(f));
    Bitmap canvas = WhiteCanvas(2, 2);
    try {
        canvas.DrawGraphic(0, 0, &img);
        ADD_FAILURE();
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
    // After the failed drawing, asking for the bitmap gives null; no half-rendered one remains.
    EXPECT_EQ(img.Frames()[0].FrameBitmap(), nullptr);
}

namespace {
std::vector<std::string> SuiteNames() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(CorpusDir()))
        if (e.path().extension() == ".gif") names.push_back(e.path().stem().string());
    // Directory iteration has no fixed order; sorting keeps the order of the runs the same.
    std::sort(names.begin(), names.end());
    return names;
}
// A picture without a number stands for frame 0 where it exists; otherwise frame 0, like the later
// frames, is looked up by number.
std::string ExpectedFrame(const std::string& name, int n) {
    std::string still = CorpusDir() + "/frames/" + name + ".png";
    if (n == 0 && std::filesystem::exists(still)) return still;
    return CorpusDir() + "/frames/" + name + "-" + std::to_string(n) + ".png";
}
}  // namespace

TEST(GifDrawPainter, SuiteDrawnOntoWhiteShowsFrameZero) {
    for (const std::string& name : SuiteNames()) {
        SCOPED_TRACE(name);
        auto img = std::make_unique<TGIFImage>();
        auto clock = std::make_shared<StepClock>();
        // The clock is set before drawing, which is what starts a painter for an image of several
        // frames.
        img->PainterClock = clock;
        img->LoadFromPath(CorpusDir() + "/" + name + ".gif");
        Bitmap canvas = WhiteCanvas(img->Width(), img->Height());
        canvas.DrawGraphic(0, 0, img.get());
        // An image of several frames leaves one painter alive after drawing; a still leaves none.
        EXPECT_EQ(img->LivePainterCount(), img->Frames().Count() > 1 ? 1 : 0);
        RgbPicture want;
        ASSERT_TRUE(ReadPngOverWhite(ExpectedFrame(name, 0), want));
        std::string first;
        EXPECT_EQ(CountDifferences(canvas, want, &first), 0) << first;
        img.reset();  // stops the painter and waits for it
    }
}

TEST(GifDraw, TiledDrawingRepeatsTheFrameAtTheImageSize) {
    // A 2x2 screen with a 1x1 frame at (1,0); tiles every 2 pixels from the rectangle's
    // corner plus the frame's offset.
    auto img = OneFrameImage(2, 2, {kRed, kGreen}, TRect(1, 0, 2, 1), {1});
    img->PaintFlags |= DrawTiled;
    Bitmap canvas = WhiteCanvas(6, 4);
    img->DrawOn(canvas, TRect(0, 0, 6, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // The frame sits at column 1, row 0 of each 2x2 tile, so it shows at odd columns and
            // even rows.
            bool tile = (x % 2 == 1) && (y % 2 == 0);
            EXPECT_EQ(canvas.PixelColor(x, y), tile ? kGreen : kWhite) << x << "," << y;
        }
    // Through the mask as well.
    auto masked = OneFrameImage(2, 2, {kRed, kGreen}, TRect(0, 0, 2, 1), {1, 0}, 0);
    masked->PaintFlags |= DrawTiled;
    Bitmap c2 = WhiteCanvas(4, 2);
    masked->DrawOn(c2, TRect(0, 0, 4, 2));
    // The first frame pixel is green and the second transparent; the pattern repeats after the
    // image width of 2.
    EXPECT_EQ(c2.PixelColor(0, 0), kGreen);
    EXPECT_EQ(c2.PixelColor(1, 0), kWhite);
    EXPECT_EQ(c2.PixelColor(2, 0), kGreen);
    EXPECT_EQ(c2.PixelColor(3, 0), kWhite);
}
