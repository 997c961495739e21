// The JPEG XL codec against libjxl's own programs: cjxl makes files from a real photograph,
// libjxl's test files are files made by others, djxl decodes them for comparison, reads
// back what the codec writes and rebuilds the JPEG files it recompressed.
#include "codecs/jxl/jxl_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/registry.h"
#include "fixtures/codec_checks.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

const std::string kTestData = "/usr/share/libjxl-testdata/jxl/";
const CodecUnderTest kJxl(JxlCodec());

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
        ExpectReadAsDecoderDoes(kJxl, jxl, "djxl", temp);
    }
}

TEST(JxlCodec, CountsTheFramesOfAnAnimation) {
    EXPECT_EQ(kJxl.DecodeFile(kTestData + "blending/cropped_traffic_light.jxl").Frames, 4);
    EXPECT_EQ(kJxl.DecodeFile(kTestData + "splines.jxl").Frames, 1);
}

TEST(JxlCodec, ReadsTheMetadataBoxes) {
    TDecodedPicture got = kJxl.DecodeFile(kTestData + "jpeg_reconstruction/1x1_exif_xmp.jxl");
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
        kJxl.EncodeTo(jxl, Decoded(jpeg, PictureKind::Jpeg), {}, options);
        EXPECT_LT(FileBytes(jxl).size(), bytes.size());
        const std::string back = temp / "back.jpg";
        ASSERT_EQ(RunTool("djxl " + Quoted(jxl) + " " + Quoted(back)), 0);
        EXPECT_EQ(FileBytes(back), bytes);
        EXPECT_LE(Compare(RgbOf(kJxl.DecodeFile(jxl).Picture), DecodeJpeg(jpeg)).mean, 1.5);
    }
    // A JPEG libjxl cannot carry as it stands (arithmetic coding) is written from its pixels.
    const std::vector<uint8_t> arithmetic = FileBytes(std::string(VORLIX_CORPUS_DIR) + "/ijg/testimgari.jpg");
    TEncodeOptions options;
    options.SourceJpeg = &arithmetic;
    options.Quality = 95;
    kJxl.EncodeTo(temp / "ari.jxl", Decoded(std::string(VORLIX_CORPUS_DIR) + "/ijg/testimgari.jpg", PictureKind::Jpeg),
                  {}, options);
    EXPECT_LE(Compare(DecodeWithTool("djxl", temp / "ari.jxl", temp), DecodeJpeg(kPhotoJpeg)).mean, 3.0);
    // libjxl keeps the JPEG's EXIF in a Brotli-compressed box, which this exiftool does not
    // open: the codec's own reading shows it is there.
    EXPECT_NE(Text(kJxl.DecodeFile(temp / "re.jxl").Meta.Exif).find("VorlixCam"), std::string::npos);
}

TEST(JxlCodec, WritesWhatDjxlReadsBack) {
    TempFolder temp;
    ExpectQualitiesReadBack(kJxl, Decoded(kPhoto, PictureKind::Png), temp / "out.jxl", "djxl", temp);
}

TEST(JxlCodec, CarriesExifXmpProfileAndOrientation) {
    TempFolder temp;
    const std::string jxl = temp / "meta.jxl";
    TPictureMetadata meta = CameraMetadata(temp);
    kJxl.EncodeTo(jxl, Pattern(64, 48, PixelLayout::Bgr24), meta);
    ExpectExifToolReadsCameraMetadata(jxl);
    TDecodedPicture back = kJxl.DecodeFile(jxl);
    EXPECT_TRUE(back.Warnings.empty());
    EXPECT_FALSE(back.Meta.Icc.empty());
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    EXPECT_EQ(back.Picture.Width(), 64);

    // Not yet turned: the codestream's orientation turns it, as djxl shows.
    meta.OrientationApplied = false;
    meta.Icc.clear();
    kJxl.EncodeTo(jxl, Pattern(64, 48, PixelLayout::Bgr24), meta);
    back = kJxl.DecodeFile(jxl);
    EXPECT_EQ(back.Picture.Width(), 48);
    EXPECT_EQ(back.Meta.Orientation, 1);
    EXPECT_TRUE(back.Meta.Icc.empty());  // sRGB needs no profile
    EXPECT_LE(Compare(RgbOf(back.Picture), DecodeWithTool("djxl", jxl, temp)).mean, 1.5);
    EXPECT_EQ(kJxl.ProbeFile(jxl).Width, 48);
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
    ExpectCutFilesFail(kJxl, whole, {0, 2, 10, whole.size() / 3, whole.size() - 5});
    // A header of 60000 x 60000 pixels and nothing behind it.
    TBitWriter header;
    header.Put(0, 1);  // not small
    header.Put(3, 2);  // height in 30 bits
    header.Put(60000 - 1, 30);
    header.Put(1, 3);  // width as high
    header.Put(1, 1);  // all metadata default
    header.Put(0, 16);
    ExpectRefusedByThePixelLimit(kJxl, header.bytes, 60000, whole);
}

TEST(JxlCodec, DistanceFollowsQuality) {
    EXPECT_FLOAT_EQ(JxlDistanceFor(100), 0.1f);
    EXPECT_FLOAT_EQ(JxlDistanceFor(90), 1.0f);
    EXPECT_NEAR(JxlDistanceFor(30), 6.4f, 1e-4);
    EXPECT_GT(JxlDistanceFor(29), JxlDistanceFor(30));
    EXPECT_LE(JxlDistanceFor(0), 25.0f);
    EXPECT_GT(JxlDistanceFor(0), JxlDistanceFor(10));
}

TEST(JxlCodec, KeepsAlpha) {
    TempFolder temp;
    ExpectAlphaKept(kJxl, temp / "alpha.jxl");
}

// A picture of more than 8 bits keeps them where the decode asks.
TEST(JxlCodec, KeepsDepth) {
    TempFolder temp;
    const std::string path = temp / "deep.jxl";
    ASSERT_EQ(RunTool("cjxl -d 0 " + Quoted(kPhoto16) + " " + Quoted(path)), 0);
    const Bitmap back = ExpectDepthKept(kJxl, path, "djxl", temp);

    // Written again without loss, every 16-bit sample comes back.
    const std::string again = temp / "again.jxl";
    TEncodeOptions lossless;
    lossless.Lossless = true;
    kJxl.EncodeTo(again, back, {}, lossless);
    TDecodeOptions keep;
    keep.KeepDepth = true;
    const Bitmap same = kJxl.DecodeFile(again, keep).Picture;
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
