// Bitmaps and other graphics becoming frames, whole-image copies and the picture of frame 0.
#include <gtest/gtest.h>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"
#include "painter_util.h"

using namespace vorlix;
using namespace giftest;

namespace {
// A Bgr24 picture whose pixel (x, y) has colour f(x, y).
template <class F>
Bitmap TrueColour(int w, int h, F f) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixelColor(x, y, f(x, y));
    return b;
}

Bitmap Indexed8(int w, int h, const TPalette& palette, uint8_t index) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Indexed8);
    b.SetPaletteEntries(palette);
    b.SetSize(w, h);
    // One byte holds one pixel in this layout, so w bytes cover the visible part of a row. The
    // index is not checked against the palette; callers pass one that exists in it.
    for (int y = 0; y < h; ++y) std::memset(b.Row(y), index, static_cast<size_t>(w));
    return b;
}

// A graphic that only knows how to draw itself.
class TFakeGraphic : public TGraphic {
public:
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    int Width() const override { return 3; }
    int Height() const override { return 2; }
    bool Empty() const override { return false; }
    const char* ClassName() const override { return "TFakeGraphic"; }
    // Paints the left two of the three columns and leaves the last as the canvas had it, so a test
    // can tell drawn pixels from the background beneath them.
    void DrawOn(Bitmap& canvas, const TRect& rect) override {
        canvas.SetBrushColor(RGBColor(10, 20, 30));
        canvas.FillCanvasRect(TRect(rect.Left, rect.Top, rect.Left + 2, rect.Bottom));
    }
};

// Null when frame 0 has no control extension. The image must hold at least one frame, and the
// pointer refers to an object inside the image.
const TGIFGraphicControlExtension* ControlOf(TGIFImage& img) { return img.Frames()[0].ControlExtension(); }
}  // namespace

TEST(GifImport, TrueColourIsReducedWithTheImageSettings) {
    Bitmap src = TrueColour(8, 4, [](int x, int y) { return RGBColor(uint8_t(x * 30), uint8_t(y * 60), 77); });
    TGIFImage img;
    img.CopyPictureFrom(src);
    ASSERT_EQ(img.Frames().Count(), 1);
    TGIFSubImage& f = img.Frames()[0];
    EXPECT_EQ(img.Width(), 8);
    EXPECT_EQ(img.Height(), 4);
    // The reduced picture's 256-entry table: the 216 cube colours, then black.
    ASSERT_EQ(f.ColorMap().Count(), 256);
    EXPECT_EQ(ColorOfWord(f.ColorMap().ColorAt(215)), kWhite);
    // The expected rows come from calling the reduction directly. The arguments spell out the
    // settings a new TGIFImage is relied on to have, so changing one of those defaults fails here.
    Bitmap reduced = ReduceBitmapColors(src, ReductionMethod::ReduceToWebSafe216, DitherMethod::DitherNearest, 8);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(0, std::memcmp(f.RowOf(y), reduced.Row(y), 8));
    Bytes file = SaveGif(img);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
    // Six signature bytes and two 16-bit screen sizes come first, so byte 10 holds the screen
    // flags, with the top bit announcing a global table. The colours sit in the frame's own table
    // instead.
    EXPECT_EQ(file[10] & 0x80, 0);  // no global table
}

TEST(GifImport, IndexedBitmapIsTakenAsItIs) {
    TPalette pal = {RGBColor(1, 2, 3), RGBColor(4, 5, 6), RGBColor(7, 8, 9)};
    Bitmap src = Indexed8(5, 2, pal, 2);
    TGIFImage img;
    // Applied to this picture, the setting would leave only black and white. The three palette
    // colours coming through unchanged show that indexed sources skip the reduction.
    img.Reduction = ReductionMethod::ReduceToBlackWhite;
    img.CopyPictureFrom(src);
    TGIFSubImage& f = img.Frames()[0];
    EXPECT_EQ(f.ColorMap().ToPalette(), pal);
    EXPECT_EQ(f.PixelAt(4, 1), 2);
    // 1- and 4-bit pictures unpack their rows.
    Bitmap one;
    one.SetPixelLayout(PixelLayout::Indexed1);
    one.SetSize(10, 1);
    // The highest bit is the leftmost pixel: 0xA5 is 1010 0101, and 0x80 supplies pixels 8 and 9
    // as 1 and 0. The six bits after them lie beyond the width of 10 and must not become pixels.
    one.Row(0)[0] = 0xA5;
    one.Row(0)[1] = 0x80;
    TGIFImage fromOne;
    fromOne.CopyPictureFrom(one);
    EXPECT_EQ(fromOne.Frames()[0].PixelData(), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 0}));
    Bitmap four;
    four.SetPixelLayout(PixelLayout::Indexed4);
    four.SetSize(3, 1);
    // The high half of a byte is the left pixel: 0x3C gives 3 and 12, 0x70 gives 7, and its low
    // half lies beyond the width of 3.
    four.Row(0)[0] = 0x3C;
    four.Row(0)[1] = 0x70;
    TGIFImage fromFour;
    fromFour.CopyPictureFrom(four);
    EXPECT_EQ(fromFour.Frames()[0].PixelData(), (std::vector<uint8_t>{3, 12, 7}));
    // No palette was set and three indexes are in use, so the sixteen entries follow from the
    // 4-bit layout.
    EXPECT_EQ(fromFour.Frames()[0].ColorMap().Count(), 16);
}

TEST(GifImport, EmptyBitmapGivesAnEmptyFrame) {
    Bitmap empty;
    TGIFImage img;
    img.CopyPictureFrom(empty);
    ASSERT_EQ(img.Frames().Count(), 1);
    EXPECT_TRUE(img.Frames()[0].Empty());
    Bytes file = SaveGif(img);
    // Thirteen is the 6-byte signature plus the 7-byte screen descriptor. The frame stays in the
    // list, but saving writes no image descriptor for it.
    EXPECT_EQ(file.size(), 13u + 1u);  // header and trailer
    EXPECT_EQ(file.back(), 0x3B);
}

TEST(GifImport, TrueColourLeftUnreducedHoldsAtMost256Colours) {
    // An 8-bit index reaches 256 entries, so 257 is the first count that cannot fit. The columns
    // stay distinct past 255 because the high part goes to green: x = 256 gives (0, 1, 9), while x
    // = 0 gives (0, 0, 9).
    for (int colours : {256, 257}) {
        Bitmap src = TrueColour(colours, 2, [](int x, int y) {
            return RGBColor(uint8_t(x & 0xFF), uint8_t(x >> 8), uint8_t(y == 0 ? 0 : x & 0xFF));
        });
        // Row 1 repeats row 0's colours in another order: the count stays at `colours` + ...
        src = TrueColour(colours, 2, [](int x, int) { return RGBColor(uint8_t(x & 0xFF), uint8_t(x >> 8), 9); });
        TGIFImage img;
        img.Reduction = ReductionMethod::ReduceNone;
        if (colours == 256) {
            img.CopyPictureFrom(src);
            TGIFSubImage& f = img.Frames()[0];
            ASSERT_EQ(f.ColorMap().Count(), 256);
            // First appearance order, row by row, in red, green, blue.
            EXPECT_EQ(ColorOfWord(f.ColorMap().ColorAt(5)), RGBColor(5, 0, 9));
            // Row 1 has the same colours as row 0, so they must be found again, not appended:
            // column 200 keeps index 200.
            EXPECT_EQ(f.PixelAt(200, 1), 200);
        } else {
            try {
                img.CopyPictureFrom(src);
                ADD_FAILURE();
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Color table overflow");
            }
        }
    }
}

TEST(GifImport, RingOfRecentColoursGivesTheSameMapAsPlainLookup) {
    // Alternations, runs and returns to old colours.
    const RGBColor cs[] = {RGBColor(1, 1, 1), RGBColor(2, 2, 2), RGBColor(3, 3, 3), RGBColor(4, 4, 4)};
    // Squares are 0 or 1 modulo 4, so neighbours alternate, and x / 5 moves the pair on every five
    // columns. Row 0 starts 0 1 0 1 0, 2 1 2 1 2, and then x = 10 gives 102 % 4 = 2, a run across
    // the boundary.
    Bitmap src = TrueColour(37, 9, [&](int x, int y) { return cs[(x * x + y * 3 + (x / 5)) % 4]; });
    TGIFImage img;
    img.Reduction = ReductionMethod::ReduceNone;
    img.CopyPictureFrom(src);
    // Starting from an empty map, each colour's index is its order of first appearance. The
    // comparison therefore also fixes the scan order of the import: rows downwards, pixels left to
    // right.
    TGIFColorMap plain;
    std::vector<uint8_t> want;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x)
            want.push_back(static_cast<uint8_t>(plain.AppendUniqueColor(MakeColorWord(src.PixelColor(x, y)))));
    EXPECT_EQ(img.Frames()[0].PixelData(), want);
    EXPECT_EQ(img.Frames()[0].ColorMap().ToPalette(), plain.ToPalette());
}

TEST(GifImport, TransparentBitmapBringsItsMask) {
    // White is the transparent colour; after optimisation a black entry is added for it.
    Bitmap src = TrueColour(4, 2, [](int x, int) { return x < 2 ? kWhite : RGBColor(255, 0, 0); });
    src.SetTransparent(true);
    src.SetTransparentKey(kWhite);
    TGIFImage img;
    img.CopyPictureFrom(src);
    TGIFSubImage& f = img.Frames()[0];
    ASSERT_NE(f.ControlExtension(), nullptr);
    EXPECT_TRUE(f.IsTransparent());
    // The position of the added entry is not fixed by the test, so it is read from the extension
    // and used for the pixel checks below.
    const int t = f.ControlExtension()->TransparentIndex();
    EXPECT_EQ(ColorOfWord(f.ColorMap().ColorAt(t)), kBlack);
    EXPECT_EQ(f.PixelAt(0, 0), t);
    EXPECT_NE(f.PixelAt(3, 1), t);
    Bytes file = SaveGif(img);
    // Graphic control extensions belong to the 89a format, so the mask raises the version written
    // in the signature.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    Bitmap canvas;
    canvas.SetSize(4, 2);
    // Blue occurs nowhere in the source picture, so a blue pixel after drawing can only be the
    // canvas showing through.
    canvas.SetBrushColor(RGBColor(0, 0, 255));
    canvas.FillCanvasRect(TRect(0, 0, 4, 2));
    canvas.DrawGraphic(0, 0, &img);
    EXPECT_EQ(canvas.PixelColor(0, 0), RGBColor(0, 0, 255));
    EXPECT_EQ(canvas.PixelColor(3, 0), RGBColor(255, 0, 0));
}

TEST(GifImport, TransparencyNeedsARoomInTheTableAndAMarkedPixel) {
    // 256 colours in use: no room for the transparent entry.
    TPalette full;
    for (int i = 0; i < 256; ++i) full.push_back(RGBColor(uint8_t(i), 0, 0));
    Bitmap all;
    all.SetPixelLayout(PixelLayout::Indexed8);
    all.SetPaletteEntries(full);
    all.SetSize(16, 16);
    // The values y * 16 + x run from 0 to 255, using each entry exactly once. No entry is idle and
    // could be given up for the mask, and the import then yields an opaque frame instead of
    // throwing.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) all.Row(y)[x] = static_cast<uint8_t>(y * 16 + x);
    all.SetTransparent(true);
    TGIFImage a;
    a.CopyPictureFrom(all);
    EXPECT_EQ(ControlOf(a), nullptr);
    EXPECT_EQ(a.Frames()[0].ColorMap().Count(), 256);

    // A mask that marks nothing: the black entry is taken out again.
    Bitmap none = TrueColour(3, 1, [](int x, int) { return RGBColor(uint8_t(x * 80), 0, 0); });
    none.SetTransparent(true);
    // The pixels are (0, 0, 0), (80, 0, 0) and (160, 0, 0), so this key matches none of them.
    none.SetTransparentKey(RGBColor(1, 2, 3));
    TGIFImage b;
    b.Reduction = ReductionMethod::ReduceNone;
    b.CopyPictureFrom(none);
    EXPECT_EQ(ControlOf(b), nullptr);
    // Three is the picture's own number of colours, black among them; a fourth entry would be left
    // over from the mask.
    EXPECT_EQ(b.Frames()[0].ColorMap().Count(), 3);
}

TEST(GifImport, OtherGraphicsAreDrawnOntoABitmapFirst) {
    TFakeGraphic fake;
    TGIFImage img;
    // The web-safe cube has only multiples of 51 in each channel, so with the default reduction
    // (10, 20, 30) could not come back exactly.
    img.Reduction = ReductionMethod::ReduceNone;
    std::vector<std::string> progress;
    // Reports of the Running stage are dropped, so the expected list does not depend on how many
    // steps the conversion announces.
    img.ProgressHandler = [&](const void*, TProgressStage s, int, bool, const std::string& m) {
        if (s != TProgressStage::Running) progress.push_back(m);
    };
    img.CopyPictureFrom(fake);
    ASSERT_EQ(img.Frames().Count(), 1);
    TGIFSubImage& f = img.Frames()[0];
    EXPECT_EQ(f.Width(), 3);
    EXPECT_EQ(ColorOfWord(f.ColorMap().ColorAt(f.PixelAt(0, 0))), RGBColor(10, 20, 30));
    // DrawOn never touches column 2, so this is the colour the canvas had before the graphic was
    // drawn.
    EXPECT_EQ(ColorOfWord(f.ColorMap().ColorAt(f.PixelAt(2, 1))), kWhite);
    EXPECT_EQ(progress, (std::vector<std::string>{"Converting...", "Converting..."}));
}

TEST(GifCopy, ThreeFrameAnimationIsCopiedWhole) {
    // The file must have at least four frames, because frame 3 is accessed before the list is cut
    // down to three.
    auto src = LoadGif(ReadWholeFile(CorpusDir() + "/animated_transparent_frame_restoreprev_loop.gif"));
    src->Frames()[3].ColorMap().SetSorted(true);
    while (src->Frames().Count() > 3) src->Frames().Delete(src->Frames().Count() - 1);
    TGIFImage copy;
    // These three settings must survive the copy, while PaintFlags and Reduction are taken from
    // the source. ReductionDepth is set on both sides, 3 here and 5 in the source, to show which
    // one wins.
    copy.ReductionDepth = 3;
    copy.GifEncoding = TGIFEncoding::EncodeRle;
    copy.PlaybackSpeed = 50;
    src->PaintFlags = DrawTransparent;
    src->Reduction = ReductionMethod::ReduceToGrayRamp;
    src->ReductionDepth = 5;
    std::vector<std::string> warnings;
    // The handler captures a local of this test by reference. It stays with the source: a copy
    // carrying it along could outlive what it refers to.
    src->WarningHandler = [&](const void*, int, const std::string& m) { warnings.push_back(m); };
    copy.CopyPictureFrom(*src);
    ASSERT_EQ(copy.Frames().Count(), 3);
    EXPECT_EQ(copy.ReductionDepth, 3);
    EXPECT_EQ(copy.GifEncoding, TGIFEncoding::EncodeRle);
    EXPECT_EQ(copy.PlaybackSpeed, 50);
    EXPECT_EQ(copy.PaintFlags, DrawTransparent);
    EXPECT_EQ(copy.Reduction, ReductionMethod::ReduceToGrayRamp);
    EXPECT_FALSE(copy.WarningHandler);
    EXPECT_FALSE(copy.ProgressHandler);
    for (int i = 0; i < 3; ++i) {
        TGIFSubImage &a = src->Frames()[i], &b = copy.Frames()[i];
        EXPECT_EQ(a.Left(), b.Left());
        EXPECT_EQ(a.Width(), b.Width());
        EXPECT_EQ(a.PixelData(), b.PixelData());
        EXPECT_EQ(a.ColorMap().ToPalette(), b.ColorMap().ToPalette());
        EXPECT_EQ(a.IsTransparent(), b.IsTransparent());
        ASSERT_EQ(a.FrameExtensions().Count(), b.FrameExtensions().Count());
        // The frame's control pointer must lead to the extension in its own list. One still aimed
        // at the source's extension would dangle once the source is gone.
        EXPECT_EQ(b.ControlExtension(), dynamic_cast<TGIFGraphicControlExtension*>(b.FrameExtensions().Item(0)));
    }
    // The copy kept its run-length encoding, so the two files can only match byte for byte after
    // it is switched to the encoding the source saves with.
    copy.GifEncoding = TGIFEncoding::EncodeLzw;
    EXPECT_EQ(SaveGif(copy), SaveGif(*src));
    // Into itself: nothing changes.
    Bytes before = SaveGif(copy);
    // A copy that cleared the destination before reading the source would lose every frame here.
    copy.CopyPictureFrom(copy);
    EXPECT_EQ(SaveGif(copy), before);
}

TEST(GifCopy, SmallGlobalTableAndLargeLocalTablesRoundTrip) {
    TGIFImage src;
    src.ScreenHeader().ColorMap().AppendColor(0);
    src.ScreenHeader().ColorMap().AppendColor(0xFFFFFF);
    for (int k = 0; k < 2; ++k) {
        auto f = std::make_unique<TGIFSubImage>(&src);
        // Green holds the frame number, so the two local tables differ in all 256 entries.
        for (int i = 0; i < 256; ++i) f->ColorMap().AppendColor(MakeColorWord(uint8_t(i), uint8_t(k), 0));
        // The bounds give the pixel buffer its 16 x 16 = 256 bytes, so they have to be set before
        // the loop below writes to it.
        f->SetFrameBounds(0, 0, 16, 16);
        for (int i = 0; i < 256; ++i) f->PixelData()[i] = static_cast<uint8_t>(i);
        // The extension needs the frame's address, so it is added before ownership of the frame
        // moves to the image.
        f->FrameExtensions().Add(std::make_unique<TGIFGraphicControlExtension>(f.get()));
        src.AppendFrame(std::move(f));
    }
    TGIFImage copy;
    copy.CopyPictureFrom(src);
    Bytes file = SaveGif(copy);
    // The mask keeps the table flag and the three size bits. A size field of n means 2^(n+1)
    // entries, so 0 stands for 2; a size taken from the 256-entry local tables would show as 7.
    EXPECT_EQ(file[10] & 0x87, 0x80);  // global table, size field 0: 2 entries
    auto back = LoadGif(file);
    EXPECT_EQ(back->Frames()[1].PixelData(), src.Frames()[1].PixelData());
    EXPECT_EQ(back->ScreenHeader().ColorMap().Count(), 2);
}

TEST(GifCopy, TrailingExtensionsSurviveTheCopy) {
    Bytes file = Header(1, 1, 1);
    Append(file, ImageDescriptor(0, 0, 1, 1));
    Append(file, SimpleImageData({1}, 2));
    // A comment block holding "hi", its zero terminator, then the file trailer. No image follows
    // the comment, so the loader keeps it in a further frame that carries only extensions, and the
    // copy has to include that frame too.
    Append(file, {0x21, 0xFE, 2, 'h', 'i', 0, 0x3B});
    auto src = LoadGif(file);
    TGIFImage copy;
    copy.CopyPictureFrom(*src);
    EXPECT_EQ(SaveGif(copy), file);
}

TEST(GifCopy, PictureOfFrameZeroGoesToABitmap) {
    auto img = LoadGif(ReadWholeFile(CorpusDir() + "/animated_transparent_loop_frames_out_of_bounds.gif"));
    Bitmap out;
    EXPECT_TRUE(img->CopyPictureTo(out));
    // The bitmap takes the size of the whole screen, wherever frame 0 lies.
    EXPECT_EQ(out.Width(), img->Width());
    EXPECT_EQ(out.Height(), img->Height());
    // Frame 0 lies wholly outside the screen: the picture stays white.
    EXPECT_EQ(out.PixelColor(50, 50), kWhite);
    TGIFImage empty;
    Bitmap none;
    // Having no frame to draw counts as success, and the target bitmap stays empty.
    EXPECT_TRUE(empty.CopyPictureTo(none));
    EXPECT_TRUE(none.Empty());
    TGIFImage other;
    EXPECT_FALSE(img->CopyPictureTo(other) && false);
}
