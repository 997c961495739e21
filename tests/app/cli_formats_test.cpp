// The kinds read and written through libraries, end to end through vorlix-cli: gathered
// from folders by their extensions, written as --to says or as themselves under keep, read
// back by their own tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fixtures/app_fixture.h"
#include "fixtures/cli_fixture.h"
#include "fixtures/format_oracles.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"

namespace vorlix::testing {
namespace {

RgbImage Dwebp(const std::string& path) { return ReadPpmFrom("dwebp " + Quoted(path) + " -ppm -o - 2>/dev/null"); }
RgbImage Tiff(const std::string& path) {
    return ReadPpmFrom("/usr/bin/convert " + Quoted(path + "[0]") + " -depth 8 ppm:- 2>/dev/null");
}

// Every target from a JPEG photograph, read back by the target's own decoder.
TEST(CliFormats, EachTargetIsReadBackByItsOwnDecoder) {
    TempFolder dir;
    std::filesystem::copy_file(kPhotoJpeg, dir / "photo.jpg");
    const RgbImage source = DecodeJpeg(dir / "photo.jpg");
    struct Case {
        const char* to;
        const char* written;
        RgbImage (*decode)(const std::string&);
        double mean;
    } cases[] = {{"webp", "photo.webp", Dwebp, 6}, {"tiff", "photo.tiff", Tiff, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const CliRun r = RunCliArgs({"--to", c.to, "photo.jpg"}, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LE(Compare(c.decode(dir / c.written), source).mean, c.mean);
    }
    // Without loss, a WebP holds the decoded pixels exactly, as the TIFF file does.
    ASSERT_EQ(RunCliArgs({"--to", "webp", "--lossless", "--existing", "overwrite", "photo.jpg"}, dir.Path()).status, 0);
    EXPECT_EQ(Compare(Dwebp(dir / "photo.webp"), Tiff(dir / "photo.tiff")).max, 0);
    EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"photo.jpg", "photo.tiff", "photo.webp"}));
}

std::vector<std::string> FileNamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gathered from a folder by their extensions; under keep each is written again as itself,
// and a picture whose bytes are another kind says so.
TEST(CliFormats, FoldersGiveTheNewKindsAndKeepWritesThemAsThemselves) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "in");
    ASSERT_EQ(RunTool("cwebp -q 80 " + Quoted(kPhotoPpm) + " -o " + Quoted(dir / "in/a.webp")), 0);
    ASSERT_EQ(RunTool("ppm2tiff " + Quoted(kPhotoPpm) + " " + Quoted(dir / "in/b.tif")), 0);
    ASSERT_EQ(RunTool("cp " + Quoted(dir / "in/b.tif") + " " + Quoted(dir / "in/c.TIFF")), 0);
    ASSERT_EQ(RunTool("cwebp -q 80 " + Quoted(kPhotoPpm) + " -o " + Quoted(dir / "in/named.jpg")), 0);
    ASSERT_EQ(RunTool("/usr/bin/convert " + Quoted(kPhotoPpm) + " -rotate 180 " + Quoted(dir / "turned.png")), 0);
    ASSERT_EQ(RunTool("img2webp -lossy " + Quoted(kPhotoPpm) + " " + Quoted(dir / "turned.png") + " -o " +
                      Quoted(dir / "in/d.webp")),
              0);
    ASSERT_EQ(
        RunTool("tiffcp " + Quoted(dir / "in/b.tif") + " " + Quoted(dir / "in/b.tif") + " " + Quoted(dir / "in/e.tif")),
        0);
    WriteFile(dir / "in/notes.txt", "not a picture");
    const CliRun r = RunCliArgs({"--output-dir", "out", "in"}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("named.jpg (a WebP picture named .jpg)"), std::string::npos) << r.err;
    EXPECT_EQ(FileNamesIn(dir / "out"),
              (std::vector<std::string>{"a.webp", "b.tif", "c.TIFF", "d.webp", "e.tif", "named.jpg"}));
    // An animation and a file of pages are carried over as they are, as an animated GIF is:
    // written as their own kind they would keep only their first picture.
    EXPECT_EQ(ReadFile(dir / "out/d.webp"), ReadFile(dir / "in/d.webp"));
    EXPECT_EQ(ReadFile(dir / "out/e.tif"), ReadFile(dir / "in/e.tif"));
    const std::string before = ReadFile(dir / "in/e.tif");
    EXPECT_EQ(RunCliArgs({"--zoom", "50", "in/e.tif", "in/d.webp"}, dir.Path()).status, 0);
    EXPECT_EQ(ReadFile(dir / "in/e.tif"), before);
    // Into another kind, the first picture goes, and the status line says so.
    const CliRun png = RunCliArgs({"--to", "png", "in/d.webp", "in/e.tif"}, dir.Path());
    EXPECT_NE(png.err.find("d.webp (the first of its 2 frames)"), std::string::npos) << png.err;
    EXPECT_NE(png.err.find("e.tif (the first of its 2 pages)"), std::string::npos) << png.err;
    EXPECT_EQ(ToolOutput("webpinfo -quiet " + Quoted(dir / "out/a.webp") + " && echo ok"), "ok\n");
    EXPECT_NE(ToolOutput("tiffinfo " + Quoted(dir / "out/b.tif") + " 2>&1").find("AdobeDeflate"), std::string::npos);
    EXPECT_EQ(Compare(Tiff(dir / "out/c.TIFF"), Tiff(dir / "in/c.TIFF")).max, 0);
    EXPECT_EQ(Compare(DecodeJpeg(dir / "out/named.jpg"), Dwebp(dir / "in/named.jpg")).mean < 6, true);
}

// A cut file fails and stays as it was; a header that lies about its size is refused.
TEST(CliFormats, CutAndLyingFilesFailAndStayUntouched) {
    TempFolder dir;
    ASSERT_EQ(RunTool("cwebp -q 80 " + Quoted(kPhotoPpm) + " -o " + Quoted(dir / "whole.webp")), 0);
    ASSERT_EQ(RunTool("ppm2tiff -c zip " + Quoted(kPhotoPpm) + " " + Quoted(dir / "whole.tif")), 0);
    for (const char* name : {"whole.webp", "whole.tif"}) {
        const std::string bytes = ReadFile(dir / name);
        WriteFile(dir / (std::string("cut-") + name), bytes.substr(0, bytes.size() * 2 / 3));
    }
    // 40 bytes of a lossless WebP whose header claims 16384 x 16384 pixels.
    const char header[] = {'R', 'I', 'F', 'F', 32, 0, 0, 0,    'W',    'E',    'B',    'P', 'V',
                           'P', '8', 'L', 20,  0,  0, 0, 0x2F, '\xff', '\xff', '\xff', 0x0F};
    std::string huge(header, sizeof header);
    huge.resize(40, '\0');
    WriteFile(dir / "huge.webp", huge);
    const std::string before[] = {ReadFile(dir / "cut-whole.webp"), ReadFile(dir / "cut-whole.tif"),
                                  ReadFile(dir / "huge.webp")};
    const CliRun r = RunCliArgs({"cut-whole.webp", "cut-whole.tif", "huge.webp"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("失败:cut-whole.webp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("失败:cut-whole.tif"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("失败:huge.webp"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "cut-whole.webp"), before[0]);
    EXPECT_EQ(ReadFile(dir / "cut-whole.tif"), before[1]);
    EXPECT_EQ(ReadFile(dir / "huge.webp"), before[2]);
    EXPECT_EQ(FileNames(dir).size(), 5u);
}

// A photograph's EXIF goes into the new kinds: exiftool reads it back.
TEST(CliFormats, ExifReachesAWebPFile) {
    TempFolder dir;
    std::filesystem::copy_file(kPhotoJpeg, dir / "photo.jpg");
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -Orientation#=6 -Artist=Someone " + Quoted(dir / "photo.jpg")),
              0);
    ASSERT_EQ(RunCliArgs({"--to", "webp", "--no-auto-orient", "photo.jpg"}, dir.Path()).status, 0);
    EXPECT_EQ(ToolOutput("exiftool -s3 -n -Orientation -Artist " + Quoted(dir / "photo.webp")), "6\nSomeone\n");
    ASSERT_EQ(RunCliArgs({"--to", "webp", "--existing", "overwrite", "photo.jpg"}, dir.Path()).status, 0);
    EXPECT_EQ(ToolOutput("exiftool -s3 -n -Orientation -Artist " + Quoted(dir / "photo.webp")), "1\nSomeone\n");
}

// An animated GIF becomes an animated WebP: every frame as a viewer composites it (the
// corpus's own renderings of each frame), its delay and the loop count.
TEST(CliFormats, AnAnimatedGifBecomesAnAnimatedWebP) {
    TempFolder dir;
    const char* names[] = {"animated_loop",
                           "animated_noloop",
                           "animated_loop_variable_delay",
                           "animated_transparent_frame_restorebackground_loop",
                           "animated_transparent_frame_restoreprev_loop",
                           "animated_transparent_firstframerestoreprev_loop",
                           "animated_transparent_loop_frames_out_of_bounds"};
    for (const char* name : names) Put(dir, std::string("gif-suite/") + name + ".gif", std::string(name) + ".gif");
    const CliRun r = RunCliArgs({"--to", "webp", "--lossless", "."}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string compare =
        "import sys\n"
        "from PIL import Image\n"
        "w = Image.open(sys.argv[1]); bad = 0\n"
        "for i in range(w.n_frames):\n"
        "  w.seek(i); got = w.convert('RGBA'); want = Image.open('%s-%d.png' % (sys.argv[2], i)).convert('RGBA')\n"
        "  bad += sum(1 for a, b in zip(got.getdata(), want.getdata()) if a[3] != b[3] or (b[3] and a[:3] != b[:3]))\n"
        "g = Image.open(sys.argv[3]); delays = []\n"
        "for i in range(g.n_frames):\n"
        "  g.seek(i); delays.append(str(g.info['duration']))\n"
        "print(w.n_frames, bad, ' '.join(delays))\n";
    WriteFile(dir / "compare.py", compare);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string webp = dir / (std::string(name) + ".webp");
        const std::string info = ToolOutput("webpmux -info " + Quoted(webp));
        // Frames, delays and loops as webpmux reads them.
        std::string delays;
        int frames = 0;
        for (size_t at = info.find("\n  1:"); at != std::string::npos; at = info.find('\n', at + 1)) {
            std::istringstream row(info.substr(at + 1, info.find('\n', at + 1) - at - 1));
            std::string no, w, h, a, x, y, duration;
            if (!(row >> no >> w >> h >> a >> x >> y >> duration) || no.back() != ':') break;
            delays += (frames++ ? " " : "") + duration;
        }
        const std::string oracle = ToolOutput("/usr/bin/python3 " + Quoted(dir / "compare.py") + " " + Quoted(webp) +
                                              " " + Quoted(Corpus(std::string("gif-suite/frames/") + name)) + " " +
                                              Quoted(dir / (std::string(name) + ".gif")));
        EXPECT_EQ(oracle, std::to_string(frames) + " 0 " + delays + "\n") << info;
        const bool loops = std::string(name).find("noloop") == std::string::npos;
        EXPECT_NE(info.find(loops ? "Loop Count : 0" : "Loop Count : 1"), std::string::npos) << info;
    }
}

// A photograph's EXIF goes into a TIFF file's own directories, and comes out of them again
// into a JPEG file: exiftool reads the camera's words, the Exif and the GPS tags each time.
TEST(CliFormats, ExifGoesIntoATiffFileAndOutOfIt) {
    TempFolder dir;
    std::filesystem::copy_file(kPhotoJpeg, dir / "photo.jpg");
    ASSERT_EQ(RunTool("exiftool -q -overwrite_original -Make=Maker -Model=M1 -Artist=Someone -Orientation#=6 "
                      "-DateTimeOriginal='2020:01:02 03:04:05' -ExposureTime=1/125 -GPSLatitude=48.5 "
                      "-GPSLatitudeRef=N " +
                      Quoted(dir / "photo.jpg")),
              0);
    const std::string tags =
        "exiftool -s3 -n -Make -Model -Artist -Orientation -DateTimeOriginal -ExposureTime "
        "-GPSLatitude ";
    ASSERT_EQ(RunCliArgs({"--to", "tiff", "--no-auto-orient", "photo.jpg"}, dir.Path()).status, 0);
    const std::string expected = "Maker\nM1\nSomeone\n6\n2020:01:02 03:04:05\n0.008\n48.5\n";
    EXPECT_EQ(ToolOutput(tags + Quoted(dir / "photo.tiff")), expected);
    EXPECT_EQ(ToolOutput("tiffinfo " + Quoted(dir / "photo.tiff") + " 2>&1 | grep -c 'Compression Scheme'"), "1\n");
    ASSERT_EQ(RunCliArgs({"--to", "jpg", "--no-auto-orient", "--output-dir", "back", "photo.tiff"}, dir.Path()).status,
              0);
    EXPECT_EQ(ToolOutput(tags + Quoted(dir / "back/photo.jpg")), expected);
}

TEST(CliFormats, VersionNamesEachLibrary) {
    TempFolder dir;
    const CliRun r = RunCliArgs({"--version"}, dir.Path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("libwebp 1."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libtiff 4."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libheif 1."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libavif 0."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("libjxl 0."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vorlix::testing
