// The AVIF codec against libavif's own programs: avifenc makes the files it reads from a
// real photograph, avifdec decodes them for comparison and reads back what it writes;
// heif-convert, a reader of another library, shows how irot and imir turn a picture.
#include "codecs/avif/avif_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/heif/heif_codec.h"
#include "codecs/registry.h"
#include "fixtures/format_oracles.h"
#include "fixtures/photo_fixture.h"
#include "pixels/big_endian.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

TDecodedPicture DecodeBytes(const std::vector<uint8_t>& bytes, TDecodeOptions options = {}) {
    TMemoryStream s(bytes);
    return AvifCodec().Decode(s, options);
}
TDecodedPicture DecodeFile(const std::string& path) { return DecodeBytes(FileBytes(path)); }
TPictureShape ProbeFile(const std::string& path) {
    TFileStream s(path, FileMode::Read);
    TPictureShape shape;
    EXPECT_TRUE(AvifCodec().Probe(s, shape));
    return shape;
}
void EncodeTo(const std::string& path, Bitmap picture, const TPictureMetadata& meta, TEncodeOptions options = {}) {
    TWarnings warnings;
    AvifCodec().Encode(std::move(picture), meta, options, warnings)->SaveToPath(path);
    EXPECT_EQ(WarningsText(warnings), "");
}
Bitmap PhotoBitmap() {
    TFileStream s(kPhoto, FileMode::Read);
    return CodecFor(PictureKind::Png)->Decode(s, {}).Picture;
}

const std::string kAvifDec = "avifdec";

TEST(AvifCodec, ReadsWhatAvifencWroteAsAvifdecDoes) {
    TempFolder temp;
    const std::string alpha = PhotoWithAlpha(temp);
    const std::string deep = std::string(VORLIX_CORPUS_DIR) + "/ijg/monkey16.png";
    struct {
        const char* name;
        std::string input;
        const char* options;
    } const cases[] = {
        {"photo, quantizer 10", kPhoto, "--min 10 --max 10"},
        {"photo, quantizer 40", kPhoto, "--min 40 --max 40"},
        {"photo in 4:4:4", kPhoto, "-y 444 --min 20 --max 20"},
        {"photo with alpha", alpha, "--min 20 --max 20"},
        {"10-bit photo", deep, "-d 10 --min 20 --max 20"},
        {"12-bit photo", deep, "-d 12 --min 20 --max 20"},
        {"lossless", kPhoto, "-l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avif = temp / "in.avif";
        ASSERT_EQ(RunTool(std::string("avifenc -s 9 ") + c.options + " " + Quoted(c.input) + " " + Quoted(avif)), 0);
        const RgbImage expected = DecodeWithTool(kAvifDec, avif, temp);
        ASSERT_FALSE(expected.Empty());
        TDecodedPicture got = DecodeFile(avif);
        const Difference d = Compare(RgbOf(got.Picture), expected);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.max, 3);
        const TPictureShape shape = ProbeFile(avif);
        EXPECT_EQ(shape.Width, got.Picture.Width());
        EXPECT_EQ(shape.Height, got.Picture.Height());
    }
}

// Every turn and mirror avifenc can write shows as libheif shows it, at the header's size.
TEST(AvifCodec, TurnsAndMirrorsAsHeifReadersDo) {
    TempFolder temp;
    for (int rotation = -1; rotation <= 3; ++rotation) {
        for (int mirror = -1; mirror <= 1; ++mirror) {
            SCOPED_TRACE(std::to_string(rotation) + " " + std::to_string(mirror));
            std::string options = "--min 5 --max 5";
            if (rotation >= 0) options += " --irot " + std::to_string(rotation);
            if (mirror >= 0) options += " --imir " + std::to_string(mirror);
            const std::string avif = temp / "turned.avif";
            ASSERT_EQ(RunTool("avifenc -s 9 " + options + " " + Quoted(kPhoto) + " " + Quoted(avif)), 0);
            const RgbImage expected = DecodeWithTool("heif-convert -q 100", avif, temp);
            TDecodedPicture got = DecodeFile(avif);
            EXPECT_LE(Compare(RgbOf(got.Picture), expected).mean, 1.5);
            const TPictureShape shape = ProbeFile(avif);
            EXPECT_EQ(shape.Width, got.Picture.Width());
            EXPECT_EQ(shape.Height, got.Picture.Height());
        }
    }
}

TEST(AvifCodec, WritesWhatAvifdecReadsBack) {
    TempFolder temp;
    const RgbImage photo = DecodePng(kPhoto);
    struct {
        int quality;
        bool lossless;
        double meanError;
    } const cases[] = {{30, false, 6.0}, {70, false, 3.0}, {95, false, 1.5}, {0, true, 0.0}};
    size_t lastSize = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string avif = temp / "out.avif";
        TEncodeOptions options;
        options.Quality = c.quality;
        options.Lossless = c.lossless;
        EncodeTo(avif, PhotoBitmap(), {}, options);
        EXPECT_LE(Compare(DecodeWithTool(kAvifDec, avif, temp), photo).mean, c.meanError);
        const size_t size = FileBytes(avif).size();
        EXPECT_GT(size, lastSize);
        lastSize = size;
    }
    // A picture of odd sides, taller than a strip of rows, and one pixel.
    for (auto [w, h] : {std::pair{131, 201}, std::pair{1, 1}}) {
        const std::string avif = temp / "odd.avif";
        Bitmap picture = Pattern(w, h, PixelLayout::Bgr24);
        const RgbImage expected = RgbOf(picture);
        TEncodeOptions lossless;
        lossless.Lossless = true;
        EncodeTo(avif, std::move(picture), {}, lossless);
        EXPECT_EQ(Compare(DecodeWithTool(kAvifDec, avif, temp), expected).max, 0);
    }
}

TEST(AvifCodec, CarriesExifXmpAndProfile) {
    TempFolder temp;
    const std::string avif = temp / "meta.avif";
    TPictureMetadata meta;
    meta.Icc = RgbProfile();
    meta.Xmp = Bytes(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>Vorlix "
        "test</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>");
    ASSERT_TRUE(RunOracle("exif " + Quoted(temp / "exif.bin") + " 6 64 48"));
    meta.Exif = FileBytes(temp / "exif.bin");
    meta.Orientation = 6;
    meta.OrientationApplied = true;
    EncodeTo(avif, Pattern(64, 48, PixelLayout::Bgr24), meta);

    auto tags = ExifTool(avif, "-Make -Orientation -XMP-dc:Creator");
    EXPECT_EQ(tags["Make"], "VorlixCam");
    EXPECT_EQ(tags["Orientation"], "1");
    EXPECT_EQ(tags["Creator"], "Vorlix test");
    TDecodedPicture back = DecodeFile(avif);
    EXPECT_TRUE(back.Warnings.empty());
    EXPECT_EQ(back.Meta.Icc, meta.Icc);
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    EXPECT_NE(Text(back.Meta.Exif).find("VorlixCam"), std::string::npos);
    EXPECT_EQ(back.Picture.Width(), 64);  // upright already: no irot was written

    // Not yet turned: the EXIF orientation stays and becomes the boxes that turn it.
    meta.OrientationApplied = false;
    EncodeTo(avif, Pattern(64, 48, PixelLayout::Bgr24), meta);
    EXPECT_EQ(ExifTool(avif, "-Orientation")["Orientation"], "6");
    back = DecodeFile(avif);
    EXPECT_EQ(back.Picture.Width(), 48);
    EXPECT_EQ(back.Meta.Orientation, 1);
}

TEST(AvifCodec, ColoursStatedByNumbersBecomeAProfile) {
    TempFolder temp;
    struct {
        const char* cicp;
        bool profile;
    } const cases[] = {{"1/13/6", false}, {"2/2/6", false}, {"12/13/6", true}, {"9/14/9", true}, {"1/8/6", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cicp);
        const std::string avif = temp / "cicp.avif";
        ASSERT_EQ(RunTool(std::string("avifenc -s 9 --cicp ") + c.cicp + " " + Quoted(kPhoto) + " " + Quoted(avif)), 0);
        EXPECT_EQ(!DecodeFile(avif).Meta.Icc.empty(), c.profile);
    }
}

TEST(AvifCodec, CutAndLyingFilesFail) {
    TempFolder temp;
    const std::string avif = temp / "photo.avif";
    ASSERT_EQ(RunTool("avifenc -s 9 " + Quoted(kPhoto) + " " + Quoted(avif)), 0);
    const std::vector<uint8_t> whole = FileBytes(avif);
    for (size_t keep : {size_t(0), size_t(10), size_t(40), whole.size() / 3, whole.size() - 20}) {
        SCOPED_TRACE(keep);
        EXPECT_THROW(DecodeBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep))), Exception);
    }
    std::vector<uint8_t> lying = whole;
    const std::string text = Text(lying);
    for (size_t ispe = text.find("ispe"); ispe != std::string::npos; ispe = text.find("ispe", ispe + 1))
        for (int i = 0; i < 2; ++i) PutBE32(&lying[ispe + 8 + 4 * size_t(i)], 60000);
    TMemoryStream probe(lying);
    TPictureShape shape;
    ASSERT_TRUE(AvifCodec().Probe(probe, shape));
    EXPECT_EQ(shape.Width, 60000);
    EXPECT_THROW(DecodeBytes(lying), EOutOfResources);
    TDecodeOptions small;
    small.MaxPixels = 1000;
    EXPECT_THROW(DecodeBytes(whole, small), EOutOfResources);
    // An AVIF is no HEIC, and the other way round.
    EXPECT_TRUE(AvifCodec().Sniff(whole.data(), kSniffBytes));
    EXPECT_FALSE(HeifCodec().Sniff(whole.data(), kSniffBytes));
}

// Alpha is written, and read back as alpha where it is asked for, over white where not.
TEST(AvifCodec, KeepsAlpha) {
    TempFolder temp;
    for (bool lossless : {false, true}) {
        SCOPED_TRACE(lossless);
        const std::string path = temp / "alpha.avif";
        TEncodeOptions options;
        options.Lossless = lossless;
        options.Quality = 90;
        EncodeTo(path, AlphaPattern(64, 40), {}, options);
        TMemoryStream s(FileBytes(path));
        TDecodeOptions keep;
        keep.KeepAlpha = true;
        const Bitmap back = AvifCodec().Decode(s, keep).Picture;
        EXPECT_EQ(back.Layout(), PixelLayout::Bgra32);
        EXPECT_LE(AlphaDifference(back, AlphaPattern(64, 40)), lossless ? 0 : 8);
        const Bitmap flat = DecodeFile(path).Picture;
        EXPECT_EQ(flat.Layout(), PixelLayout::Bgr24);
        const RGBColor clear = flat.PixelColor(0, 20);
        EXPECT_GE(std::min({clear.r, clear.g, clear.b}), 250);
    }
}

// A picture of more than 8 bits keeps them where the decode asks.
TEST(AvifCodec, KeepsDepth) {
    TempFolder temp;
    const std::string path = temp / "deep.avif";
    ASSERT_EQ(RunTool(std::string("avifenc -s 9 -d 12 --min 5 --max 5 " + std::string(VORLIX_CORPUS_DIR) +
                                  "/ijg/monkey16.png " + Quoted(path) + "")),
              0);
    const RgbImage expected = DecodeWithTool("avifdec", path, temp);
    TMemoryStream s(FileBytes(path));
    TDecodeOptions keep;
    keep.KeepDepth = true;
    const Bitmap back = AvifCodec().Decode(s, keep).Picture;
    EXPECT_EQ(back.Layout(), PixelLayout::Rgb48);
    bool deep = false;
    EXPECT_LE(Compare(RgbOf16(back, &deep), expected).mean, 1.5);
    EXPECT_TRUE(deep);
    EXPECT_EQ(DecodeFile(path).Picture.Layout(), PixelLayout::Bgr24);
}

}  // namespace
}  // namespace vorlix
