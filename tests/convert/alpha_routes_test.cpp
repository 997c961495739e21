// Transparency and 16-bit samples through the routes whose targets hold them: every sample
// of PngSuite's alpha and tRNS files in true colour, palettes with an alpha per entry, a
// GIF's transparent index there and back, a BMP's alpha mask. Each output is read by an
// independent decoder (libpng, giflib, Pillow) at its own depth.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "codecs/png/png_codec.h"
#include "codecs/registry.h"
#include "convert/routes.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"
#include "platform/atomic_file.h"
#include "reduce/alpha_reduce.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// A PNG's samples as libpng gives them, at the file's own depth (or their high bytes):
// palette, low depths and tRNS expanded (a key becomes alpha 0), nothing else done.
struct Samples {
    // Until a file has been read in full, `colorType` is -1 and `v` is empty, which is how a
    // failed read shows. `colorType` is the file's own; `channels` and `depth` are those of the
    // expanded samples.
    int width = 0, height = 0, channels = 0, depth = 0, colorType = -1;
    bool gamma = false;
    double fileGamma = 0;
    std::vector<uint32_t> v;  // per pixel `channels` samples
    // Samples are interleaved by pixel, row after row: with a width of 32 and 4 channels, the
    // alpha of (1, 2) is at (2 * 32 + 1) * 4 + 3 = 263. Nothing checks the range.
    uint32_t At(int x, int y, int c) const { return v[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + c]; }
};

// Gives the default `Samples` when the file can't be opened or libpng reports an error, so the
// caller's check of the colour type or size fails instead of this function.
Samples ReadSamples(const std::string& path, bool highBytes = false) {
    Samples s;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return s;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so the jump target has to be set before the
    // first call that reads.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Samples{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Taken before the expansion is asked for, so a palette file still says PNG_COLOR_TYPE_PALETTE
    // although its samples come out as RGB or RGBA.
    s.colorType = png_get_color_type(png, info);
    png_fixed_point g = 0;
    // libpng's fixed point holds the value times 100000: 100000 is a gamma of 1.0, 35000 is 0.35.
    // A missing or zero gAMA leaves `gamma` false, and that also keeps AsDrawn from dividing by
    // zero.
    if (png_get_gAMA_fixed(png, info, &g) && g > 0) {
        s.gamma = true;
        s.fileGamma = g / 100000.0;
    }
    png_set_expand(png);
    // Keeps the high byte and drops the low one without rounding: 0x12FF becomes 0x12.
    if (highBytes) png_set_strip_16(png);
    png_set_interlace_handling(png);
    // The transformations have to be set before this call; the channels, depth and row size asked
    // for below are then those of the expanded rows.
    png_read_update_info(png, info);
    s.width = int(png_get_image_width(png, info));
    s.height = int(png_get_image_height(png, info));
    s.channels = png_get_channels(png, info);
    s.depth = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> bytes(rowBytes * size_t(s.height));
    std::vector<png_bytep> rows;
    // The row pointers point into `bytes`, which must keep its size until the image is read.
    for (int y = 0; y < s.height; ++y) rows.push_back(&bytes[size_t(y) * rowBytes]);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    const size_t n = size_t(s.width) * size_t(s.height) * size_t(s.channels);
    s.v.resize(n);
    // PNG stores 16-bit samples with the high byte first: 0x12, 0x34 is 0x1234, or 4660. `n`
    // counts samples, not bytes.
    for (size_t i = 0; i < n; ++i) s.v[i] = s.depth == 16 ? uint32_t(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
    return s;
}

// The samples a working picture takes from a file: colour through the file's gamma as
// drawing shows it (gray with alpha as stored), alpha as stored.
Samples AsDrawn(Samples s) {
    // The test is on the file's own colour type: a gray file with a tRNS key has two channels once
    // expanded but is still PNG_COLOR_TYPE_GRAY, so its gray does go through the curve.
    if (!s.gamma || s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) return s;
    // Each colour sample is raised to 1 / (gamma * 2.2). With a gAMA of 1.0 that is about 0.4545,
    // so an 8-bit 128 becomes (128 / 255)^0.4545 * 255 = 186.4, written as 186.
    const long double e = 1.0L / (s.fileGamma * 2.2L);
    const long double top = s.depth == 16 ? 65535.0L : 255.0L;
    const int colors = s.channels >= 3 ? 3 : 1;
    for (size_t i = 0; i < s.v.size(); ++i) {
        // The place within the pixel tells colour from alpha: with 4 channels index 3 is passed
        // over, with 2 channels index 1. Opaque pictures have no such place.
        if (int(i % size_t(s.channels)) >= colors) continue;
        // Zero stays zero under any such power, and its logarithm is never taken.
        if (s.v[i] == 0) continue;
        s.v[i] = uint32_t(std::nearbyint(std::exp(e * std::log((long double)s.v[i] / top)) * top));
    }
    return s;
}

// Samples as 8-bit RGBA, for comparing pictures of different colour types.
std::vector<uint32_t> Rgba8(const Samples& s) {
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // A picture without alpha counts as opaque at its own depth, so that the scaling below
            // brings it to 255 either way.
            uint32_t p[4] = {0, 0, 0, s.depth == 16 ? 65535u : 255u};
            // Gray is repeated in red, green and blue, so a gray file can be compared with a
            // palette's colours.
            for (int c = 0; c < 3; ++c) p[c] = s.At(x, y, s.channels >= 3 ? c : 0);
            if (s.channels == 2 || s.channels == 4) p[3] = s.At(x, y, s.channels - 1);
            for (uint32_t& v : p)
                if (s.depth == 16) v = (v * 255 + 32767) / 65535;
            // Red is in the top byte and alpha in the lowest; the palette test below takes its
            // alpha with `& 255` and its colours with shifts of 8, 16 and 24.
            out.push_back(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
        }
    return out;
}

// Sets the PNG colour choice alone and leaves the rest at its defaults. The tests that use it
// convert a PNG to a PNG under the same path.
ConversionSettings Keep(TPngColors colors) {
    ConversionSettings s;
    s.PngColors = colors;
    return s;
}

struct Suite {
    const char* name;
    int colorType;  // what the true colour file is written as
};
// PngSuite's files with alpha or a transparent key; tbrn2c08's key of white under a gAMA of
// 1.0, whose curve takes 254 to 255 too, is the file's own samples, not theirs through it.
const Suite kSuite[] = {
    {"basn4a08", PNG_COLOR_TYPE_GRAY_ALPHA}, {"basn4a16", PNG_COLOR_TYPE_GRAY_ALPHA},
    {"basn6a08", PNG_COLOR_TYPE_RGBA},       {"basn6a16", PNG_COLOR_TYPE_RGBA},
    {"bgan6a08", PNG_COLOR_TYPE_RGBA},       {"bgan6a16", PNG_COLOR_TYPE_RGBA},
    {"bgai4a08", PNG_COLOR_TYPE_GRAY_ALPHA}, {"bgai4a16", PNG_COLOR_TYPE_GRAY_ALPHA},
    {"tbbn0g04", PNG_COLOR_TYPE_GRAY_ALPHA}, {"tbbn2c16", PNG_COLOR_TYPE_RGBA},
    {"tbbn3p08", PNG_COLOR_TYPE_RGBA},       {"tbwn0g16", PNG_COLOR_TYPE_GRAY_ALPHA},
    {"tp1n3p08", PNG_COLOR_TYPE_RGBA},       {"tm3n3p02", PNG_COLOR_TYPE_RGBA},
    {"tbrn2c08", PNG_COLOR_TYPE_RGBA},
};
// Opaque 16-bit files: without gAMA (monkey16), with it (of 1.0, 0.35 and 2.5).
const Suite kDeep[] = {
    {"basn0g16", PNG_COLOR_TYPE_GRAY}, {"basn2c16", PNG_COLOR_TYPE_RGB}, {"g03n0g16", PNG_COLOR_TYPE_GRAY},
    {"g25n0g16", PNG_COLOR_TYPE_GRAY}, {"oi1n2c16", PNG_COLOR_TYPE_RGB}, {"../../ijg/monkey16", PNG_COLOR_TYPE_RGB},
    {"basi6a16", PNG_COLOR_TYPE_RGBA},
};

}  // namespace

// The strictest of the tests: the output's samples must equal, one for one and at full depth, what
// AsDrawn computes from the source. A key or a palette's tRNS has to come out as a real alpha
// channel.
TEST(AlphaRoutes, PngSuiteAlphaKeyAndDeepFilesKeepEverySampleInTrueColour) {
    std::vector<Suite> files(std::begin(kSuite), std::end(kSuite));
    files.insert(files.end(), std::begin(kDeep), std::end(kDeep));
    for (const Suite& f : files) {
        SCOPED_TRACE(f.name);
        TempFolder dir;
        const std::string path = Put(dir, std::string("pngsuite/png/") + f.name + ".png", "p.png");
        // Read before the conversion, which writes its result over the same path; afterwards the
        // source is gone.
        const Samples want = AsDrawn(ReadSamples(path));
        ASSERT_EQ(ConvertFile(path, Keep(TPngColors::TrueColor)), ConvertResult::Done);
        const Samples got = ReadSamples(path);
        EXPECT_EQ(got.colorType, f.colorType);
        EXPECT_EQ(got.depth, want.depth) << "16-bit files stay 16-bit";
        // A gAMA left in the output would have a viewer apply the curve a second time to samples
        // that already went through it.
        EXPECT_FALSE(got.gamma) << "the gamma is in the samples";
        ASSERT_EQ(got.channels, want.channels);
        EXPECT_EQ(got.v, want.v);
    }
}

// Checks three things pixel by pixel: clear and opaque pixels keep their alpha exactly, soft ones
// stay soft, and a picture of few colours loses nothing. The mean error then bounds the pictures
// that had to be reduced.
TEST(AlphaRoutes, PngSuiteAlphaFilesUnderKeepGetPalettesWithAlpha) {
    for (const Suite& f : kSuite) {
        SCOPED_TRACE(f.name);
        TempFolder dir;
        const std::string path = Put(dir, std::string("pngsuite/png/") + f.name + ".png", "p.png");
        // A palette holds 8 bits: a 16-bit file is drawn from its high bytes.
        const std::vector<uint32_t> want = Rgba8(AsDrawn(ReadSamples(path, true)));
        ASSERT_EQ(ConvertFile(path, Keep(TPngColors::Colors256)), ConvertResult::Done);
        const Samples out = ReadSamples(path);
        EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_PALETTE);
        const std::vector<uint32_t> got = Rgba8(out);
        ASSERT_EQ(got.size(), want.size());
        // Counts distinct RGBA values, so one colour at two alphas counts twice. Colours under
        // clear pixels count too, which can only make the exact check below apply to fewer files.
        const size_t colours = std::set<uint32_t>(want.begin(), want.end()).size();
        double error = 0;  // of the premultiplied samples
        for (size_t i = 0; i < got.size(); ++i) {
            const int a = int(want[i] & 255), b = int(got[i] & 255);
            if (a == 0 || a == 255) {
                ASSERT_EQ(b, a) << "pixel " << i;
            } else {
                // A soft pixel may change its alpha but must not become wholly clear or wholly
                // opaque.
                ASSERT_TRUE(b > 0 && b < 255) << "pixel " << i;
            }
            // Clear pixels are left out, since the colour stored under them doesn't show and may
            // change.
            if (colours <= 256 && a != 0) {
                ASSERT_EQ(got[i], want[i]) << "pixel " << i << ": few colours stay exact";
            }
            // Bytes 1 to 3 are blue, green and red. Each is weighted by its own alpha, so an error
            // counts as far as it shows: 200 against 190, both at alpha 128, adds 10 * 128 / 255 =
            // 5.0.
            for (int c = 1; c < 4; ++c)
                error += std::abs(int(want[i] >> (8 * c) & 255) * a - int(got[i] >> (8 * c) & 255) * b) / 255.0;
            error += std::abs(a - b);
        }
        // Four errors were added per pixel, three colours and the alpha, hence the mean over four
        // times the pixels.
        EXPECT_LT(error / double(4 * got.size()), 4.0) << "pngquant --nofs 256 gives 5.9 to 18 on these";
    }
}

TEST(AlphaRoutes, GrayChoicesWriteGrayWithEveryAlpha) {
    struct Case {
        TPngColors colors;
        std::set<uint32_t> levels;  // empty: any of the 256
    };
    const Case cases[] = {
        {TPngColors::Gray256, {}}, {TPngColors::Gray4, {0, 128, 192, 255}}, {TPngColors::Gray2, {0, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colors));
        TempFolder dir;
        const std::string path = Put(dir, "pngsuite/png/basn6a08.png", "p.png");
        // Taken before the file is overwritten, because its alpha is what the output is held to.
        const Samples source = ReadSamples(path);
        ASSERT_EQ(ConvertFile(path, Keep(c.colors)), ConvertResult::Done);
        const Samples out = ReadSamples(path);
        ASSERT_EQ(out.colorType, PNG_COLOR_TYPE_GRAY_ALPHA);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                // Alpha is channel 1 of the gray output and channel 3 of the RGBA source. The
                // check of the colour type above makes sure the output has just these two
                // channels.
                ASSERT_EQ(out.At(x, y, 1), source.At(x, y, 3)) << x << "," << y;
                if (!c.levels.empty()) {
                    ASSERT_TRUE(c.levels.count(out.At(x, y, 0))) << out.At(x, y, 0);
                }
            }
    }
}

// Both pictures fit a palette of 256 RGBA entries without loss: the logo has two colours at no
// more than 12 alphas each, the waves one colour at up to 256 alphas. So exact equality can be
// asked for.
TEST(AlphaRoutes, SoftLogoAndAlphaOnlyPictureComeBackExactlyUnderKeep) {
    const int w = 120, h = 80;
    std::vector<uint8_t> logo(size_t(w) * h * 4), waves(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &logo[(size_t(y) * w + x) * 4];
            // Two colours, clear around them, their edges soft.
            const int d = std::abs(x - 60) / 2 + std::abs(y - 40);
            p[0] = x < 60 ? 230 : 20, p[1] = 120, p[2] = x < 60 ? 20 : 230;
            // Distance 0 gives 36 * 24 = 864, held to 255. From 26 to 35 the alpha falls from 240
            // to 24 in steps of 24, and from 36 on it is 0.
            p[3] = uint8_t(std::clamp((36 - d) * 24, 0, 255));
            // One colour; the picture lives in its alpha.
            uint8_t* q = &waves[(size_t(y) * w + x) * 4];
            q[0] = 40, q[1] = 90, q[2] = 160;
            q[3] = uint8_t(127.5 + 127.5 * std::sin(x / 9.0) * std::cos(y / 7.0));
        }
    for (const auto* picture : {&logo, &waves}) {
        TempFolder dir;
        WriteRgbaPng(dir / "a.png", w, h, *picture);
        ASSERT_EQ(ConvertFile(dir / "a.png", ConversionSettings()), ConvertResult::Done);
        const Samples out = ReadSamples(dir / "a.png");
        EXPECT_EQ(out.colorType, PNG_COLOR_TYPE_PALETTE);
        // The picture has four bytes a pixel, so equal sizes also show that the output expanded to
        // RGBA; the loop's steps of four depend on it.
        ASSERT_EQ(out.v.size(), picture->size());
        for (size_t i = 0; i < out.v.size(); i += 4) {
            if ((*picture)[i + 3] == 0) {
                ASSERT_EQ(out.v[i + 3], 0u);
                continue;
            }
            for (int c = 0; c < 4; ++c) ASSERT_EQ(out.v[i + c], (*picture)[i + c]) << "pixel " << i / 4;
        }
    }
}

// The set of clear pixels and the colours are recorded once from the source and compared after
// each step: GIF to GIF, GIF to PNG, PNG to GIF. Each step reads what the one before it wrote.
TEST(AlphaRoutes, TransparentGifStaysTransparentUnderKeepToPngAndBack) {
    TempFolder dir;
    const std::string gif = Put(dir, "gif-suite/static_transparent.gif", "t.gif");
    // Gives one flag for each pixel of the GIF's screen, true where the first frame is clear, or
    // an empty vector when the file can't be read.
    auto clearPixels = [](const std::string& path) {
        int err = 0;
        GifFileType* g = DGifOpenFileName(path.c_str(), &err);
        std::vector<bool> clear;
        if (!g || DGifSlurp(g) != GIF_OK) return clear;
        GraphicsControlBlock gcb{};
        // Without a graphics control block this value stays. It is -1, which no raster byte
        // equals, so every pixel the frame covers then counts as opaque.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(g, 0, &gcb);
        const SavedImage& frame = g->SavedImages[0];
        const GifImageDesc& d = frame.ImageDesc;
        // Starts with everything clear, because screen the frame doesn't cover shows nothing; the
        // loop then decides only the pixels inside the frame.
        clear.assign(size_t(g->SWidth) * size_t(g->SHeight), true);
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x)
                if (d.Left + x < g->SWidth && d.Top + y < g->SHeight)
                    clear[size_t(d.Top + y) * size_t(g->SWidth) + size_t(d.Left + x)] =
                        frame.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)] == gcb.TransparentColor;
        DGifCloseFile(g, &err);
        return clear;
    };
    const std::vector<bool> before = clearPixels(gif);
    ASSERT_FALSE(before.empty());
    // Without at least one clear pixel the comparisons below would also pass for a picture that
    // never had transparency.
    ASSERT_NE(std::count(before.begin(), before.end(), true), 0);
    const RgbImage colours = DecodeGif(gif);

    ASSERT_EQ(ConvertFile(gif, ConversionSettings()), ConvertResult::Done);
    // A transparent index needs the graphics control extension, which GIF87a doesn't have.
    EXPECT_EQ(ReadFile(gif).substr(0, 6), "GIF89a");
    EXPECT_EQ(clearPixels(gif), before) << "transparent at the same pixels";
    EXPECT_EQ(Compare(DecodeGif(gif), colours).max, 0);

    ConversionSettings toPng = TableSettings(PictureKind::Png);
    ASSERT_EQ(ConvertFile(gif, toPng), ConvertResult::Done);
    const Samples png = ReadSamples(dir / "t.png");
    ASSERT_EQ(png.channels, 4);
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(png.v[4 * i + 3], before[i] ? 0u : 255u) << i;

    // The last step writes to this same path; with the old file gone, what is read next can only
    // be the new one.
    std::filesystem::remove(gif);
    ASSERT_EQ(ConvertFile(dir / "t.png", TableSettings(PictureKind::Gif)), ConvertResult::Done);
    EXPECT_EQ(clearPixels(gif), before) << "and back again";
    EXPECT_EQ(Compare(DecodeGif(gif), colours).max, 0);
}

// The other kinds that hold alpha (and, some, 16-bit samples) take them from a PNG, losslessly
// written: read back by their own decoder, the picture keeps them.
TEST(AlphaRoutes, OtherKindsThatHoldAlphaAndDepthKeepThem) {
    // Counts the codecs that were really tried, so the test can't pass because the filter below
    // skipped them all.
    int kinds = 0;
    for (const TCodec* codec : AllCodecs()) {
        const PictureKind kind = codec->Kind();
        // PNG, GIF and BMP are left to the other tests of this file, which look at their palettes,
        // index and mask.
        if (!codec->CanEncode() || !codec->KeepsAlpha() || kind == PictureKind::Png || kind == PictureKind::Gif ||
            kind == PictureKind::Bmp)
            continue;
        ++kinds;
        for (const char* file : {"basn6a08", "basn6a16"}) {
            SCOPED_TRACE(std::string(codec->Name()) + " from " + file);
            TempFolder dir;
            const std::string path = Put(dir, std::string("pngsuite/png/") + file + ".png", "p.png");
            ConversionSettings s = TableSettings(kind);
            s.Lossless = true;
            ASSERT_EQ(ConvertFile(path, s), ConvertResult::Done);
            std::string name = "p";
            name.append(KindExtension(kind));
            const std::string out = dir / name;
            TDecodeOptions options;
            // Asked for on both reads, so that source and result are compared with their alpha and
            // depth still in place.
            options.KeepAlpha = options.KeepDepth = true;
            TDecodedPicture source, back;
            {
                TFileStream in(path, FileMode::Read);
                source = PngCodec().Decode(in, options);
            }
            {
                const std::vector<uint8_t> bytes = ReadWholeFile(out);
                TReadOnlyMemoryStream in(bytes.data(), bytes.size());
                back = codec->Decode(in, options);
            }
            ASSERT_TRUE(HasAlpha(back.Picture.Layout()));
            // Deep samples are expected only when the codec keeps depth and the source had it:
            // basn6a08 must come back at 8 bits from every codec, basn6a16 deep only where the
            // codec says so.
            EXPECT_EQ(IsDeep(back.Picture.Layout()), codec->KeepsDepth() && IsDeep(source.Picture.Layout()));
            int worst = 0;
            for (int y = 0; y < source.Picture.Height(); ++y)
                for (int x = 0; x < source.Picture.Width(); ++x)
                    worst = std::max(worst, std::abs(source.Picture.PixelAlpha(x, y) - back.Picture.PixelAlpha(x, y)));
            EXPECT_LE(worst, 1) << "alpha as it was";
        }
    }
    EXPECT_GE(kinds, 5) << "WebP, AVIF, HEIF, JPEG XL and TIFF";
}

// The BMP is converted in place first, then to PNG, GIF and JPEG. The order matters: a.png, once
// proved equal to the source, is the reference for the GIF and the JPEG.
TEST(AlphaRoutes, BmpWithAnAlphaMaskKeepsItsAlpha) {
    TempFolder dir;
    const std::string bmp = Put(dir, "pngsuite/bmp/basn6a08.bmp", "a.bmp");
    const std::string pixels =
        "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.mode, im.convert('RGBA').tobytes().hex())";
    // Gives Pillow's mode and every RGBA byte in hex, so two equal strings mean the same mode and
    // the same samples. When the tool fails to start the string is empty.
    auto pillow = [&](const std::string& path) {
        FILE* p = popen(("/usr/bin/python3 -c \"" + pixels + "\" " + Quoted(path)).c_str(), "r");
        std::string out;
        char buf[4096];
        for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (p) pclose(p);
        return out;
    };
    const std::string before = pillow(bmp);
    // Shows that Pillow sees alpha in the source; otherwise the comparisons below could match two
    // opaque pictures, or two empty strings.
    ASSERT_EQ(before.substr(0, 5), "RGBA ");
    ASSERT_EQ(ConvertFile(bmp, ConversionSettings()), ConvertResult::Done);
    EXPECT_EQ(pillow(bmp), before) << "under keep";
    ASSERT_EQ(ConvertFile(bmp, TableSettings(PictureKind::Png)), ConvertResult::Done);
    EXPECT_EQ(pillow(dir / "a.png"), before) << "to PNG";
    ASSERT_EQ(ConvertFile(bmp, TableSettings(PictureKind::Gif)), ConvertResult::Done);
    const RgbImage gif = DecodeGif(dir / "a.gif"), want = DecodePng(dir / "a.png", nullptr, kThresholdAlpha);
    EXPECT_LE(Compare(gif, want).mean, 6.0);
    int clear = 0;
    for (int y = 0; y < gif.height; ++y)
        for (int x = 0; x < gif.width; ++x) clear += PackRgb(gif.At(x, y)) == 0xFFFFFF;
    EXPECT_GT(clear, 100) << "its clear half clear";
    // A JPEG holds no alpha: the picture over white, not the colours stored under it.
    ConversionSettings jpeg = TableSettings(PictureKind::Jpeg);
    // Top quality keeps the coding loss small, so that the bound on the mean error tells a blend
    // over white from the bare colours.
    jpeg.JpegQuality = 100;
    ASSERT_EQ(ConvertFile(bmp, jpeg), ConvertResult::Done);
    EXPECT_LE(Compare(DecodeJpeg(dir / "a.jpg"), DecodePng(dir / "a.png")).mean, 2.0);

    // A 32-bit BMP whose alpha byte is 0 everywhere has none: it stays opaque.
    std::string unused = ReadFile(Put(dir, "pngsuite/bmp/basn2c08.bmp", "u.bmp"));
    // A BMP header gives the start of the pixels at byte 10, low byte first; the two low bytes are
    // enough for an offset under 65536. The casts keep a char above 127 from turning negative.
    const uint32_t offset = uint8_t(unused[10]) | uint8_t(unused[11]) << 8;
    // Clears the fourth byte of each pixel. Rows of 32-bit pixels need no padding, so steps of
    // four stay in place across the whole picture.
    for (size_t i = offset + 3; i < unused.size(); i += 4) unused[i] = 0;
    WriteFile(dir / "u.bmp", unused);
    ASSERT_EQ(ConvertFile(dir / "u.bmp", TableSettings(PictureKind::Png)), ConvertResult::Done);
    // Taking those zeros for alpha would give an RGBA file that is clear everywhere.
    EXPECT_EQ(ReadSamples(dir / "u.png").colorType, PNG_COLOR_TYPE_RGB);
}
