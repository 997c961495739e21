// HEIC, AVIF and JPEG XL end to end through vorlix-cli: written as --to says and read back by
// each format's own decoder, kept as themselves, a JPEG recompressed into JPEG XL and rebuilt
// by djxl bit for bit, cut and lying files left as they were.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/app_fixture.h"
#include "fixtures/cli_fixture.h"
#include "fixtures/format_oracles.h"
#include "fixtures/photo_fixture.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"

namespace vorlix::testing {
namespace {

std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

RgbImage DecodedBy(const std::string& tool, const std::string& path) {
    TempFolder temp;
    return DecodeWithTool(tool, path, temp);
}
RgbImage HeifConvert(const std::string& path) { return DecodedBy("heif-convert -q 100", path); }
RgbImage Avifdec(const std::string& path) { return DecodedBy("avifdec", path); }
RgbImage Djxl(const std::string& path) { return DecodedBy("djxl", path); }

TEST(CliPhotoFormats, EachTargetIsReadBackByItsOwnDecoderWithItsExif) {
    TempFolder dir;
    std::filesystem::copy_file(kPhotoJpeg, dir / "photo.jpg");
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -Artist=Someone " + Quoted(dir / "photo.jpg")), 0);
    const RgbImage source = DecodeJpeg(dir / "photo.jpg");
    struct {
        const char* to;
        const char* written;
        RgbImage (*decode)(const std::string&);
        double mean;
    } const cases[] = {{"heic", "photo.heic", HeifConvert, 4}, {"avif", "photo.avif", Avifdec, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const CliRun r = RunCliArgs({"--to", c.to, "photo.jpg"}, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LE(Compare(c.decode(dir / c.written), source).mean, c.mean);
        EXPECT_EQ(ExifTool(dir / c.written, "-Artist")["Artist"], "Someone");
    }
    EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"photo.avif", "photo.heic", "photo.jpg"}));
}

// From a JPEG the JPEG XL file is the JPEG recompressed: djxl gives the very file back. A
// quality or a resize asks for new pixels instead.
TEST(CliPhotoFormats, JpegBecomesJpegXlWithoutLossUnlessNewPixelsAreAskedFor) {
    TempFolder dir;
    std::filesystem::copy_file(kPhotoJpeg, dir / "photo.jpg");
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -Orientation#=6 -Artist=Someone " + Quoted(dir / "photo.jpg")),
              0);
    const std::string jpeg = ReadFile(dir / "photo.jpg");
    CliRun r = RunCliArgs({"--to", "jxl", "photo.jpg"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(RunTool("jxlinfo " + Quoted(dir / "photo.jxl") + " | grep -q 'reconstruction data'"), 0);
    ASSERT_EQ(RunTool("djxl " + Quoted(dir / "photo.jxl") + " " + Quoted(dir / "back.jpg")), 0);
    EXPECT_EQ(ReadFile(dir / "back.jpg"), jpeg);
    EXPECT_LT(ReadFile(dir / "photo.jxl").size(), jpeg.size());
    // It shows upright, as the JPEG does.
    const RgbImage upright = Djxl(dir / "photo.jxl");
    EXPECT_EQ(upright.width, 149);

    r = RunCliArgs({"--to", "jxl", "--quality", "90", "--existing", "overwrite", "photo.jpg"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(RunTool("jxlinfo " + Quoted(dir / "photo.jxl") + " | grep -q 'reconstruction data'"), 0);
    EXPECT_LE(Compare(Djxl(dir / "photo.jxl"), upright).mean, 3.0);

    r = RunCliArgs({"--to", "jxl", "--zoom", "50", "--existing", "overwrite", "photo.jpg"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Djxl(dir / "photo.jxl").width, 74);
}

// Under keep each kind is written again as itself; a phone photo (turned by its irot box,
// with its EXIF) resized stays a HEIC file, upright, with its EXIF.
TEST(CliPhotoFormats, KeepWritesEachKindAsItselfAndAPhonePhotoStaysHeic) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "in");
    const std::string photo = dir / "photo.png";
    ASSERT_EQ(RunTool("/usr/bin/convert " + Quoted(kPhotoJpeg) + " " + Quoted(photo)), 0);
    ASSERT_EQ(RunTool("heif-enc -q 80 -o " + Quoted(dir / "in/a.heic") + " " + Quoted(photo)), 0);
    ASSERT_EQ(RunTool("avifenc -s 9 " + Quoted(photo) + " " + Quoted(dir / "in/b.avif")), 0);
    ASSERT_EQ(RunTool("cjxl -d 1 " + Quoted(photo) + " " + Quoted(dir / "in/c.jxl")), 0);
    // The phone's way: the sensor's pixels as stored, irot to show them upright, EXIF beside.
    std::filesystem::copy_file(kPhotoJpeg, dir / "phone.jpg");
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -Orientation#=6 -Make=Phone " + Quoted(dir / "phone.jpg")), 0);
    ASSERT_EQ(RunCliArgs({"--to", "heic", "--no-auto-orient", "phone.jpg"}, dir.Path()).status, 0);
    std::filesystem::rename(dir / "phone.heic", dir / "in/IMG_0001.HEIC");
    const RgbImage phoneUpright = HeifConvert(dir / "in/IMG_0001.HEIC");
    ASSERT_EQ(phoneUpright.width, 149);

    const CliRun r = RunCliArgs({"--zoom", "50", "--output-dir", "out", "in"}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(NamesIn(dir / "out"), (std::vector<std::string>{"IMG_0001.HEIC", "a.heic", "b.avif", "c.jxl"}));
    const RgbImage a = HeifConvert(dir / "out/a.heic"), b = Avifdec(dir / "out/b.avif"), c = Djxl(dir / "out/c.jxl");
    for (const RgbImage* half : {&a, &b, &c}) {
        EXPECT_EQ(half->width, 114);
        EXPECT_EQ(half->height, 74);
    }
    const RgbImage phone = HeifConvert(dir / "out/IMG_0001.HEIC");
    EXPECT_EQ(phone.width, 74);
    EXPECT_EQ(phone.height, 114);
    EXPECT_EQ(ExifTool(dir / "out/IMG_0001.HEIC", "-Make")["Make"], "Phone");
}

TEST(CliPhotoFormats, CutAndLyingFilesFailAndStayUntouched) {
    TempFolder dir;
    const std::string photo = dir / "photo.png";
    ASSERT_EQ(RunTool("/usr/bin/convert " + Quoted(kPhotoJpeg) + " " + Quoted(photo)), 0);
    ASSERT_EQ(RunTool("heif-enc -q 60 -o " + Quoted(dir / "whole.heic") + " " + Quoted(photo)), 0);
    ASSERT_EQ(RunTool("avifenc -s 9 " + Quoted(photo) + " " + Quoted(dir / "whole.avif")), 0);
    ASSERT_EQ(RunTool("cjxl -d 2 " + Quoted(photo) + " " + Quoted(dir / "whole.jxl")), 0);
    std::vector<std::string> names;
    for (const char* kind : {"heic", "avif", "jxl"}) {
        const std::string bytes = ReadFile(dir / (std::string("whole.") + kind));
        WriteFile(dir / (std::string("cut.") + kind), bytes.substr(0, bytes.size() * 2 / 3));
        names.push_back(std::string("cut.") + kind);
        // Every size box claims 60000 x 60000 pixels.
        const std::string lying = Text(WithLyingIspe(Bytes(bytes), 60000));
        if (lying != bytes) {
            WriteFile(dir / (std::string("huge.") + kind), lying);
            names.push_back(std::string("huge.") + kind);
        }
    }
    std::vector<std::string> before;
    for (const std::string& n : names) before.push_back(ReadFile(dir / n));
    const CliRun r = RunCliArgs(names, dir.Path());
    EXPECT_EQ(r.status, 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_NE(r.err.find("失败:" + names[i]), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / names[i]), before[i]) << names[i];
    }
    EXPECT_NE(r.err.find("60000 x 60000"), std::string::npos) << r.err;
    EXPECT_EQ(FileNames(dir).size(), 3 + 1 + names.size());
}

}  // namespace
}  // namespace vorlix::testing
