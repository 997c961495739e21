// The WebP codec against libwebp's own tools: files made by cwebp, img2webp and webpmux
// from a real photograph, read back by dwebp, webpmux, exiftool and Pillow.
#include "codecs/webp/webp_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "fixtures/codec_checks.h"
#include "pixels/resize.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

const CodecUnderTest kWebP(WebPCodec());

// dwebp's picture over white: its PAM output carries the alpha.
RgbImage DwebpOverWhite(const std::string& path) {
    const std::string pam = ToolOutput("dwebp " + Quoted(path) + " -pam -o - 2>/dev/null");
    RgbImage img;
    const size_t end = pam.find("ENDHDR\n");
    if (end == std::string::npos) return img;
    std::sscanf(pam.c_str() + pam.find("WIDTH"), "WIDTH %d", &img.width);
    std::sscanf(pam.c_str() + pam.find("HEIGHT"), "HEIGHT %d", &img.height);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(pam.data() + end + 7);
    if (pam.size() - end - 7 < size_t(img.width) * img.height * 4) return {};
    for (size_t i = 0; i < size_t(img.width) * img.height; ++i, p += 4)
        for (int c = 0; c < 3; ++c) img.rgb.push_back(uint8_t((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255));
    return img;
}

class WebPFiles : public FilesMadeOnce<WebPFiles> {
protected:
    static void SetUpTestSuite() {
        const TempFolder& d = Dir();
        ASSERT_EQ(RunTool("cwebp -q 80 " + Quoted(kPhotoPpm) + " -o " + Quoted(d / "lossy.webp")), 0);
        ASSERT_EQ(RunTool("cwebp -lossless " + Quoted(kPhotoPpm) + " -o " + Quoted(d / "lossless.webp")), 0);
        // The photograph with a soft alpha from left to right, and a second frame of it turned over.
        ASSERT_EQ(RunTool("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "a = Image.linear_gradient('L').rotate(90).resize(im.size); im.putalpha(a); "
                          "im.save(sys.argv[2]); im.convert('RGB').rotate(180).save(sys.argv[3])\" " +
                          Quoted(kPhotoPpm) + " " + Quoted(d / "alpha.png") + " " + Quoted(d / "turned.png")),
                  0);
        ASSERT_EQ(RunTool("cwebp -q 90 -alpha_q 100 " + Quoted(d / "alpha.png") + " -o " + Quoted(d / "alpha.webp")),
                  0);
        ASSERT_EQ(RunTool("img2webp -loop 3 -lossless -d 100 " + Quoted(kPhotoPpm) + " -d 250 " +
                          Quoted(d / "turned.png") + " -o " + Quoted(d / "animated.webp")),
                  0);
        const std::vector<uint8_t> exif = ExifWithOrientation(6);
        WriteFile(d / "exif.bin", std::string(exif.begin(), exif.end()));
        const std::vector<uint8_t> icc = RgbProfile();
        WriteFile(d / "profile.icc", std::string(icc.begin(), icc.end()));
        WriteFile(d / "packet.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        ASSERT_EQ(RunTool("webpmux -set exif " + Quoted(d / "exif.bin") + " " + Quoted(d / "lossy.webp") + " -o " +
                          Quoted(d / "e.webp") + " && webpmux -set icc " + Quoted(d / "profile.icc") + " " +
                          Quoted(d / "e.webp") + " -o " + Quoted(d / "ei.webp") + " && webpmux -set xmp " +
                          Quoted(d / "packet.xmp") + " " + Quoted(d / "ei.webp") + " -o " + Quoted(d / "meta.webp")),
                  0);
    }
};

TEST_F(WebPFiles, EachKindReadsAsDwebpShowsIt) {
    for (const char* name : {"lossy.webp", "lossless.webp", "alpha.webp", "meta.webp"}) {
        SCOPED_TRACE(name);
        const TDecodedPicture decoded = kWebP.DecodeFile(At(name));
        const RgbImage oracle = DwebpOverWhite(At(name));
        ASSERT_FALSE(oracle.Empty());
        EXPECT_EQ(decoded.Frames, 1);
        const Difference d = Compare(RgbOf(decoded.Picture), oracle);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.max, 2);  // libwebp's own samples, rounded once over white
    }
    // The lossless file is the photograph itself.
    const RgbImage photo = ReadPpmFrom("cat " + Quoted(kPhotoPpm));
    EXPECT_EQ(Compare(RgbOf(kWebP.DecodeFile(At("lossless.webp")).Picture), photo).max, 0);
}

// dwebp's straight RGBA samples, as PAM gives them.
std::vector<uint8_t> DwebpRgba(const std::string& path) {
    const std::string pam = ToolOutput("dwebp " + Quoted(path) + " -pam -o - 2>/dev/null");
    const size_t end = pam.find("ENDHDR\n");
    return end == std::string::npos ? std::vector<uint8_t>()
                                    : std::vector<uint8_t>(pam.begin() + long(end) + 7, pam.end());
}

std::vector<uint8_t> RgbaOf(const Bitmap& b) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.Row(y) + 4 * x;
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    return rgba;
}

// Alpha kept where it is asked for: the samples libwebp gives, written again unchanged.
TEST_F(WebPFiles, AlphaIsKeptWhereAskedFor) {
    TDecodeOptions keep;
    keep.KeepAlpha = true;
    const TDecodedPicture decoded = kWebP.DecodeFile(At("alpha.webp"), keep);
    ASSERT_EQ(decoded.Picture.Layout(), PixelLayout::Bgra32);
    const std::vector<uint8_t> rgba = RgbaOf(decoded.Picture);
    EXPECT_EQ(rgba, DwebpRgba(At("alpha.webp")));
    // An opaque picture stays without alpha.
    EXPECT_EQ(kWebP.DecodeFile(At("lossy.webp"), keep).Picture.Layout(), PixelLayout::Bgr24);
    // Written without loss, every pixel that shows comes back; libwebp keeps no colour
    // under a pixel that is wholly transparent.
    TEncodeOptions lossless;
    lossless.Lossless = true;
    std::vector<uint8_t> again = DwebpRgba(kWebP.Encoded(decoded.Picture, {}, lossless, At("alpha-again.webp")));
    ASSERT_EQ(again.size(), rgba.size());
    std::vector<uint8_t> shown = rgba;
    for (size_t i = 0; i < shown.size(); i += 4)
        if (shown[i + 3] == 0) shown[i] = shown[i + 1] = shown[i + 2] = again[i] = again[i + 1] = again[i + 2] = 0;
    EXPECT_EQ(again, shown);
}

TEST_F(WebPFiles, TheProbeTellsSizeAndFramesFromTheHeaders) {
    struct Case {
        const char* name;
        int frames;
    } cases[] = {{"lossy.webp", 1}, {"lossless.webp", 1}, {"alpha.webp", 1}, {"animated.webp", 2}, {"meta.webp", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = FileBytes(At(c.name));
        EXPECT_TRUE(kWebP->Sniff(bytes.data(), std::min<size_t>(bytes.size(), kSniffBytes)));
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        TPictureShape shape;
        ASSERT_TRUE(kWebP->Probe(stream, shape));
        EXPECT_EQ(shape.Width, 227);
        EXPECT_EQ(shape.Height, 149);
        EXPECT_EQ(shape.Frames, c.frames);
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST_F(WebPFiles, AStillIsDecodedSmallerAsFarAsTheLeastSidesAllow) {
    // 227 x 149 at 1/2 is 114 x 75, at 1/4 57 x 38, rescaled by libwebp from its rows; its
    // pixels are close to the means of the pixels of the whole decode they cover. An
    // animation is decoded whole.
    for (const char* name : {"lossy.webp", "lossless.webp", "alpha.webp"})
        for (bool keepAlpha : {false, true}) {
            SCOPED_TRACE(std::string(name) + (keepAlpha ? " keeping alpha" : ""));
            TDecodeOptions options;
            options.KeepAlpha = keepAlpha;
            const Bitmap full = kWebP.DecodeFile(At(name), options).Picture;
            for (const auto& [minWidth, width, height] : {std::tuple{114, 114, 75}, std::tuple{57, 57, 38},
                                                          std::tuple{58, 114, 75}, std::tuple{228, 227, 149}}) {
                options.MinWidth = minWidth;
                options.MinHeight = 1;
                const Bitmap got = kWebP.DecodeFile(At(name), options).Picture;
                ASSERT_EQ(got.Width(), width);
                ASSERT_EQ(got.Height(), height);
                ASSERT_EQ(got.Layout(), full.Layout());
                // The same reduction by Vorlix's box filter: each pixel the mean of those it covers.
                Bitmap copy = full;
                const Bitmap box = ResizePicture(copy, width, height, ResizeFilter::Box);
                // Weighted by alpha: where a pixel is all but transparent, its colour says little.
                auto green = [](const Bitmap& b, int x, int y) {
                    return b.PixelColor(x, y).g * b.PixelAlpha(x, y) / 255.0;
                };
                double error = 0;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) error += std::fabs(green(got, x, y) - green(box, x, y));
                EXPECT_LT(error / (width * height), 3.0) << width;
            }
        }
    TPictureShape shape;
    for (const auto& [name, steps] : {std::pair{"lossy.webp", 3}, std::pair{"animated.webp", 0}}) {
        const std::vector<uint8_t> bytes = FileBytes(At(name));
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        ASSERT_TRUE(kWebP->Probe(stream, shape));
        EXPECT_EQ(shape.ScaleSteps, steps) << name;
    }
    TDecodeOptions smaller;
    smaller.MinWidth = smaller.MinHeight = 1;
    EXPECT_EQ(kWebP.DecodeFile(At("animated.webp"), smaller).Picture.Width(), 227);
}

TEST_F(WebPFiles, AnAnimationGivesItsFirstFrameAndSaysHowManyItHas) {
    const TDecodedPicture decoded = kWebP.DecodeFile(At("animated.webp"));
    EXPECT_EQ(decoded.Frames, 2);
    const RgbImage photo = ReadPpmFrom("cat " + Quoted(kPhotoPpm));
    EXPECT_EQ(Compare(RgbOf(decoded.Picture), photo).max, 0);
}

TEST_F(WebPFiles, MetadataChunksAreRead) {
    const TDecodedPicture decoded = kWebP.DecodeFile(At("meta.webp"));
    EXPECT_EQ(decoded.Meta.Orientation, 6);
    EXPECT_EQ(decoded.Meta.Exif, ExifWithOrientation(6));
    EXPECT_EQ(decoded.Meta.Icc, FileBytes(At("profile.icc")));
    EXPECT_EQ(Text(decoded.Meta.Xmp), "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    EXPECT_TRUE(decoded.Warnings.empty());
    TDecodeOptions none;
    none.Metadata = false;
    EXPECT_TRUE(kWebP.DecodeFile(At("meta.webp"), none).Meta.Exif.empty());
}

// Bad files fail with an error of the codec's, never a crash; a header that claims a huge
// picture is refused by the pixel limit before anything is made for it.
TEST_F(WebPFiles, DamagedAndLyingFilesAreRefused) {
    const std::vector<uint8_t> lossy = FileBytes(At("lossy.webp"));
    auto cut = [&](size_t n) { return std::vector<uint8_t>(lossy.begin(), lossy.begin() + long(n)); };
    // The key frame's start code garbled.
    std::vector<uint8_t> garbled = lossy;
    for (size_t i = 23; i < 26; ++i) garbled[i] ^= 0x5A;
    // A lossless header claiming 16384 x 16384 pixels in 40 bytes.
    std::vector<uint8_t> huge = {'R', 'I', 'F', 'F', 32, 0, 0, 0,    'W',  'E',  'B',  'P', 'V',
                                 'P', '8', 'L', 20,  0,  0, 0, 0x2F, 0xFF, 0xFF, 0xFF, 0x0F};
    huge.resize(40, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"empty", {}},
                 {"the RIFF header only", cut(12)},
                 {"cut in the header", cut(24)},
                 {"cut in the picture", cut(lossy.size() / 2)},
                 {"one byte short", cut(lossy.size() - 1)},
                 {"the start code garbled", garbled},
                 {"a lying header", huge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(kWebP.DecodeBytes(c.bytes), Exception);
    }
    // The limit is the caller's.
    ExpectRefusedByThePixelLimit(kWebP, huge, 16384, lossy);
}

TEST_F(WebPFiles, WrittenFilesReadBackByDwebp) {
    const Bitmap photo = kWebP.DecodeFile(At("lossless.webp")).Picture;
    const RgbImage source = RgbOf(photo);
    TEncodeOptions lossy;
    lossy.Quality = 70;
    const RgbImage back = DwebpOverWhite(kWebP.Encoded(photo, {}, lossy, At("out-lossy.webp")));
    EXPECT_LE(Compare(back, source).mean, 6.0);
    TEncodeOptions lossless;
    lossless.Lossless = true;
    EXPECT_EQ(Compare(DwebpOverWhite(kWebP.Encoded(photo, {}, lossless, At("out-lossless.webp"))), source).max, 0);
    // Quality changes the file: a low quality makes it smaller.
    TEncodeOptions low;
    low.Quality = 10;
    EXPECT_LT(FileBytes(kWebP.Encoded(photo, {}, low, At("out-low.webp"))).size(),
              FileBytes(At("out-lossy.webp")).size());
}

// A WebP file holds at most 16383 pixels a side: a wider picture is refused as too large
// for the format, in words that say so, before libwebp takes a copy of it.
TEST_F(WebPFiles, APictureWiderThanTheFormatHoldsIsRefusedAsTooLarge) {
    Bitmap wide;
    wide.SetPixelLayout(PixelLayout::Bgr24);
    wide.SetSize(16384, 2);
    TWarnings warnings;
    try {
        kWebP->Encode(std::move(wide), {}, {}, warnings);
        ADD_FAILURE() << "a picture 16384 pixels wide was written";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::TooLarge);
        EXPECT_NE(std::string(e.what()).find("16383"), std::string::npos) << e.what();
    }
}

TEST_F(WebPFiles, MetadataIsWrittenInItsChunks) {
    TPictureMetadata meta;
    meta.Exif = ExifWithOrientation(6);
    meta.Orientation = 6;
    meta.Icc = FileBytes(At("profile.icc"));
    meta.Xmp = Bytes("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    const Bitmap photo = kWebP.DecodeFile(At("lossy.webp")).Picture;
    const std::string kept = kWebP.Encoded(photo, meta, {}, At("kept.webp"));
    const std::string info = ToolOutput("webpmux -info " + Quoted(kept));
    EXPECT_NE(info.find("Features present: ICC profile EXIF metadata XMP metadata"), std::string::npos) << info;
    EXPECT_EQ(ToolOutput("exiftool -s3 -n -Orientation " + Quoted(kept)), "6\n");
    const TDecodedPicture back = kWebP.DecodeFile(kept);
    EXPECT_EQ(back.Meta.Icc, meta.Icc);
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    // Pixels turned upright: the block says so.
    meta.OrientationApplied = true;
    EXPECT_EQ(ToolOutput("exiftool -s3 -n -Orientation " + Quoted(kWebP.Encoded(photo, meta, {}, At("turned.webp")))),
              "1\n");
}

// Frames of three colours, each shown for its own time: the animation a GIF gives.
class ThreeFrames : public TAnimationSource {
public:
    int Width() const override { return 40; }
    int Height() const override { return 30; }
    int Loops() const override { return 2; }
    bool NextFrame(Bitmap& canvas, int& delayMs) override {
        if (next_ == 3) return false;
        const RGBColor colors[] = {RGBColor(255, 0, 0), RGBColor(0, 160, 0), RGBColor(0, 0, 255)};
        canvas = Bitmap();
        canvas.SetPixelLayout(PixelLayout::Bgr24);
        canvas.SetSize(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) canvas.SetPixelColor(x, y, x < 10 * (next_ + 1) ? colors[next_] : kWhite);
        delayMs = 100 * (next_ + 1);
        ++next_;
        return true;
    }

private:
    int next_ = 0;
};

TEST_F(WebPFiles, AnAnimationIsWrittenFrameByFrame) {
    ThreeFrames frames;
    TEncodeOptions lossless;
    lossless.Lossless = true;
    TWarnings warnings;
    kWebP->EncodeAnimation(frames, {}, lossless, warnings)->SaveToPath(At("three.webp"));
    const std::string info = ToolOutput("webpmux -info " + Quoted(At("three.webp")));
    EXPECT_NE(info.find("Number of frames: 3"), std::string::npos) << info;
    EXPECT_NE(info.find("Loop Count : 2"), std::string::npos) << info;
    // Each frame's whole canvas and time, as a viewer shows them.
    const std::string frames3 = ToolOutput(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.n_frames, im.info.get('loop'), end=' ')\n"
        "for i in range(im.n_frames):\n"
        "  im.seek(i); c = im.convert('RGB'); print(im.info['duration'], c.getpixel((5, 5)), c.getpixel((25, 5)), "
        "end=' ')\" " +
        Quoted(At("three.webp")));
    EXPECT_EQ(frames3,
              "3 2 100 (255, 0, 0) (255, 255, 255) 200 (0, 160, 0) (255, 255, 255) 300 (0, 0, 255) (0, 0, 255) ");
}

}  // namespace
}  // namespace vorlix
