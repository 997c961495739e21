// The JPEG XL codec against libjxl's own programs: cjxl makes files from a real photograph,
// libjxl's test files are files made by others, djxl decodes them for comparison, reads
// back what the codec writes and rebuilds the JPEG files it recompressed.
#include "codecs/jxl/jxl_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/registry.h"
#include "fixtures/format_oracles.h"
#include "fixtures/photo_fixture.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

const std::string kTestData = "/usr/share/libjxl-testdata/jxl/";

TDecodedPicture DecodeBytes(const std::vector<uint8_t>& bytes, TDecodeOptions options = {}) {
    TMemoryStream s(bytes);
    return JxlCodec().Decode(s, options);
}
TDecodedPicture DecodeFile(const std::string& path) { return DecodeBytes(FileBytes(path)); }
TPictureShape ProbeFile(const std::string& path) {
    TFileStream s(path, FileMode::Read);
    TPictureShape shape;
    EXPECT_TRUE(JxlCodec().Probe(s, shape));
    return shape;
}
void EncodeTo(const std::string& path, Bitmap picture, const TPictureMetadata& meta, TEncodeOptions options = {}) {
    TWarnings warnings;
    JxlCodec().Encode(std::move(picture), meta, options, warnings)->SaveToPath(path);
    EXPECT_EQ(WarningsText(warnings), "");
}
Bitmap Decoded(const std::string& path, PictureKind kind) {
    TFileStream s(path, FileMode::Read);
    return CodecFor(kind)->Decode(s, {}).Picture;
}

TEST(JxlCodec, ReadsFilesAsDjxlDoes) {
    TempFolder temp;
    const std::string alpha = PhotoWithAlpha(temp);
    struct {
        const char* name;
        std::string file;     // a file made by others, or
        std::string input;    // a picture for cjxl
        const char* options;  // with these options
    } const cases[] = {
        {"photo at distance 1", "", kPhoto, "-d 1"},
        {"photo at distance 4", "", kPhoto, "-d 4"},
        {"photo without loss", "", kPhoto, "-d 0"},
        {"photo with alpha", "", alpha, "-d 1"},
        {"JPEG recompressed", "", kPhotoJpeg, ""},
        {"splines", kTestData + "splines.jxl", "", ""},
        {"spline on the first frame", kTestData + "spline_on_first_frame.jxl", "", ""},
        {"PQ gradient", kTestData + "pq_gradient.jxl", "", ""},
        {"extended box sizes", kTestData + "boxes/square-extended-size-container.jxl", "", ""},
        {"animation", kTestData + "blending/cropped_traffic_light.jxl", "", ""},
        {"1x1 with EXIF and XMP", kTestData + "jpeg_reconstruction/1x1_exif_xmp.jxl", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jxl = c.file;
        if (jxl.empty()) {
            jxl = temp / "in.jxl";
            ASSERT_EQ(RunTool(std::string("cjxl ") + c.options + " " + Quoted(c.input) + " " + Quoted(jxl)), 0);
        }
        const RgbImage expected = DecodeWithTool("djxl", jxl, temp);
        ASSERT_FALSE(expected.Empty());
        TDecodedPicture got = DecodeFile(jxl);
        const Difference d = Compare(RgbOf(got.Picture), expected);
        EXPECT_LE(d.mean, 1.5);
        EXPECT_LE(d.max, 3);
        const TPictureShape shape = ProbeFile(jxl);
        EXPECT_EQ(shape.Width, got.Picture.Width());
        EXPECT_EQ(shape.Height, got.Picture.Height());
    }
}

TEST(JxlCodec, CountsTheFramesOfAnAnimation) {
    EXPECT_EQ(DecodeFile(kTestData + "blending/cropped_traffic_light.jxl").Frames, 4);
    EXPECT_EQ(DecodeFile(kTestData + "splines.jxl").Frames, 1);
}

TEST(JxlCodec, ReadsTheMetadataBoxes) {
    TDecodedPicture got = DecodeFile(kTestData + "jpeg_reconstruction/1x1_exif_xmp.jxl");
    EXPECT_TRUE(got.Warnings.empty());
    ASSERT_GE(got.Meta.Exif.size(), 8u);
    EXPECT_TRUE(Text(got.Meta.Exif).rfind("MM", 0) == 0 || Text(got.Meta.Exif).rfind("II", 0) == 0);
    EXPECT_NE(Text(got.Meta.Xmp).find("x:xmpmeta"), std::string::npos);
}

// From a JPEG's own bytes, the JPEG comes back from djxl bit for bit, metadata and all, and
// the file is smaller.
TEST(JxlCodec, RecompressesAJpegWithoutLoss) {
    TempFolder temp;
    const std::string withMeta = temp / "meta.jpg";
    ASSERT_EQ(RunTool("cp " + Quoted(kPhotoJpeg) + " " + Quoted(withMeta) +
                      " && exiftool -q -overwrite_original -Make=VorlixCam -XMP-dc:Creator=Vorlix " + Quoted(withMeta)),
              0);
    for (const std::string& jpeg : {kPhotoJpeg, withMeta}) {
        SCOPED_TRACE(jpeg);
        const std::vector<uint8_t> bytes = FileBytes(jpeg);
        TEncodeOptions options;
        options.SourceJpeg = &bytes;
        const std::string jxl = temp / "re.jxl";
        EncodeTo(jxl, Decoded(jpeg, PictureKind::Jpeg), {}, options);
        EXPECT_LT(FileBytes(jxl).size(), bytes.size());
        const std::string back = temp / "back.jpg";
        ASSERT_EQ(RunTool("djxl " + Quoted(jxl) + " " + Quoted(back)), 0);
        EXPECT_EQ(FileBytes(back), bytes);
        EXPECT_LE(Compare(RgbOf(DecodeFile(jxl).Picture), DecodeJpeg(jpeg)).mean, 1.5);
    }
    // A JPEG libjxl cannot carry as it stands (arithmetic coding) is written from its pixels.
    const std::vector<uint8_t> arithmetic = FileBytes(std::string(VORLIX_CORPUS_DIR) + "/ijg/testimgari.jpg");
    TEncodeOptions options;
    options.SourceJpeg = &arithmetic;
    options.Quality = 95;
    EncodeTo(temp / "ari.jxl", Decoded(std::string(VORLIX_CORPUS_DIR) + "/ijg/testimgari.jpg", PictureKind::Jpeg), {},
             options);
    EXPECT_LE(Compare(DecodeWithTool("djxl", temp / "ari.jxl", temp), DecodeJpeg(kPhotoJpeg)).mean, 3.0);
    // libjxl keeps the JPEG's EXIF in a Brotli-compressed box, which this exiftool does not
    // open: the codec's own reading shows it is there.
    EXPECT_NE(Text(DecodeFile(temp / "re.jxl").Meta.Exif).find("VorlixCam"), std::string::npos);
}

TEST(JxlCodec, WritesWhatDjxlReadsBack) {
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
        const std::string jxl = temp / "out.jxl";
        TEncodeOptions options;
        options.Quality = c.quality;
        options.Lossless = c.lossless;
        EncodeTo(jxl, Decoded(kPhoto, PictureKind::Png), {}, options);
        EXPECT_LE(Compare(DecodeWithTool("djxl", jxl, temp), photo).mean, c.meanError);
        const size_t size = FileBytes(jxl).size();
        EXPECT_GT(size, lastSize);
        lastSize = size;
    }
}

TEST(JxlCodec, CarriesExifXmpProfileAndOrientation) {
    TempFolder temp;
    const std::string jxl = temp / "meta.jxl";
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
    EncodeTo(jxl, Pattern(64, 48, PixelLayout::Bgr24), meta);
    auto tags = ExifTool(jxl, "-Make -Orientation -XMP-dc:Creator");
    EXPECT_EQ(tags["Make"], "VorlixCam");
    EXPECT_EQ(tags["Orientation"], "1");
    EXPECT_EQ(tags["Creator"], "Vorlix test");
    TDecodedPicture back = DecodeFile(jxl);
    EXPECT_TRUE(back.Warnings.empty());
    EXPECT_FALSE(back.Meta.Icc.empty());
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    EXPECT_EQ(back.Picture.Width(), 64);

    // Not yet turned: the codestream's orientation turns it, as djxl shows.
    meta.OrientationApplied = false;
    meta.Icc.clear();
    EncodeTo(jxl, Pattern(64, 48, PixelLayout::Bgr24), meta);
    back = DecodeFile(jxl);
    EXPECT_EQ(back.Picture.Width(), 48);
    EXPECT_EQ(back.Meta.Orientation, 1);
    EXPECT_TRUE(back.Meta.Icc.empty());  // sRGB needs no profile
    EXPECT_LE(Compare(RgbOf(back.Picture), DecodeWithTool("djxl", jxl, temp)).mean, 1.5);
    EXPECT_EQ(ProbeFile(jxl).Width, 48);
}

// Bits of a JPEG XL codestream header, lowest first.
struct TBitWriter {
    std::vector<uint8_t> bytes{0xFF, 0x0A};
    int bit = 0;
    void Put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit % 8 == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << (bit % 8));
        }
    }
};

TEST(JxlCodec, CutAndLyingFilesFail) {
    TempFolder temp;
    const std::string jxl = temp / "photo.jxl";
    ASSERT_EQ(RunTool("cjxl -d 2 " + Quoted(kPhoto) + " " + Quoted(jxl)), 0);
    const std::vector<uint8_t> whole = FileBytes(jxl);
    for (size_t keep : {size_t(0), size_t(2), size_t(10), whole.size() / 3, whole.size() - 5}) {
        SCOPED_TRACE(keep);
        EXPECT_THROW(DecodeBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep))), Exception);
    }
    // A header of 60000 x 60000 pixels and nothing behind it.
    TBitWriter header;
    header.Put(0, 1);  // not small
    header.Put(3, 2);  // height in 30 bits
    header.Put(60000 - 1, 30);
    header.Put(1, 3);  // width as high
    header.Put(1, 1);  // all metadata default
    header.Put(0, 16);
    TMemoryStream probe(header.bytes);
    TPictureShape shape;
    ASSERT_TRUE(JxlCodec().Probe(probe, shape));
    EXPECT_EQ(shape.Width, 60000);
    EXPECT_EQ(shape.Height, 60000);
    EXPECT_THROW(DecodeBytes(header.bytes), EOutOfResources);
    TDecodeOptions small;
    small.MaxPixels = 1000;
    EXPECT_THROW(DecodeBytes(whole, small), EOutOfResources);
}

TEST(JxlCodec, DistanceFollowsQuality) {
    EXPECT_FLOAT_EQ(JxlDistanceFor(100), 0.1f);
    EXPECT_FLOAT_EQ(JxlDistanceFor(90), 1.0f);
    EXPECT_NEAR(JxlDistanceFor(30), 6.4f, 1e-4);
    EXPECT_GT(JxlDistanceFor(29), JxlDistanceFor(30));
    EXPECT_LE(JxlDistanceFor(0), 25.0f);
    EXPECT_GT(JxlDistanceFor(0), JxlDistanceFor(10));
}

// Alpha is written, and read back as alpha where it is asked for, over white where not.
TEST(JxlCodec, KeepsAlpha) {
    TempFolder temp;
    for (bool lossless : {false, true}) {
        SCOPED_TRACE(lossless);
        const std::string path = temp / "alpha.jxl";
        TEncodeOptions options;
        options.Lossless = lossless;
        options.Quality = 90;
        EncodeTo(path, AlphaPattern(64, 40), {}, options);
        TMemoryStream s(FileBytes(path));
        TDecodeOptions keep;
        keep.KeepAlpha = true;
        const Bitmap back = JxlCodec().Decode(s, keep).Picture;
        EXPECT_EQ(back.Layout(), PixelLayout::Bgra32);
        EXPECT_LE(AlphaDifference(back, AlphaPattern(64, 40)), lossless ? 0 : 8);
        const Bitmap flat = DecodeFile(path).Picture;
        EXPECT_EQ(flat.Layout(), PixelLayout::Bgr24);
        const RGBColor clear = flat.PixelColor(0, 20);
        EXPECT_GE(std::min({clear.r, clear.g, clear.b}), 250);
    }
}

// A picture of more than 8 bits keeps them where the decode asks.
TEST(JxlCodec, KeepsDepth) {
    TempFolder temp;
    const std::string path = temp / "deep.jxl";
    ASSERT_EQ(
        RunTool(std::string("cjxl -d 0 " + std::string(VORLIX_CORPUS_DIR) + "/ijg/monkey16.png " + Quoted(path) + "")),
        0);
    const RgbImage expected = DecodeWithTool("djxl", path, temp);
    TMemoryStream s(FileBytes(path));
    TDecodeOptions keep;
    keep.KeepDepth = true;
    const Bitmap back = JxlCodec().Decode(s, keep).Picture;
    EXPECT_EQ(back.Layout(), PixelLayout::Rgb48);
    bool deep = false;
    EXPECT_LE(Compare(RgbOf16(back, &deep), expected).mean, 1.5);
    EXPECT_TRUE(deep);
    EXPECT_EQ(DecodeFile(path).Picture.Layout(), PixelLayout::Bgr24);

    // Written again without loss, every 16-bit sample comes back.
    const std::string again = temp / "again.jxl";
    TEncodeOptions lossless;
    lossless.Lossless = true;
    EncodeTo(again, back, {}, lossless);
    TMemoryStream t(FileBytes(again));
    const Bitmap same = JxlCodec().Decode(t, keep).Picture;
    ASSERT_EQ(same.Layout(), PixelLayout::Rgb48);
    std::vector<uint16_t> a(size_t(back.Width()) * 4), b(a.size());
    for (int y = 0; y < back.Height(); ++y) {
        back.ReadRowRgba64(y, a.data());
        same.ReadRowRgba64(y, b.data());
        ASSERT_EQ(a, b) << y;
    }
}

}  // namespace
}  // namespace vorlix
