// The HEIF codec against libheif's own programs: heif-enc makes the files it reads from a
// real photograph, heif-convert decodes them for comparison and reads back what it writes,
// exiftool reads the metadata it writes.
#include "codecs/heif/heif_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/heif/heif_header.h"
#include "fixtures/format_oracles.h"
#include "fixtures/photo_fixture.h"
#include "pixels/big_endian.h"
#include "pixels/orientation.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

TDecodedPicture DecodeBytes(const std::vector<uint8_t>& bytes, TDecodeOptions options = {}) {
    TMemoryStream s(bytes);
    return HeifCodec().Decode(s, options);
}
TDecodedPicture DecodeFile(const std::string& path, TDecodeOptions options = {}) {
    return DecodeBytes(FileBytes(path), options);
}
// The picture encoded and saved to path.
void EncodeTo(const std::string& path, Bitmap picture, const TPictureMetadata& meta, TEncodeOptions options = {}) {
    TWarnings warnings;
    HeifCodec().Encode(std::move(picture), meta, options, warnings)->SaveToPath(path);
    EXPECT_EQ(WarningsText(warnings), "");
}
const std::string kHeifConvert = "heif-convert -q 100";

struct OracleCase {
    const char* name;
    std::string input;  // "" the photograph, "alpha" the photograph with a vignette
    const char* options;
};

TEST(HeifCodec, ReadsWhatHeifEncWroteAsHeifConvertDoes) {
    TempFolder temp;
    const std::string alpha = PhotoWithAlpha(temp);
    const std::string deep = std::string(VORLIX_CORPUS_DIR) + "/ijg/monkey16.png";
    const OracleCase cases[] = {
        {"photo at 50", kPhoto, "-q 50"},
        {"photo at 90", kPhoto, "-q 90"},
        {"photo with alpha", alpha, "-q 80"},
        {"16-bit photo as 10 bits", deep, "-q 80 -b 10"},
        {"photo in 4:4:4", kPhoto, "-q 80 -p chroma=444"},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string heic = temp / "in.heic";
        ASSERT_EQ(RunTool(std::string("heif-enc ") + c.options + " -o " + Quoted(heic) + " " + Quoted(c.input)), 0);
        const RgbImage expected = DecodeWithTool(kHeifConvert, heic, temp);
        ASSERT_FALSE(expected.Empty());
        TDecodedPicture got = DecodeFile(heic);
        const Difference d = Compare(RgbOf(got.Picture), expected);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.max, 3);

        TFileStream s(heic, FileMode::Read);
        TPictureShape shape;
        ASSERT_TRUE(HeifCodec().Probe(s, shape));
        EXPECT_EQ(shape.Width, got.Picture.Width());
        EXPECT_EQ(shape.Height, got.Picture.Height());
    }
}

// Every orientation written as irot and imir reads back upright, as heif-convert shows it,
// and the header's size is the upright one.
TEST(HeifCodec, TurnsAndMirrorsAsLibheifDoes) {
    TempFolder temp;
    const std::string source = temp / "photo.heic";
    ASSERT_EQ(RunTool("heif-enc -q 90 -o " + Quoted(source) + " " + Quoted(kPhoto)), 0);
    const Bitmap photo = DecodeFile(source).Picture;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        TPictureMetadata meta;
        meta.Orientation = orientation;
        const std::string heic = temp / "turned.heic";
        TEncodeOptions options;
        options.Quality = 95;
        EncodeTo(heic, photo, meta, options);
        const RgbImage expected = DecodeWithTool(kHeifConvert, heic, temp);
        TDecodedPicture got = DecodeFile(heic);
        EXPECT_LE(Compare(RgbOf(got.Picture), expected).mean, 1.5);
        // The stored picture was the photograph as it stands: upright, it is turned.
        Bitmap upright = photo;
        ApplyOrientation(upright, orientation);
        EXPECT_LE(Compare(RgbOf(got.Picture), RgbOf(upright)).mean, 4.0);
        EXPECT_EQ(got.Meta.Orientation, 1);

        TFileStream s(heic, FileMode::Read);
        TPictureShape shape;
        ASSERT_TRUE(HeifCodec().Probe(s, shape));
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
    struct {
        int quality;
        bool lossless;
        double meanError;
    } const cases[] = {{30, false, 6.0}, {70, false, 3.0}, {95, false, 1.5}, {0, true, 0.0}};
    size_t lastSize = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string heic = temp / "out.heic";
        TEncodeOptions options;
        options.Quality = c.quality;
        options.Lossless = c.lossless;
        EncodeTo(heic, source, {}, options);
        const RgbImage back = DecodeWithTool(kHeifConvert, heic, temp);
        EXPECT_LE(Compare(back, photo).mean, c.meanError);
        const size_t size = FileBytes(heic).size();
        EXPECT_GT(size, lastSize);  // a higher quality costs bytes
        lastSize = size;
    }
}

TEST(HeifCodec, CarriesExifXmpAndProfile) {
    TempFolder temp;
    const std::string heic = temp / "meta.heic";
    Bitmap picture = Pattern(64, 48, PixelLayout::Bgr24);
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
    EncodeTo(heic, picture, meta);

    auto tags = ExifTool(heic, "-Make -Orientation -XMP-dc:Creator");
    EXPECT_EQ(tags["Make"], "VorlixCam");
    EXPECT_EQ(tags["Orientation"], "1");
    EXPECT_EQ(tags["Creator"], "Vorlix test");

    TDecodedPicture back = DecodeFile(heic);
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
    for (size_t keep : {size_t(0), size_t(10), size_t(40), whole.size() / 3, whole.size() - 20}) {
        SCOPED_TRACE(keep);
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        EXPECT_THROW(DecodeBytes(cut), Exception);
    }

    // Every ispe (the grid's and its tile's) made to claim 60000 x 60000: refused from the
    // header, on the limit in force and on a run's own.
    std::vector<uint8_t> lying = whole;
    const std::string text = Text(lying);
    for (size_t ispe = text.find("ispe"); ispe != std::string::npos; ispe = text.find("ispe", ispe + 1))
        for (int i = 0; i < 2; ++i) PutBE32(&lying[ispe + 8 + 4 * size_t(i)], 60000);
    TMemoryStream probe(lying);
    TPictureShape shape;
    ASSERT_TRUE(HeifCodec().Probe(probe, shape));
    EXPECT_EQ(shape.Width, 60000);
    EXPECT_THROW(DecodeBytes(lying), EOutOfResources);
    TDecodeOptions small;
    small.MaxPixels = 1000;
    EXPECT_THROW(DecodeBytes(whole, small), EOutOfResources);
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
    EXPECT_THROW(DecodeFile(claim), EOutOfResources);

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

// Alpha is written, and read back as alpha where it is asked for, over white where not.
TEST(HeifCodec, KeepsAlpha) {
    TempFolder temp;
    for (bool lossless : {false, true}) {
        SCOPED_TRACE(lossless);
        const std::string path = temp / "alpha.heic";
        TEncodeOptions options;
        options.Lossless = lossless;
        options.Quality = 90;
        EncodeTo(path, AlphaPattern(64, 40), {}, options);
        TMemoryStream s(FileBytes(path));
        TDecodeOptions keep;
        keep.KeepAlpha = true;
        const Bitmap back = HeifCodec().Decode(s, keep).Picture;
        EXPECT_EQ(back.Layout(), PixelLayout::Bgra32);
        EXPECT_LE(AlphaDifference(back, AlphaPattern(64, 40)), lossless ? 0 : 8);
        const Bitmap flat = DecodeFile(path).Picture;
        EXPECT_EQ(flat.Layout(), PixelLayout::Bgr24);
        const RGBColor clear = flat.PixelColor(0, 20);
        EXPECT_GE(std::min({clear.r, clear.g, clear.b}), 250);
    }
}

// A picture of more than 8 bits keeps them where the decode asks.
TEST(HeifCodec, KeepsDepth) {
    TempFolder temp;
    const std::string path = temp / "deep.heic";
    ASSERT_EQ(RunTool(std::string("heif-enc -q 90 -b 10 -o " + Quoted(path) + " " + std::string(VORLIX_CORPUS_DIR) +
                                  "/ijg/monkey16.png")),
              0);
    const RgbImage expected = DecodeWithTool("heif-convert -q 100", path, temp);
    TMemoryStream s(FileBytes(path));
    TDecodeOptions keep;
    keep.KeepDepth = true;
    const Bitmap back = HeifCodec().Decode(s, keep).Picture;
    EXPECT_EQ(back.Layout(), PixelLayout::Rgb48);
    bool deep = false;
    EXPECT_LE(Compare(RgbOf16(back, &deep), expected).mean, 1.5);
    EXPECT_TRUE(deep);
    EXPECT_EQ(DecodeFile(path).Picture.Layout(), PixelLayout::Bgr24);
}

}  // namespace
}  // namespace vorlix
