// TJPEGImage against libjpeg-turbo's own cjpeg and djpeg, which drive the same library.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_image.h"
#include "pixels/bitmap.h"
#include "pixels/resize.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// The trailing slash lets file names be appended directly, as in kIjg + "testorig.jpg".
const std::string kIjg = std::string(VORLIX_CORPUS_DIR) + "/ijg/";

// Owns one fresh directory and deletes it with its contents when the test's scope ends, also after
// a failed ASSERT. Two copies would both remove the same directory, so keep it a local that is not
// copied.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vorlix-jpeg-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the string's writable buffer, and the
        // path is valid only once it has succeeded.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        path = tmpl;
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::vector<uint8_t> Slurp(const std::string& path) { return ReadWholeFile(path); }

// The stream closes on return, so the bytes have reached the file before a tool is started on it.
void Spit(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// djpeg exits with 2 after warnings, as on a damaged file it still decodes.
void RunTool(const std::string& command, bool warningsExpected = false) {
    // The result of std::system is a wait status, not an exit code, so it has to be taken apart
    // with the W macros. An ASSERT here returns from this helper only; the calling test carries
    // on.
    int status = std::system((command + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    // With warnings expected, exit code 0 fails too: a damaged file that djpeg reads without
    // complaint would not test what the caller means to test.
    ASSERT_EQ(WEXITSTATUS(status), warningsExpected ? 2 : 0) << command;
}

// Pixels as plain interleaved samples: 1 (gray) or 3 (red, green, blue) per pixel.
struct Raster {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> samples;
    // Compares the size, the channel count and each sample, so two equal rasters are identical bit
    // for bit.
    bool operator==(const Raster&) const = default;
};

// Parses the text header from the first 64 bytes at most and takes the rest of the file as
// samples. It expects 8-bit samples and a header without comment lines.
Raster ReadPnm(const std::string& path) {
    std::vector<uint8_t> bytes = Slurp(path);
    std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int maxval = 0;
    Raster r;
    in >> magic >> r.width >> r.height >> maxval;
    // Anything but P5 counts as three channels; the sample count below exposes a wrong guess.
    r.channels = magic == "P5" ? 1 : 3;
    // The stream stops right after maxval, and exactly one whitespace byte separates it from the
    // samples. For "P6\n75 53\n255\n" tellg gives 12, so the samples start at 13. Skipping all
    // whitespace instead would swallow samples that happen to look like blanks.
    size_t start = size_t(in.tellg()) + 1;
    r.samples.assign(bytes.begin() + long(start), bytes.end());
    EXPECT_EQ(r.samples.size(), size_t(r.width) * r.height * r.channels) << path;
    return r;
}

// Reads through PixelColor, so bitmaps of different layouts become comparable. With one channel
// only red is taken, which loses nothing where red, green and blue are equal, as on a gray ramp.
Raster FromBitmap(const Bitmap& b, int channels) {
    Raster r{b.Width(), b.Height(), channels, {}};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            RGBColor c = b.PixelColor(x, y);
            if (channels == 1) {
                r.samples.push_back(c.r);
            } else {
                r.samples.insert(r.samples.end(), {c.r, c.g, c.b});
            }
        }
    return r;
}

void WritePpm(const std::string& path, const Bitmap& b) {
    Raster r = FromBitmap(b, 3);
    std::string head = "P6\n" + std::to_string(r.width) + " " + std::to_string(r.height) + "\n255\n";
    std::vector<uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), r.samples.begin(), r.samples.end());
    Spit(path, bytes);
}

// Gradients, hard edges and some noise, so every coding step has work to do.
Bitmap MakePicture(int w, int h) {
    Bitmap b;
    // The layout must be set before the rows are filled, because the loop writes three bytes a
    // pixel in blue, green, red order.
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    // A fixed seed makes the picture depend on its size alone, so tests can call this twice and
    // get the same pixels.
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps around by definition, so the sequence is the same on every
            // platform.
            seed = seed * 1103515245u + 12345u;
            // Five bits less 16 give noise from -16 to 15.
            int noise = int((seed >> 16) & 31) - 16;
            // Cells of 8 by 5 pixels, a third of them bright. The height of 5 puts edges inside
            // the 8x8 blocks of the DCT as well as on their borders.
            bool block = ((x / 8) + (y / 5)) % 3 == 0;
            // The max keeps a picture one pixel wide from dividing by zero, and the clamp catches
            // noise at the ends: x = 0 with noise -16 gives 0 instead of wrapping to 240.
            row[3 * x] = uint8_t(std::clamp(x * 255 / std::max(w - 1, 1) + noise, 0, 255));      // blue
            row[3 * x + 1] = uint8_t(std::clamp(y * 255 / std::max(h - 1, 1) - noise, 0, 255));  // green
            row[3 * x + 2] = uint8_t(block ? 230 : 20 + ((x * y) & 63));                         // red
        }
    }
    return b;
}

// Encode is not called here: SaveToStream has to produce the bytes from the picture and the
// settings made after it was handed over.
std::vector<uint8_t> EncodeBitmap(const Bitmap& picture, int quality, bool gray = false, bool progressive = false) {
    TJPEGImage jpeg;
    Bitmap copy(picture);
    jpeg.CopyPictureFrom(copy);
    jpeg.SetEncodeQuality(uint8_t(quality));
    jpeg.SetGrayOutput(gray);
    jpeg.SetProgressiveWrite(progressive);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    return out.Bytes();
}

// The stream is gone when this returns, so a later decode has to work from what the image itself
// holds.
TJPEGImage LoadBytes(const std::vector<uint8_t>& bytes) {
    TJPEGImage jpeg;
    TMemoryStream in(bytes);
    jpeg.LoadFromStream(in);
    return jpeg;
}

// ---------------------------------------------------------------- encoding

struct EncodeCase {
    // Becomes the suffix of the test's name, so it must be unique in its suite and hold only
    // letters, digits and underscores.
    const char* name;
    int width, height, quality;
    // Has to ask cjpeg for the same quality, gray and progressive settings as the fields do;
    // nothing derives one from the other.
    const char* cjpegFlags;
    bool gray = false, progressive = false;
    PixelLayout layout = PixelLayout::Bgr24;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the struct's
// raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class JpegEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(JpegEncode, WritesTheBytesCjpegWrites) {
    const EncodeCase& t = GetParam();
    TempDir dir;
    Bitmap picture = MakePicture(t.width, t.height);
    // Converted before the PPM is written, so cjpeg gets the colours that survive the layout, such
    // as the reduced ones of Indexed8, and both encoders start from the same pixels.
    if (t.layout != PixelLayout::Bgr24) picture.SetPixelLayout(t.layout);
    WritePpm(dir / "in.ppm", picture);
    // The float DCT and the optimized Huffman tables both change the output, so the reference
    // needs these flags for a byte comparison to hold.
    RunTool("cjpeg -baseline -optimize -dct float " + std::string(t.cjpegFlags) + " -outfile " + (dir / "ref.jpg") +
            " " + (dir / "in.ppm"));
    EXPECT_EQ(EncodeBitmap(picture, t.quality, t.gray, t.progressive), Slurp(dir / "ref.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegEncode,
    testing::Values(
        EncodeCase{"Quality0ActsAs1", 37, 23, 0, "-quality 1"}, EncodeCase{"Quality1", 37, 23, 1, "-quality 1"},
        EncodeCase{"Quality50", 37, 23, 50, "-quality 50"}, EncodeCase{"Quality70", 64, 48, 70, "-quality 70"},
        EncodeCase{"Quality100", 37, 23, 100, "-quality 100"}, EncodeCase{"OnePixelWide", 1, 19, 90, "-quality 90"},
        EncodeCase{"OnePixelHigh", 19, 1, 90, "-quality 90"}, EncodeCase{"OnePixel", 1, 1, 75, "-quality 75"},
        EncodeCase{"Gray", 37, 23, 80, "-quality 80 -grayscale", true},
        EncodeCase{"Progressive", 40, 33, 85, "-quality 85 -progressive", false, true},
        EncodeCase{"DeviceFormat", 37, 23, 70, "-quality 70", false, false, PixelLayout::DeviceFormat},
        EncodeCase{"Indexed8", 37, 23, 70, "-quality 70", false, false, PixelLayout::Indexed8},
        EncodeCase{"Rgb16", 37, 23, 70, "-quality 70", false, false, PixelLayout::Rgb16}),
    [](const testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

TEST(JpegEncode, Quality100HasQuantisationTablesOfOnes) {
    std::vector<uint8_t> bytes = EncodeBitmap(MakePicture(16, 16), 100);
    int tables = 0;
    // Looks for FF DB byte by byte. Inside the compressed scan an FF is followed by a stuffed 00
    // or a restart marker, so the pair cannot turn up there by chance.
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || bytes[i + 1] != 0xDB) continue;
        // The big-endian length counts its own two bytes but not the marker. A segment with one
        // table has 2 + 1 + 64 = 67, one with two tables 2 + 2 * 65 = 132.
        size_t length = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        // Each table is a byte for precision and number, then 64 one-byte entries, hence the step
        // of 65 and k starting at 1. With length 67, p runs from i + 4 to below i + 69: one table.
        for (size_t p = i + 4; p < i + 2 + length; p += 65, ++tables)
            for (size_t k = 1; k <= 64; ++k) ASSERT_EQ(bytes[p + k], 1);
        i += length;
    }
    // One table for luminance and one for chroma. The count also keeps the test from passing when
    // the scan finds no table at all.
    EXPECT_EQ(tables, 2);
}

TEST(JpegEncode, StoresSizeAndGrayFlagAndReloads) {
    std::vector<uint8_t> bytes = EncodeBitmap(MakePicture(21, 13), 60, true);
    TJPEGImage jpeg = LoadBytes(bytes);
    EXPECT_EQ(jpeg.Width(), 21);
    EXPECT_EQ(jpeg.Height(), 13);
    EXPECT_TRUE(jpeg.Data().Gray);
    EXPECT_FALSE(jpeg.Progressive());
    EXPECT_TRUE(LoadBytes(EncodeBitmap(MakePicture(21, 13), 60, false, true)).Progressive());
}

// A gray file decoded under "keep" goes out again as a colour file, as any picture does.
TEST(JpegEncode, GrayFileReencodedWithoutGrayOutputHasThreeComponents) {
    TJPEGImage gray = LoadBytes(EncodeBitmap(MakePicture(24, 24), 80, true));
    Bitmap canvas;
    canvas.SetSize(gray.Width(), gray.Height());
    canvas.DrawGraphic(0, 0, &gray);
    // Only pixels reach this image through the canvas, and gray output is never set on it, so the
    // file's gray flag has no way to carry over.
    TJPEGImage again;
    again.CopyPictureFrom(canvas);
    TMemoryStream out;
    again.SaveToStream(out);
    TJPEGImage reloaded = LoadBytes(out.Bytes());
    EXPECT_FALSE(reloaded.Data().Gray);
}

TEST(JpegEncode, TopDownBitmapIsWrittenTheRightWayUp) {
    // A 3x4 BMP whose rows are stored top first (negative height): red on top, blue below.
    const int w = 3, h = 4, stride = 12;
    // The header written field by field, a line a header part.
    // clang-format off
    std::vector<uint8_t> bmp = {'B', 'M'};
    // BMP fields are little-endian, so the lowest byte goes first.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bmp.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { bmp.push_back(uint8_t(v)); bmp.push_back(uint8_t(v >> 8)); };
    // The pixels start after a 14-byte file header and a 40-byte info header, at 54; the whole
    // file is 54 + 12 * 4 = 102 bytes.
    u32(54 + stride * h); u32(0); u32(54);
    // The height -4 is stored as its two's complement, 0xFFFFFFFC; the sign is what marks the rows
    // as top first.
    u32(40); u32(w); u32(uint32_t(-h)); u16(1); u16(24); u32(0); u32(stride * h); u32(0); u32(0); u32(0); u32(0);
    // clang-format on
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // BMP pixels are in blue, green, red order, so {0, 0, 255} is red.
            if (y < 2) bmp.insert(bmp.end(), {0, 0, 255});
            else bmp.insert(bmp.end(), {255, 0, 0});
        }
        // Three pixels take 9 bytes, and rows are padded to a multiple of four: 12, the stride
        // above.
        bmp.insert(bmp.end(), {0, 0, 0});
    }
    Bitmap picture;
    TMemoryStream in(bmp);
    picture.LoadFromStream(in);
    // If the bitmap were not top-down, the colour checks below could pass without touching the
    // case under test.
    ASSERT_TRUE(picture.TopDown());
    // Kept by value because the image is a temporary that dies with this statement.
    Bitmap decoded = LoadBytes(EncodeBitmap(picture, 100)).DecodedBitmap();
    // Rows 0 and 3 lie farthest from the edge between the colours, where lossy coding mixes them
    // most; 200 leaves room for what is left of that.
    EXPECT_GT(decoded.PixelColor(1, 0).r, 200);
    EXPECT_GT(decoded.PixelColor(1, 3).b, 200);
}

// ---------------------------------------------------------------- decoding

struct DecodeCase {
    const char* name;
    // Must describe the same decode as the fields below, which set up the image.
    const char* djpegFlags;
    int channels;  // of djpeg's output
    TJPEGSpeedMode speed = TJPEGSpeedMode::Precise;
    // A power of two: 1 halves each side, and 3 goes with -scale 1/8.
    int scale = 0;
    bool grayOutput = false;
    bool smoothing = true;
    bool progressiveFile = false;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class JpegDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecode, DecodesAsDjpegDecodes) {
    const DecodeCase& t = GetParam();
    TempDir dir;
    // Neither side is a multiple of 8, so partial blocks and rounding are covered. libjpeg rounds
    // scaled sizes up: 75x53 becomes 38x27 at a half and 10x7 at an eighth.
    std::vector<uint8_t> file = EncodeBitmap(MakePicture(75, 53), 75, false, t.progressiveFile);
    Spit(dir / "in.jpg", file);
    RunTool("djpeg " + std::string(t.djpegFlags) + " -outfile " + (dir / "ref.pnm") + " " + (dir / "in.jpg"));
    Raster expected = ReadPnm(dir / "ref.pnm");

    TJPEGImage jpeg = LoadBytes(file);
    // The settings are made after loading, so they have to act on a file whose header has already
    // been read.
    jpeg.SetSpeedMode(t.speed);
    jpeg.SetScaleDown(t.scale);
    jpeg.SetGrayOutput(t.grayOutput);
    jpeg.SetBlockSmoothing(t.smoothing);
    // The scaled size is known before anything is decoded.
    EXPECT_EQ(jpeg.Width(), expected.width);
    EXPECT_EQ(jpeg.Height(), expected.height);
    const Bitmap& decoded = jpeg.DecodedBitmap();
    EXPECT_EQ(decoded.Layout(), t.grayOutput ? PixelLayout::Indexed8 : PixelLayout::Bgr24);
    EXPECT_TRUE(FromBitmap(decoded, t.channels) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegDecode,
    testing::Values(DecodeCase{"FloatDct", "-dct float", 3},
                    DecodeCase{"FastDct", "-dct fast", 3, TJPEGSpeedMode::Fast},
                    DecodeCase{"Half", "-dct float -scale 1/2", 3, TJPEGSpeedMode::Precise, 1},
                    DecodeCase{"Quarter", "-dct float -scale 1/4", 3, TJPEGSpeedMode::Precise, 2},
                    DecodeCase{"Eighth", "-dct float -scale 1/8", 3, TJPEGSpeedMode::Precise, 3},
                    DecodeCase{"GrayOutput", "-dct float -grayscale", 1, TJPEGSpeedMode::Precise, 0, true},
                    DecodeCase{"ProgressiveSmoothed", "-dct float", 3, TJPEGSpeedMode::Precise, 0, false, true, true}),
    [](const testing::TestParamInfo<DecodeCase>& i) { return std::string(i.param.name); });

// Gray files keep their exact samples: no quantising, no dither noise.
TEST(JpegDecodeGray, GrayFileDecodesToExactSamplesOnAGrayRamp) {
    TempDir dir;
    std::vector<uint8_t> file = EncodeBitmap(MakePicture(41, 29), 85, true);
    Spit(dir / "gray.jpg", file);
    RunTool("djpeg -dct float -outfile " + (dir / "ref.pgm") + " " + (dir / "gray.jpg"));
    TJPEGImage jpeg = LoadBytes(file);
    const Bitmap& decoded = jpeg.DecodedBitmap();
    ASSERT_EQ(decoded.Layout(), PixelLayout::Indexed8);
    ASSERT_EQ(decoded.Palette().size(), 256u);
    // Each palette entry equals its index, so the index stored for a pixel is the gray sample
    // itself, and reading red below gives it back exactly.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(decoded.Palette()[i], RGBColor(uint8_t(i), uint8_t(i), uint8_t(i)));
    EXPECT_TRUE(FromBitmap(decoded, 1) == ReadPnm(dir / "ref.pgm"));
}

class JpegCorpus : public testing::TestWithParam<const char*> {};

TEST_P(JpegCorpus, DecodesAsDjpegAndNearTheOriginalPixels) {
    TempDir dir;
    const std::string path = kIjg + GetParam();
    RunTool("djpeg -dct float -outfile " + (dir / "ref.ppm") + " " + path);
    TJPEGImage jpeg;
    jpeg.LoadFromPath(path);
    EXPECT_EQ(jpeg.Width(), 227);
    EXPECT_EQ(jpeg.Height(), 149);
    Raster decoded = FromBitmap(jpeg.DecodedBitmap(), 3);
    EXPECT_TRUE(decoded == ReadPnm(dir / "ref.ppm"));
    // Lossy, so only close to the pixels the files were made from.
    Raster original = ReadPnm(kIjg + "testorig.ppm");
    // Must stop the test on a mismatch, since the loop indexes both buffers with one counter.
    ASSERT_EQ(original.samples.size(), decoded.samples.size());
    double total = 0;
    for (size_t i = 0; i < decoded.samples.size(); ++i) total += std::abs(decoded.samples[i] - original.samples[i]);
    // The mean absolute difference over all samples: with 227 * 149 * 3 = 101469 of them, the
    // total has to stay below 405876.
    EXPECT_LT(total / double(decoded.samples.size()), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Ijg, JpegCorpus, testing::Values("testorig.jpg", "testimgint.jpg", "testimgari.jpg"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             // A dot is not allowed in a test name, so "testorig.jpg" becomes
                             // "testorig".
                             return n.substr(0, n.find('.'));
                         });

// Four-component files as libjpeg writes them with an Adobe marker (inverted CMYK).
std::vector<uint8_t> MakeFourComponentFile(J_COLOR_SPACE stored, const std::vector<uint8_t>& cmyk, int w, int h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one exits the process on a fatal error, so a failure here ends the
    // whole test program.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null buffer makes jpeg_mem_dest allocate one itself, which the caller then owns.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // Picks its defaults from in_color_space, so that field must be set first.
    jpeg_set_defaults(&c);
    // Comes after the defaults, which would otherwise choose the stored colour space again.
    jpeg_set_colorspace(&c, stored);
    // Comes after jpeg_set_colorspace, which sets its own factors and subsamples the chroma of
    // YCCK. With all factors 1, no component is averaged across pixels.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) {
        // The interface takes a non-const row although the compressor only reads it.
        JSAMPROW row = const_cast<JSAMPROW>(cmyk.data() + size_t(y) * w * 4);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Writes the last bytes and sets the final buffer address and size, so the copy below must
    // come after it.
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    // jpeg_destroy_compress does not release the output buffer.
    std::free(out);
    return bytes;
}

TEST(JpegFourComponents, CmykAndYcckBecomeColours) {
    const int w = 16, h = 16;
    // Four flat quadrants of (C, M, Y, K) as stored: 255 is no ink.
    const uint8_t quads[4][4] = {{255, 255, 255, 255}, {200, 100, 50, 255}, {255, 128, 0, 128}, {90, 180, 250, 60}};
    std::vector<uint8_t> cmyk(size_t(w) * h * 4);
    // Each quadrant is exactly one 8x8 block, so the flat colours do not disturb each other in the
    // DCT.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy_n(quads[(y / 8) * 2 + x / 8], 4, &cmyk[(size_t(y) * w + x) * 4]);
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
        TJPEGImage jpeg = LoadBytes(MakeFourComponentFile(stored, cmyk, w, h));
        const Bitmap& decoded = jpeg.DecodedBitmap();
        ASSERT_EQ(decoded.Layout(), PixelLayout::Bgr24);
        for (int q = 0; q < 4; ++q) {
            const uint8_t* v = quads[q];
            // The middle of the quadrant: q = 3 reads pixel (12, 12).
            RGBColor got = decoded.PixelColor((q % 2) * 8 + 4, (q / 2) * 8 + 4);
            // Ink is stored inverted, so the colour is the product of the channel and K. Quadrant
            // 2, stored as (255, 128, 0, 128), should give red 128, green 64 and blue 0.
            EXPECT_NEAR(got.r, int(v[0] * v[3] / 255), 3) << q;
            EXPECT_NEAR(got.g, int(v[1] * v[3] / 255), 3) << q;
            EXPECT_NEAR(got.b, int(v[2] * v[3] / 255), 3) << q;
        }
        // The picture decoded above is in colour, so this setting has to bring about a new decode.
        // Quadrant 0 has no ink and must come out white.
        jpeg.SetGrayOutput(true);
        ASSERT_EQ(jpeg.DecodedBitmap().Layout(), PixelLayout::Indexed8);
        EXPECT_NEAR(jpeg.DecodedBitmap().PixelColor(4, 4).r, 255, 3);
    }
}

// Decoded into a reduction a few rows at a time, every kind of JPEG at every scale gives what
// its whole decode reduced gives, within the difference of two IDCTs.
TEST(JpegDecodeResized, GivesTheWholeDecodeReduced) {
    const int w = 75, h = 41;
    Bitmap picture;
    picture.SetPixelLayout(PixelLayout::Bgr24);
    picture.SetSize(w, h);
    std::vector<uint8_t> cmyk(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            picture.SetPixelColor(x, y, RGBColor(uint8_t(x * 3), uint8_t(y * 6), (x / 4 + y / 3) % 2 ? 240 : 10));
            uint8_t* q = &cmyk[(size_t(y) * w + x) * 4];
            // The product x * y exceeds a byte and wraps, which gives this channel sharp jumps;
            // the other three stay in range, with K between 150 and 224.
            q[0] = uint8_t(255 - x * 3), q[1] = uint8_t(200 - y), q[2] = uint8_t(x * y), q[3] = uint8_t(150 + x);
        }
    auto encoded = [&](bool gray) {
        TJPEGImage jpeg;
        jpeg.CopyPictureFrom(picture);
        jpeg.SetGrayOutput(gray);
        jpeg.Encode();
        return jpeg.Data().Bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kinds[] = {{"colour", encoded(false)},
                 {"gray", encoded(true)},
                 {"CMYK", MakeFourComponentFile(JCS_CMYK, cmyk, w, h)},
                 {"YCCK", MakeFourComponentFile(JCS_YCCK, cmyk, w, h)}};
    for (const auto& k : kinds)
        for (int scale : {0, 1, 2})
            for (ResizeFilter f : {ResizeFilter::Lanczos3, ResizeFilter::Box}) {
                SCOPED_TRACE(std::string(k.name) + " at 1/" + std::to_string(1 << scale));
                TJPEGImage jpeg = LoadBytes(k.bytes);
                jpeg.SetScaleDown(scale);
                // Taken from the scaled size: at 1/1 the target is 30x13, at 1/4 the picture is
                // 19x11 and the target 7x3.
                const int tw = jpeg.Width() * 2 / 5, th = jpeg.Height() / 3;
                const Bitmap got = jpeg.DecodeResized(tw, th, f);
                // Must be checked before the next line, whose DecodedBitmap call produces the
                // whole picture.
                ASSERT_FALSE(jpeg.HasDecodedBitmap()) << "nothing kept";
                const Bitmap want = ResizePicture(jpeg.DecodedBitmap(), tw, th, f);
                // Holds for the gray file too, although its whole decode is Indexed8.
                ASSERT_EQ(got.Layout(), PixelLayout::Bgr24);
                ASSERT_EQ(got.Width(), tw);
                ASSERT_EQ(got.Height(), th);
                // The reduction decodes with libjpeg's integer IDCT, the whole decode with its
                // float one (where libjpeg scales, the chroma of a subsampled picture too):
                // a level apart at most.
                const int apart = 1;
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x) {
                        const RGBColor a = got.PixelColor(x, y), b = want.PixelColor(x, y);
                        ASSERT_LE(std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}), apart)
                            << x << "," << y;
                    }
            }
}

// ---------------------------------------------------------------- damaged and refused files

// The designed "JPEG error #N", then libjpeg's own words for it.
std::string ExpectJpegError(const std::function<void()>& action) {
    // Runs the action, requires an EJPEG and returns the text after the prefix, which callers may
    // compare or ignore. An exception of another type passes through and fails the test.
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const EJPEG& e) {
        EXPECT_GT(e.Code(), 0);
        const std::string prefix = "JPEG error #" + std::to_string(e.Code()) + ": ";
        // A find from the end that may only start at position 0 tests whether the message begins
        // with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), prefix.size()) << e.what();
        // The checks above do not stop the function, and substr throws when its start lies past
        // the end, so the start is limited to the message's length.
        return std::string(e.what()).substr(std::min(prefix.size(), std::string(e.what()).size()));
    }
    return "";
}

TEST(JpegErrors, TwelveBitFileIsRefusedAtLoading) {
    TJPEGImage jpeg;
    EXPECT_EQ(ExpectJpegError([&] { jpeg.LoadFromPath(kIjg + "monkey12.jpg"); }), "Unsupported JPEG data precision 12");
    EXPECT_TRUE(jpeg.Empty());
}

TEST(JpegErrors, NotAJpegIsRefusedAndTheImageKeepsItsPicture) {
    TJPEGImage jpeg = LoadBytes(Slurp(kIjg + "testorig.jpg"));
    ExpectJpegError([&] {
        TMemoryStream in(std::vector<uint8_t>{'B', 'M', 1, 2, 3});
        jpeg.LoadFromStream(in);
    });
    EXPECT_EQ(jpeg.Width(), 227);
    // Just the start marker: the signature is right, but no header follows.
    ExpectJpegError([&] { LoadBytes(std::vector<uint8_t>{0xFF, 0xD8}); });
}

TEST(JpegErrors, FileCutShortAfterItsHeaderDecodesAsDjpegFillsIt) {
    TempDir dir;
    std::vector<uint8_t> file = Slurp(kIjg + "testorig.jpg");
    // The first third still has to hold the complete header, or loading would fail before any
    // decoding is tried.
    file.resize(file.size() / 3);
    Spit(dir / "cut.jpg", file);
    RunTool("djpeg -dct float -outfile " + (dir / "ref.ppm") + " " + (dir / "cut.jpg"), true);
    TJPEGImage jpeg = LoadBytes(file);
    EXPECT_TRUE(FromBitmap(jpeg.DecodedBitmap(), 3) == ReadPnm(dir / "ref.ppm"));
}

// Block smoothing only acts where a progressive file lacks its later scans.
TEST(JpegErrors, ProgressiveFileCutShortIsBlockSmoothedUnlessTurnedOff) {
    TempDir dir;
    std::vector<uint8_t> file = EncodeBitmap(MakePicture(96, 64), 90, false, true);
    file.resize(file.size() / 4);
    Spit(dir / "cut.jpg", file);
    RunTool("djpeg -dct float -outfile " + (dir / "ref.ppm") + " " + (dir / "cut.jpg"), true);
    TJPEGImage jpeg = LoadBytes(file);
    Raster smoothed = FromBitmap(jpeg.DecodedBitmap(), 3);
    EXPECT_TRUE(smoothed == ReadPnm(dir / "ref.ppm"));
    // The comparison below would also fail if the image kept its earlier picture, so it checks
    // that the setting leads to a new decode as well as to a different one.
    jpeg.SetBlockSmoothing(false);
    EXPECT_FALSE(FromBitmap(jpeg.DecodedBitmap(), 3) == smoothed);
}

TEST(JpegErrors, EmptyStreamLoadsButCannotBeDecodedOrSaved) {
    TJPEGImage jpeg = LoadBytes({});
    EXPECT_EQ(jpeg.Width(), 0);
    EXPECT_EQ(jpeg.Height(), 0);
    // A loaded stream without bytes still counts as data, unlike the image in
    // NothingToEncodeGivesEmptyDataAndNoFile that was never given any.
    EXPECT_FALSE(jpeg.Empty());
    ExpectJpegError([&] { jpeg.DecodedBitmap(); });
    TMemoryStream out;
    EXPECT_THROW(jpeg.SaveToStream(out), EInvalidGraphic);
    EXPECT_EQ(out.Size(), 0);
}

// Without its quantisation tables the header reads but decoding fails: the failure must
// repeat on every use, never leave half a picture that later draws as if whole.
TEST(JpegErrors, FatalErrorWhileDecodingKeepsNoPicture) {
    std::vector<uint8_t> file = Slurp(kIjg + "testorig.jpg");
    // Walks the segments from behind the two-byte start marker. There is no step in the loop
    // header because erasing a segment already brings the next one to i.
    for (size_t i = 2; i + 4 < file.size();) {
        ASSERT_EQ(file[i], 0xFF);
        size_t length = size_t(file[i + 2]) << 8 | file[i + 3];
        // Stops at the start of the scan: compressed data follows it, without segment lengths to
        // walk by.
        if (file[i + 1] == 0xDA) break;
        if (file[i + 1] == 0xDB) {
            // The two marker bytes go as well as the counted length, so a length of 67 removes 69
            // bytes.
            file.erase(file.begin() + long(i), file.begin() + long(i + 2 + length));
        } else {
            i += 2 + length;
        }
    }
    TJPEGImage jpeg = LoadBytes(file);
    ExpectJpegError([&] { jpeg.DecodedBitmap(); });
    EXPECT_FALSE(jpeg.HasDecodedBitmap());
    Bitmap canvas;
    canvas.SetSize(4, 4);
    // Drawing has to meet the same failure again, not find a picture left over from the first
    // attempt.
    ExpectJpegError([&] { canvas.DrawGraphic(0, 0, &jpeg); });
}

TEST(JpegErrors, PixelLimitIsCheckedOnTheHeader) {
    // The picture has 33823 pixels and the limit is 33822, so a single pixel too many is enough
    // for a refusal.
    const TPixelLimit limit(227 * 149 - 1);
    TJPEGImage jpeg;
    EXPECT_THROW(jpeg.LoadFromPath(kIjg + "testorig.jpg"), EOutOfResources);
}

TEST(JpegErrors, SizeCannotBeSet) {
    TJPEGImage jpeg;
    try {
        jpeg.SetWidth(5);
        ADD_FAILURE();
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Cannot change the size of a JPEG image");
    }
    EXPECT_THROW(jpeg.SetHeight(5), EInvalidOperation);
}

// ---------------------------------------------------------------- states, copies and the routes' calls

TEST(JpegImage, LoadedAndUnchangedSavesTheLoadedBytes) {
    TempDir dir;
    std::vector<uint8_t> file = Slurp(kIjg + "testimgari.jpg");
    TJPEGImage jpeg;
    jpeg.LoadFromPath(kIjg + "testimgari.jpg");
    EXPECT_FALSE(jpeg.HasDecodedBitmap());  // the header only
    jpeg.DecodedBitmap();
    // Quality counts only when a picture is encoded, so neither this nor the decode above may
    // cause the loaded bytes to be written anew.
    jpeg.SetEncodeQuality(10);
    jpeg.SaveToPath(dir / "out.jpg");
    EXPECT_EQ(Slurp(dir / "out.jpg"), file);
}

TEST(JpegImage, RouteCallsDrawDecodeAndEncode) {
    TempDir dir;
    TJPEGImage source;
    source.LoadFromPath(kIjg + "testorig.jpg");
    Bitmap canvas;
    canvas.SetSize(source.Width(), source.Height());
    canvas.DrawGraphic(0, 0, &source);
    EXPECT_TRUE(FromBitmap(canvas, 3) == FromBitmap(source.DecodedBitmap(), 3));
    Bitmap viaCopy;
    viaCopy.CopyPictureFrom(source);
    EXPECT_TRUE(FromBitmap(viaCopy, 3) == FromBitmap(canvas, 3));

    TJPEGImage target;
    target.CopyPictureFrom(canvas);
    EXPECT_FALSE(target.Empty());
    target.SetEncodeQuality(70);
    target.SaveToPath(dir / "out.jpg");
    Bitmap bgr(canvas);
    bgr.SetPixelLayout(PixelLayout::Bgr24);
    WritePpm(dir / "in.ppm", bgr);
    RunTool("cjpeg -baseline -optimize -dct float -quality 70 -outfile " + (dir / "ref.jpg") + " " + (dir / "in.ppm"));
    EXPECT_EQ(Slurp(dir / "out.jpg"), Slurp(dir / "ref.jpg"));
}

TEST(JpegImage, CopiesShareTheCompressedDataAndStayIndependent) {
    TJPEGImage a = LoadBytes(Slurp(kIjg + "testorig.jpg"));
    a.DecodedBitmap();
    TJPEGImage b;
    b.CopyPictureFrom(a);
    // Compares addresses, not contents: both images must refer to one object.
    EXPECT_EQ(&a.Data(), &b.Data());
    EXPECT_TRUE(b.HasDecodedBitmap());
    b.SetEncodeQuality(5);
    // Encoding must give b data of its own; writing into the shared object would change a as well.
    b.Encode();
    EXPECT_NE(&a.Data(), &b.Data());
    EXPECT_EQ(a.Data().Bytes, Slurp(kIjg + "testorig.jpg"));
    EXPECT_LT(b.Data().Bytes.size(), a.Data().Bytes.size());
}

TEST(JpegImage, SettingChangesRedecodeButNeverDropAGivenPicture) {
    TJPEGImage loaded = LoadBytes(EncodeBitmap(MakePicture(40, 40), 80));
    loaded.DecodedBitmap();
    // The picture can be made again from the loaded bytes, so a setting that affects decoding may
    // discard it.
    loaded.SetBlockSmoothing(false);
    EXPECT_FALSE(loaded.HasDecodedBitmap());
    loaded.SetScaleDown(1);
    EXPECT_EQ(loaded.DecodedBitmap().Width(), 20);

    TJPEGImage given;
    Bitmap picture = MakePicture(9, 7);
    given.CopyPictureFrom(picture);
    given.SetBlockSmoothing(false);
    given.SetGrayOutput(true);
    // Here the picture is the only source there is, so it has to stay. The scale does not apply to
    // it either: the width remains 9, where a loaded file of that size would shrink.
    given.SetScaleDown(2);
    ASSERT_TRUE(given.HasDecodedBitmap());
    EXPECT_EQ(given.Width(), 9);
    given.Encode();
    EXPECT_TRUE(given.Data().Gray);
    EXPECT_EQ(LoadBytes(given.Data().Bytes).Width(), 9);
}

TEST(JpegImage, NothingToEncodeGivesEmptyDataAndNoFile) {
    TempDir dir;
    TJPEGImage jpeg;
    EXPECT_TRUE(jpeg.Empty());
    jpeg.Encode();
    // HasBytes tells that encoding has taken place; the empty Bytes tell that there was nothing to
    // encode.
    EXPECT_TRUE(jpeg.Data().HasBytes);
    EXPECT_TRUE(jpeg.Data().Bytes.empty());
    Spit(dir / "keep.jpg", {1, 2, 3});
    // The refusal has to come before the target is opened for writing, since opening would already
    // have emptied the existing file.
    EXPECT_THROW(jpeg.SaveToPath(dir / "keep.jpg"), EInvalidGraphic);
    EXPECT_EQ(Slurp(dir / "keep.jpg"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vorlix
