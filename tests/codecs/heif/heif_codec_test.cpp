// The HEIF codec against libheif's own programs: heif-enc makes the files it reads from a
// real photograph, heif-convert decodes them for comparison and reads back what it writes,
// exiftool reads the metadata it writes.
#include "codecs/heif/heif_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/heif_header.h"
#include "fixtures/codec_checks.h"
#include "pixels/big_endian.h"
#include "pixels/orientation.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

const CodecUnderTest kHeif(HeifCodec());
const std::string kHeifConvert = "heif-convert -q 100";

struct OracleCase {
    const char* name;
    std::string input;  // "" the photograph, "alpha" the photograph with a vignette
    const char* options;
};

TEST(HeifCodec, ReadsWhatHeifEncWroteAsHeifConvertDoes) {
    TempFolder temp;
    const std::string alpha = PhotoWithAlpha(temp);
    const OracleCase cases[] = {
        {"photo at 50", kPhoto, "-q 50"},
        {"photo at 90", kPhoto, "-q 90"},
        {"photo with alpha", alpha, "-q 80"},
        {"16-bit photo as 10 bits", kPhoto16, "-q 80 -b 10"},
        {"photo in 4:4:4", kPhoto, "-q 80 -p chroma=444"},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string heic = temp / "in.heic";
        ASSERT_EQ(RunTool(std::string("heif-enc ") + c.options + " -o " + Quoted(heic) + " " + Quoted(c.input)), 0);
        ExpectReadAsDecoderDoes(kHeif, heic, kHeifConvert, temp);
    }
}

// Every orientation written as irot and imir reads back upright, as heif-convert shows it,
// and the header's size is the upright one.
TEST(HeifCodec, TurnsAndMirrorsAsLibheifDoes) {
    TempFolder temp;
    const std::string source = temp / "photo.heic";
    ASSERT_EQ(RunTool("heif-enc -q 90 -o " + Quoted(source) + " " + Quoted(kPhoto)), 0);
    const Bitmap photo = kHeif.DecodeFile(source).Picture;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        TPictureMetadata meta;
        meta.Orientation = orientation;
        const std::string heic = temp / "turned.heic";
        TEncodeOptions options;
        options.Quality = 95;
        kHeif.EncodeTo(heic, photo, meta, options);
        const RgbImage expected = DecodeWithTool(kHeifConvert, heic, temp);
        TDecodedPicture got = kHeif.DecodeFile(heic);
        EXPECT_LE(Compare(RgbOf(got.Picture), expected).mean, 1.5);
        // The stored picture was the photograph as it stands: upright, it is turned.
        Bitmap upright = photo;
        ApplyOrientation(upright, orientation);
        EXPECT_LE(Compare(RgbOf(got.Picture), RgbOf(upright)).mean, 4.0);
        EXPECT_EQ(got.Meta.Orientation, 1);

        const TPictureShape shape = kHeif.ProbeFile(heic);
        EXPECT_EQ(shape.Width, upright.Width());
        EXPECT_EQ(shape.Height, upright.Height());
    }
}

TEST(HeifCodec, WritesWhatHeifConvertReadsBack) {
    TempFolder temp;
    const RgbImage photo = DecodePng(kPhoto);
    Bitmap source;
    source.SetPixelLayout(PixelLayout::Bgr24);
    source.SetSize(photo.width, photo.height);
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x)
            source.SetPixelColor(x, y, RGBColor(photo.At(x, y)[0], photo.At(x, y)[1], photo.At(x, y)[2]));
    ExpectQualitiesReadBack(kHeif, source, temp / "out.heic", kHeifConvert, temp);
}

TEST(HeifCodec, CarriesExifXmpAndProfile) {
    TempFolder temp;
    const std::string heic = temp / "meta.heic";
    Bitmap picture = Pattern(64, 48, PixelLayout::Bgr24);
    const TPictureMetadata meta = CameraMetadata(temp);
    kHeif.EncodeTo(heic, picture, meta);

    ExpectExifToolReadsCameraMetadata(heic);

    TDecodedPicture back = kHeif.DecodeFile(heic);
    EXPECT_TRUE(back.Warnings.empty());
    EXPECT_EQ(back.Meta.Icc, meta.Icc);
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    ASSERT_GE(back.Meta.Exif.size(), 8u);
    EXPECT_NE(Text(back.Meta.Exif).find("VorlixCam"), std::string::npos);
}

TEST(HeifCodec, CutAndLyingFilesFail) {
    TempFolder temp;
    const std::string heic = temp / "photo.heic";
    ASSERT_EQ(RunTool("heif-enc -q 60 -o " + Quoted(heic) + " " + Quoted(kPhoto)), 0);
    const std::vector<uint8_t> whole = FileBytes(heic);
    ExpectCutFilesFail(kHeif, whole, {0, 10, 40, whole.size() / 3, whole.size() - 20});

    // Every ispe (the grid's and its tile's) made to claim 60000 x 60000: refused from the
    // header, on the limit in force and on a run's own.
    ExpectRefusedByThePixelLimit(kHeif, WithLyingIspe(whole, 60000), 60000, whole);
}

// What a library would make planes for beside the primary picture passes the limit too: a
// 64 x 48 picture whose alpha is a grid claiming 29033 x 29805 pixels (found by the fuzzer;
// libheif made an 865 MB plane for it) is refused from the header. The header also knows
// the coded size of each HEVC sequence, which libde265 allocates by.
TEST(HeifCodec, EveryPictureTheFileClaimsPassesTheLimit) {
    const std::string claim = std::string(VORLIX_SOURCE_DIR) + "/tests/codecs/heif/alpha_grid_claim.heic";
    THeifHeader header;
    TMemoryStream s(FileBytes(claim));
    ASSERT_TRUE(ReadHeifHeader(s, header));
    EXPECT_EQ(header.Width * header.Height, 64 * 48);
    EXPECT_EQ(header.LargestPixels, int64_t(29033) * 29805);
    EXPECT_THROW(kHeif.DecodeFile(claim), EOutOfResources);

    TempFolder temp;
    const std::string heic = temp / "photo.heic";
    ASSERT_EQ(RunTool("heif-enc -q 60 -o " + Quoted(heic) + " " + Quoted(kPhoto)), 0);
    TMemoryStream photo(FileBytes(heic));
    ASSERT_TRUE(ReadHeifHeader(photo, header));
    // The sequence codes whole blocks: at least the picture, less than a block more each way.
    EXPECT_GE(header.LargestPixels, header.Width * header.Height);
    EXPECT_LT(header.LargestPixels, (header.Width + 64) * (header.Height + 64));
}

// The brands decide between HEVC and AV1 pictures in one box format.
TEST(HeifCodec, SniffsByBrand) {
    auto ftyp = [](const char* major, std::vector<const char*> compatible) {
        std::vector<uint8_t> b(16 + 4 * compatible.size());
        PutBE32(b.data(), uint32_t(b.size()));
        std::memcpy(&b[4], "ftyp", 4);
        std::memcpy(&b[8], major, 4);
        for (size_t i = 0; i < compatible.size(); ++i) std::memcpy(&b[16 + 4 * i], compatible[i], 4);
        return b;
    };
    struct {
        std::vector<uint8_t> bytes;
        HeifCoding coding;
    } const cases[] = {
        {ftyp("heic", {"mif1", "heic"}), HeifCoding::Hevc},
        {ftyp("heix", {}), HeifCoding::Hevc},
        {ftyp("mif1", {"mif1", "heic"}), HeifCoding::Hevc},
        {ftyp("mif1", {"mif1"}), HeifCoding::Hevc},
        {ftyp("avif", {"mif1", "miaf"}), HeifCoding::Av1},
        {ftyp("mif1", {"avif", "mif1"}), HeifCoding::Av1},
        {ftyp("avis", {}), HeifCoding::Av1},
        {ftyp("isom", {"mp41"}), HeifCoding::None},
        {ftyp("mp42", {"heic"}), HeifCoding::None},
        {std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0}, HeifCoding::None},
        {std::vector<uint8_t>{0, 0, 0, 8, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, HeifCoding::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeifCodingOfSignature(c.bytes.data(), c.bytes.size()), c.coding) << Text(c.bytes);
        EXPECT_EQ(HeifCodec().Sniff(c.bytes.data(), c.bytes.size()), c.coding == HeifCoding::Hevc);
    }
}

TEST(HeifCodec, KeepsAlpha) {
    TempFolder temp;
    ExpectAlphaKept(kHeif, temp / "alpha.heic");
}

// A file whose alpha is premultiplied into its colours (libheif hands them over so) comes
// with its colours as they are before that, as the other kinds give them: (200, 100, 50)
// at alpha 128 stored premultiplied, without loss, is (255, 199, 100) unpremultiplied.
TEST(HeifCodec, PremultipliedAlphaIsTakenOutOfTheColours) {
    TempFolder temp;
    const std::string png = temp / "pm.png", heic = temp / "pm.heic";
    ASSERT_EQ(RunTool("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                      "Image.new('RGBA', (64, 64), (200, 100, 50, 128)).save(sys.argv[1])\" " +
                      Quoted(png)),
              0);
    ASSERT_EQ(RunTool("heif-enc -L -p chroma=444 --matrix_coefficients=0 --premultiplied-alpha -o " + Quoted(heic) +
                      " " + Quoted(png)),
              0);
    TDecodeOptions keep;
    keep.KeepAlpha = true;
    const Bitmap kept = kHeif.DecodeFile(heic, keep).Picture;
    ASSERT_EQ(kept.Layout(), PixelLayout::Bgra32);
    const uint8_t* p = kept.Row(9) + 9 * 4;
    EXPECT_EQ(p[2], 255);
    EXPECT_NEAR(p[1], 199, 1);
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_EQ(p[3], 128);
    // Over white, the stored colours plus what the alpha leaves of white.
    const Bitmap flat = kHeif.DecodeFile(heic).Picture;
    const uint8_t* w = flat.Row(9) + 9 * 3;
    EXPECT_EQ(w[2], 255);
    EXPECT_NEAR(w[1], 227, 1);
    EXPECT_NEAR(w[0], 177, 1);
}

// A picture of more than 8 bits keeps them where the decode asks.
TEST(HeifCodec, KeepsDepth) {
    TempFolder temp;
    const std::string path = temp / "deep.heic";
    ASSERT_EQ(RunTool("heif-enc -q 90 -b 10 -o " + Quoted(path) + " " + Quoted(kPhoto16)), 0);
    ExpectDepthKept(kHeif, path, kHeifConvert, temp);
}

}  // namespace
}  // namespace vorlix
