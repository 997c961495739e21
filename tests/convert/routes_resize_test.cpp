// Resizing through the routes: the fit and the one-sided size, the JPEG decoded smaller on
// the way, the animations left as they are, and the fixed sizes by nearest pixel pinned to
// the bytes they have always had.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "codecs/registry.h"
#include "convert/memory_budget.h"
#include "convert/routes.h"
#include "fixtures/format_oracles.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"
#include "pixels/orientation.h"
#include "pixels/resize.h"
#include "platform/paths.h"

namespace vorlix::testing {
namespace {

uint64_t Fnv(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

ConversionSettings Resized(PictureKind target, TResizeMode mode, int32_t width, int32_t height) {
    ConversionSettings s = TableSettings(target);
    s.ResizeMode = mode;
    s.TargetWidth = width;
    s.TargetHeight = height;
    return s;
}

// A photograph's sort of picture: smooth colours, fine stripes and a hard edge.
Bitmap Photo(int w, int h) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(x * 255 / w);
            row[3 * x + 1] = uint8_t((x / 3 + y / 5) % 2 ? 200 : 60);
            row[3 * x + 2] = uint8_t(x < w / 3 ? 30 : y * 255 / h);
        }
    }
    return b;
}

// picture as a file of kind, with an EXIF block of one tag, Orientation, where one is given.
void Save(PictureKind kind, Bitmap picture, const std::string& path, int orientation = 0) {
    TPictureMetadata meta;
    if (orientation)
        meta.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8_t(orientation),
                     0,   0,   0, 0,  0, 0, 0, 0};
    TWarnings warnings;
    TEncodeOptions options;
    options.Quality = 92;
    CodecFor(kind)->Encode(std::move(picture), meta, options, warnings)->SaveToPath(path);
}

Bitmap Decoded(PictureKind kind, const std::string& path) {
    TFileStream in(path, FileMode::Read);
    return CodecFor(kind)->Decode(in, TDecodeOptions()).Picture;
}

double MeanDifference(const Bitmap& a, const RgbImage& b) {
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const RGBColor c = a.PixelColor(x, y);
            const uint8_t* p = &b.rgb[(size_t(y) * b.width + x) * 3];
            sum += std::abs(c.r - p[0]) + std::abs(c.g - p[1]) + std::abs(c.b - p[2]);
        }
    return sum / (3.0 * a.Width() * a.Height());
}

}  // namespace

TEST(ResizeRoutes, FitAndOneSideKeepTheProportions) {
    const struct {
        TResizeMode mode;
        int32_t tw, th;
        bool enlarge;
        int w, h;
        int64_t nw, nh;
    } cases[] = {
        {TResizeMode::Fit, 800, 600, false, 5640, 3172, 800, 450},  // the width meets the box first
        {TResizeMode::Fit, 800, 600, false, 3172, 5640, 337, 600},  // the height does
        {TResizeMode::Fit, 800, 600, false, 1200, 900, 800, 600},   // exactly the box's shape
        {TResizeMode::Fit, 800, 600, false, 640, 480, 640, 480},    // inside the box: left as it is
        {TResizeMode::Fit, 800, 600, false, 800, 100, 800, 100},    // touching it: the same
        {TResizeMode::Fit, 800, 600, true, 640, 480, 800, 600},     // unless it may grow
        {TResizeMode::Fit, 800, 800, true, 3, 2, 800, 533},         // 533.33
        {TResizeMode::Fit, 10, 10, false, 1000, 1, 10, 1},          // never a side of 0
        {TResizeMode::Fit, 10, 10, false, 3, 2000, 1, 10},          // 0.015 rounds up to 1
        {TResizeMode::Fit, 7, 7, false, 14, 5, 7, 3},               // 2.5 rounds up
        {TResizeMode::OneSide, 800, 0, false, 5640, 3172, 800, 450},
        {TResizeMode::OneSide, 0, 600, false, 5640, 3172, 1067, 600},  // 1066.8
        {TResizeMode::OneSide, 800, 0, false, 400, 300, 800, 600},     // a given side enlarges too
        {TResizeMode::OneSide, 0, 2, false, 65535, 1, 131070, 2},
    };
    for (const auto& c : cases) {
        ConversionSettings s = Resized(KeepFormat, c.mode, c.tw, c.th);
        s.Enlarge = c.enlarge;
        int64_t nw, nh;
        ResizedSize(c.w, c.h, s, nw, nh);
        EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h << " in " << c.tw << "x" << c.th;
        EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h << " in " << c.tw << "x" << c.th;
    }
    // A picture its fit leaves as it is comes out as without a resize, byte for byte; the
    // filter is the fit's unless one is given.
    TempFolder dir;
    Photo(90, 60).SaveToPath(dir / "a.bmp");
    Photo(90, 60).SaveToPath(dir / "b.bmp");
    ASSERT_EQ(ConvertFile(dir / "a.bmp", Resized(PictureKind::Png, TResizeMode::Fit, 100, 100)), ConvertResult::Done);
    ASSERT_EQ(ConvertFile(dir / "b.bmp", TableSettings(PictureKind::Png)), ConvertResult::Done);
    EXPECT_EQ(ReadFile(dir / "a.png"), ReadFile(dir / "b.png"));
    EXPECT_EQ(ResizeFilterOf(Resized(KeepFormat, TResizeMode::Fit, 9, 9)), ResizeFilter::Lanczos3);
    EXPECT_EQ(ResizeFilterOf(Resized(KeepFormat, TResizeMode::OneSide, 9, 0)), ResizeFilter::Lanczos3);
    EXPECT_EQ(ResizeFilterOf(Resized(KeepFormat, TResizeMode::Fixed, 9, 9)), ResizeFilter::Nearest);
    ConversionSettings boxed = Resized(KeepFormat, TResizeMode::Percent, 9, 9);
    boxed.Filter = ResizeFilter::Box;
    EXPECT_EQ(ResizeFilterOf(boxed), ResizeFilter::Box);
}

TEST(ResizeRoutes, APictureDecodedSmallerGivesThePictureOfItsFullDecode) {
    // Stored 800 x 500, and the same turned by orientation 6: fitted into 150 x 150, and
    // made a quarter by Lanczos, each through a decode at half the size (a JPEG's rows
    // filtered as they come, a WebP shrunk by libwebp's rescaler and filtered after), its new
    // size reckoned from the full one, and each within a level and a half, on the mean, of
    // the full decode turned and filtered to the same size (fine stripes included).
    TempFolder dir;
    ConversionSettings fit = Resized(PictureKind::Png, TResizeMode::Fit, 150, 150);
    ConversionSettings quarter = fit;
    quarter.ResizeMode = TResizeMode::Percent;
    quarter.ZoomPercent = 25;
    quarter.Filter = ResizeFilter::Lanczos3;
    for (PictureKind kind : {PictureKind::Jpeg, PictureKind::Webp})
        for (int orientation : {1, 6})
            for (ConversionSettings s : {fit, quarter}) {
                const bool turned = orientation == 6, fitted = s.ResizeMode == TResizeMode::Fit;
                SCOPED_TRACE(std::string(KindName(kind)) + " " + std::to_string(orientation) +
                             (fitted ? " fit" : " quarter"));
                const std::string path =
                    dir / std::string(fitted ? "f" : "q").append(std::to_string(orientation)) + KindExtension(kind);
                Save(kind, Photo(800, 500), path, orientation);
                s.PngColors = TPngColors::TrueColor;
                TPictureShape shape;
                {
                    TFileStream in(path, FileMode::Read);
                    ASSERT_TRUE(CodecFor(kind)->Probe(in, shape));
                }
                EXPECT_EQ(shape.Orientation, kind == PictureKind::Jpeg ? orientation : 1) << "read by the probe";
                shape.Orientation = orientation;
                const TLoadResize load = LoadResizeFor(shape, s);
                EXPECT_EQ(load.MinWidth, fitted ? 300 : 400);  // as stored, whichever way up
                EXPECT_EQ(load.MinHeight, fitted ? 188 : 250);
                const bool reduces = kind == PictureKind::Jpeg;  // while decoding
                EXPECT_EQ(load.Width, reduces ? (fitted ? 150 : 200) : 0);
                EXPECT_EQ(load.Height, reduces ? (fitted ? 94 : 125) : 0);
                EXPECT_EQ(ScaleStepsFor(800, 500, load.MinWidth, load.MinHeight, 3), 1);
                ASSERT_EQ(ConvertFile(path, s), ConvertResult::Done);
                const RgbImage got = DecodePng(ChangeExtension(path, ".png"));
                Bitmap full = Decoded(kind, path);
                ApplyOrientation(full, orientation);
                const int w = fitted ? 150 : 200, h = fitted ? 94 : 125;
                const Bitmap want = ResizePicture(full, turned ? h : w, turned ? w : h, ResizeFilter::Lanczos3);
                ASSERT_EQ(got.width, want.Width());
                ASSERT_EQ(got.height, want.Height());
                EXPECT_LT(MeanDifference(want, got), 1.5);
                // The estimate holds the smaller picture, not the whole one.
                ConversionSettings none = s;
                none.ResizeMode = TResizeMode::None;
                const uint64_t base = EstimateWorkingMemory(dir / "none.jpg", s);
                EXPECT_LT(EstimateWorkingMemory(path, s) - base, (EstimateWorkingMemory(path, none) - base) / 3);
            }
}

TEST(ResizeRoutes, AnAnimationIsCarriedOverAndSaysItWasNotResized) {
    TempFolder dir;
    for (PictureKind target : {KeepFormat, PictureKind::Png}) {
        const std::string path =
            Put(dir, "gif-suite/animated_loop.gif", std::string("a").append(TargetName(target)).append(".gif"));
        GifFacts before, after;
        DecodeGif(path, &before);
        const FileConversion out = ConvertFileOutcome(path, Resized(target, TResizeMode::Fit, 10, 10));
        ASSERT_EQ(out.result, ConvertResult::Animated) << out.error;
        EXPECT_NE(out.note.find("not resized"), std::string::npos) << out.note;
        EXPECT_EQ(out.warnings.back().Kind, WarningKind::NotResized);
        DecodeGif(path, &after);
        EXPECT_EQ(after.screenWidth, before.screenWidth);
        EXPECT_EQ(after.frames, before.frames);
        // Only the first frame's picture beside it is resized.
        if (target == PictureKind::Png) {
            EXPECT_LE(DecodePng(ChangeExtension(path, ".png")).width, 10);
        }
    }
    const std::string still = Put(dir, "gif-suite/animated_loop.gif", "still.gif");
    EXPECT_EQ(ConvertFileOutcome(still, TableSettings(KeepFormat)).note, "") << "nothing to say without a resize";
}

// A file of pages (or frames) of another kind is carried over as an animated GIF is, and
// its status line says so as well.
TEST(ResizeRoutes, AFileOfPagesIsCarriedOverAndSaysItWasNotResized) {
    TempFolder dir;
    const std::string page = dir / "page.tif", path = dir / "pages.tif";
    ASSERT_EQ(RunTool("ppm2tiff " + Quoted(kPhotoPpm) + " " + Quoted(page) + " && tiffcp " + Quoted(page) + " " +
                      Quoted(page) + " " + Quoted(path)),
              0);
    const std::vector<uint8_t> before = FileBytes(path);
    const FileConversion out = ConvertFileOutcome(path, Resized(KeepFormat, TResizeMode::Fit, 10, 10));
    ASSERT_EQ(out.result, ConvertResult::Animated) << out.error;
    EXPECT_NE(out.note.find("not resized"), std::string::npos) << out.note;
    EXPECT_EQ(FileBytes(path), before);
}

TEST(ResizeRoutes, FixedSizesByNearestPixelWriteTheBytesTheyAlwaysHave) {
    // The window's fixed size, and --size WIDTHxHEIGHT: by nearest pixel through every kind,
    // each output's bytes pinned by their hash as the resize made them before it had filters.
    const struct {
        const char* corpus;
        const char* name;
        PictureKind target;
        int32_t width, height;
        const char* output;
        uint64_t hash;
    } pins[] = {
        {"ijg/testorig.jpg", "p.jpg", KeepFormat, 61, 37, "p.jpg", 0x1f9b84789606c810ull},
        {"ijg/testorig.jpg", "p.jpg", PictureKind::Png, 200, 20, "p.png", 0x0681ce27d76250beull},
        {"ijg/testorig.jpg", "p.jpg", PictureKind::Gif, 31, 90, "p.gif", 0xb2f389920d3a8b14ull},
        {"pngsuite/png/basn2c08.png", "p.png", KeepFormat, 45, 20, "p.png", 0x580a5b65d53b98fbull},
        {"pngsuite/png/basn3p04.png", "p.png", PictureKind::Png, 50, 50, "p.png", 0x9848cda6d939ffb1ull},
        {"pngsuite/png/basn2c08.png", "p.png", PictureKind::Jpeg, 7, 70, "p.jpg", 0x32a1fc1a5ab54915ull},
        {"gif-suite/static_nontransparent.gif", "p.gif", KeepFormat, 17, 9, "p.gif", 0x88aba7df9f92b8aaull},
        {"ijg/vgl_6434_0018a.bmp", "p.bmp", KeepFormat, 33, 21, "p.bmp", 0xa1432c5a8af49898ull},
        {"ijg/vgl_6434_0018a.bmp", "p.bmp", PictureKind::Png, 300, 7, "p.png", 0x5218ee6156842d42ull},
    };
    for (const auto& p : pins) {
        const std::string what = std::string(p.corpus) + " to " + TargetName(p.target) + " " + std::to_string(p.width) +
                                 "x" + std::to_string(p.height);
        TempFolder dir;
        const std::string path = Put(dir, p.corpus, p.name);
        std::string error;
        ASSERT_EQ(ConvertFile(path, Resized(p.target, TResizeMode::Fixed, p.width, p.height), error),
                  ConvertResult::Done)
            << what << ": " << error;
        const uint64_t hash = Fnv(ReadFile(dir / p.output));
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, p.hash) << what << " gives " << hex;
    }
}

}  // namespace vorlix::testing
