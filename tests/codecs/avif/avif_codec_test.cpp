// The AVIF codec against libavif's own programs: avifenc makes the files it reads from a
// real photograph, avifdec decodes them for comparison and reads back what it writes;
// heif-convert, a reader of another library, shows how irot and imir turn a picture.
#include "codecs/avif/avif_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/heif/heif_codec.h"
#include "codecs/registry.h"
#include "fixtures/codec_checks.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

const CodecUnderTest kAvif(AvifCodec());

Bitmap PhotoBitmap() {
    TFileStream s(kPhoto, FileMode::Read);
    return CodecFor(PictureKind::Png)->Decode(s, {}).Picture;
}

const std::string kAvifDec = "avifdec";

TEST(AvifCodec, ReadsWhatAvifencWroteAsAvifdecDoes) {
    TempFolder temp;
    const std::string alpha = PhotoWithAlpha(temp);
    struct {
        const char* name;
        std::string input;
        const char* options;
    } const cases[] = {
        {"photo, quantizer 10", kPhoto, "--min 10 --max 10"},
        {"photo, quantizer 40", kPhoto, "--min 40 --max 40"},
        {"photo in 4:4:4", kPhoto, "-y 444 --min 20 --max 20"},
        {"photo with alpha", alpha, "--min 20 --max 20"},
        {"10-bit photo", kPhoto16, "-d 10 --min 20 --max 20"},
        {"12-bit photo", kPhoto16, "-d 12 --min 20 --max 20"},
        {"lossless", kPhoto, "-l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string avif = temp / "in.avif";
        ASSERT_EQ(RunTool(std::string("avifenc -s 9 ") + c.options + " " + Quoted(c.input) + " " + Quoted(avif)), 0);
        ExpectReadAsDecoderDoes(kAvif, avif, kAvifDec, temp);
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
            TDecodedPicture got = kAvif.DecodeFile(avif);
            EXPECT_LE(Compare(RgbOf(got.Picture), expected).mean, 1.5);
            const TPictureShape shape = kAvif.ProbeFile(avif);
            EXPECT_EQ(shape.Width, got.Picture.Width());
            EXPECT_EQ(shape.Height, got.Picture.Height());
        }
    }
}

TEST(AvifCodec, WritesWhatAvifdecReadsBack) {
    TempFolder temp;
    ExpectQualitiesReadBack(kAvif, PhotoBitmap(), temp / "out.avif", kAvifDec, temp);
    // A picture of odd sides, taller than a strip of rows, and one pixel.
    for (auto [w, h] : {std::pair{131, 201}, std::pair{1, 1}}) {
        const std::string avif = temp / "odd.avif";
        Bitmap picture = Pattern(w, h, PixelLayout::Bgr24);
        const RgbImage expected = RgbOf(picture);
        TEncodeOptions lossless;
        lossless.Lossless = true;
        kAvif.EncodeTo(avif, std::move(picture), {}, lossless);
        EXPECT_EQ(Compare(DecodeWithTool(kAvifDec, avif, temp), expected).max, 0);
    }
}

TEST(AvifCodec, CarriesExifXmpAndProfile) {
    TempFolder temp;
    const std::string avif = temp / "meta.avif";
    TPictureMetadata meta = CameraMetadata(temp);
    kAvif.EncodeTo(avif, Pattern(64, 48, PixelLayout::Bgr24), meta);

    ExpectExifToolReadsCameraMetadata(avif);
    TDecodedPicture back = kAvif.DecodeFile(avif);
    EXPECT_TRUE(back.Warnings.empty());
    EXPECT_EQ(back.Meta.Icc, meta.Icc);
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    EXPECT_NE(Text(back.Meta.Exif).find("VorlixCam"), std::string::npos);
    EXPECT_EQ(back.Picture.Width(), 64);  // upright already: no irot was written

    // Not yet turned: the EXIF orientation stays and becomes the boxes that turn it.
    meta.OrientationApplied = false;
    kAvif.EncodeTo(avif, Pattern(64, 48, PixelLayout::Bgr24), meta);
    EXPECT_EQ(ExifTool(avif, "-Orientation")["Orientation"], "6");
    back = kAvif.DecodeFile(avif);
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
        EXPECT_EQ(!kAvif.DecodeFile(avif).Meta.Icc.empty(), c.profile);
    }
}

TEST(AvifCodec, CutAndLyingFilesFail) {
    TempFolder temp;
    const std::string avif = temp / "photo.avif";
    ASSERT_EQ(RunTool("avifenc -s 9 " + Quoted(kPhoto) + " " + Quoted(avif)), 0);
    const std::vector<uint8_t> whole = FileBytes(avif);
    ExpectCutFilesFail(kAvif, whole, {0, 10, 40, whole.size() / 3, whole.size() - 20});
    ExpectRefusedByThePixelLimit(kAvif, WithLyingIspe(whole, 60000), 60000, whole);
    // An AVIF is no HEIC, and the other way round.
    EXPECT_TRUE(AvifCodec().Sniff(whole.data(), kSniffBytes));
    EXPECT_FALSE(HeifCodec().Sniff(whole.data(), kSniffBytes));
}

TEST(AvifCodec, KeepsAlpha) {
    TempFolder temp;
    ExpectAlphaKept(kAvif, temp / "alpha.avif");
}

// A picture of more than 8 bits keeps them where the decode asks.
TEST(AvifCodec, KeepsDepth) {
    TempFolder temp;
    const std::string path = temp / "deep.avif";
    ASSERT_EQ(RunTool("avifenc -s 9 -d 12 --min 5 --max 5 " + Quoted(kPhoto16) + " " + Quoted(path)), 0);
    ExpectDepthKept(kAvif, path, "avifdec", temp);
}

}  // namespace
}  // namespace vorlix
