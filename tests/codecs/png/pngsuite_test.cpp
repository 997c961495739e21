// Conformance: every PngSuite file against libpng, drawn over white; every corrupt file
// refused with the fitting error; every file we save passes pngcheck and decodes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "codecs/png/png_codec.h"
#include "png_test_util.h"

using namespace vorlix;
using namespace pngtest;
namespace fs = std::filesystem;

namespace {

std::string SuiteDir() { return std::string(VORLIX_CORPUS_DIR) + "/pngsuite/png"; }

std::vector<std::string> SuiteFiles(bool corrupt) {
    std::vector<std::string> names;
    // Without the suite, one case that fails by naming a file of it (and is skipped so).
    if (!fs::is_directory(SuiteDir())) return {corrupt ? "xs1n0g01" : "basn0g01"};
    for (const auto& e : fs::directory_iterator(SuiteDir())) {
        std::string n = e.path().filename().string();
        if (e.path().extension() != ".png") continue;
        if ((n[0] == 'x') == corrupt) names.push_back(n.substr(0, n.size() - 4));
    }
    std::sort(names.begin(), names.end());
    return names;
}

Bitmap WhiteCanvas(int w, int h) {
    Bitmap b;
    b.SetSize(w, h);
    return b;
}

// What drawing over white must give: libpng's samples, colours through the decoding gamma
// (gray with alpha draws its raw sample), mixed over white.
std::vector<uint8_t> ExpectedOverWhite(const Rgba& ref) {
    std::vector<uint8_t> g = GammaTable(ref.hasGamma ? ref.gamma : 0);
    std::vector<uint8_t> out(size_t(ref.width) * ref.height * 3);
    const bool gamma = ref.colorType != PNG_COLOR_TYPE_GRAY_ALPHA;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const uint8_t* p = ref.At(x, y);
            const int a = p[3];
            for (int c = 0; c < 3; ++c) {
                int s = gamma ? g[p[c]] : p[c];
                out[(size_t(y) * ref.width + x) * 3 + size_t(c)] = uint8_t((s * a + 255 * (255 - a) + 255) >> 8);
            }
        }
    return out;
}

class PngSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(PngSuite, DrawsOverWhiteAsLibpngDecodes) {
    const std::string path = SuiteDir() + "/" + GetParam() + ".png";
    std::vector<uint8_t> bytes = ReadFile(path);
    Rgba ref = DecodeWithLibpng(bytes);
    ASSERT_TRUE(ref.ok);
    TPNGObject png;
    png.LoadFromPath(path);
    ASSERT_EQ(png.Width(), ref.width);
    ASSERT_EQ(png.Height(), ref.height);
    Bitmap canvas = WhiteCanvas(ref.width, ref.height);
    canvas.DrawGraphic(0, 0, &png);
    std::vector<uint8_t> want = ExpectedOverWhite(ref);
    int bad = 0;
    for (int y = 0; y < ref.height && bad < 5; ++y)
        for (int x = 0; x < ref.width && bad < 5; ++x) {
            RGBColor c = canvas.PixelColor(x, y);
            const uint8_t* w = &want[(size_t(y) * ref.width + x) * 3];
            if (c.r != w[0] || c.g != w[1] || c.b != w[2]) {
                ++bad;
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int(c.r) << "," << int(c.g) << "," << int(c.b)
                              << " want " << int(w[0]) << "," << int(w[1]) << "," << int(w[2]);
            }
        }
}

TEST_P(PngSuite, SavedFilePassesPngcheckAndDecodesToTheStore) {
    const std::string path = SuiteDir() + "/" + GetParam() + ".png";
    Rgba ref = DecodeWithLibpng(ReadFile(path));
    TPNGObject png;
    png.LoadFromPath(path);
    const std::string out = (fs::temp_directory_path() / ("vorlix_png_" + GetParam() + ".png")).string();
    png.SaveToPath(out);
    // A file whose own chunks pngcheck refuses (cm7n0g04's year 1970) keeps them.
    const std::string original = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    const std::string cmd = "pngcheck -q '" + out + "' >/dev/null 2>&1";
    if (std::system(original.c_str()) == 0) {
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "pngcheck refuses the saved file";
    }
    Rgba saved = DecodeWithLibpng(ReadFile(out));
    fs::remove(out);
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.width, ref.width);
    ASSERT_EQ(saved.height, ref.height);
    // Colour samples went in through GammaIn and out through GammaOut; gray ones untouched.
    const bool colour = ref.colorType == PNG_COLOR_TYPE_RGB || ref.colorType == PNG_COLOR_TYPE_RGBA ||
                        ref.colorType == PNG_COLOR_TYPE_PALETTE;
    // A colour key is kept as read while the pixels pass through both gamma tables, which
    // may move a near-key colour onto the key: alpha is compared where the tables invert.
    bool identity = true;
    for (int i = 0; i < 256; ++i) identity = identity && png.GammaOut[png.GammaIn[size_t(i)]] == i;
    const bool keyed = ref.colorType == PNG_COLOR_TYPE_GRAY || ref.colorType == PNG_COLOR_TYPE_RGB;
    const int channels = keyed && colour && !identity ? 3 : 4;
    int bad = 0;
    for (int y = 0; y < ref.height && bad < 5; ++y)
        for (int x = 0; x < ref.width && bad < 5; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = ref.At(x, y)[c];
                if (colour && c < 3) v = png.GammaOut[png.GammaIn[size_t(v)]];
                if (saved.At(x, y)[c] != v) {
                    ++bad;
                    ADD_FAILURE() << "(" << x << "," << y << ") channel " << c << " is " << int(saved.At(x, y)[c])
                                  << " want " << v;
                }
            }
}

// A working picture that keeps transparency (or, for a 16-bit file, its samples whole) is
// over white the very picture drawing gives: a JPEG made of either is the same.
TEST_P(PngSuite, KeptTransparencyOverWhiteIsThePictureDrawn) {
    const std::string path = SuiteDir() + "/" + GetParam() + ".png";
    TPNGObject png;
    png.LoadFromPath(path);
    Bitmap drawn = WhiteCanvas(png.Width(), png.Height());
    drawn.DrawGraphic(0, 0, &png);
    TDecodeOptions options;
    options.KeepAlpha = true;
    TFileStream stream(path, FileMode::Read);
    TDecodedPicture kept = PngCodec().Decode(stream, options);
    Bitmap over = DrawnOnWhite(kept.Picture);
    ASSERT_EQ(over.Width(), drawn.Width());
    int bad = 0;
    for (int y = 0; y < drawn.Height() && bad < 5; ++y)
        for (int x = 0; x < drawn.Width() && bad < 5; ++x)
            if (over.PixelColor(x, y) != drawn.PixelColor(x, y)) {
                ++bad;
                ADD_FAILURE() << "pixel (" << x << "," << y << ") of layout " << int(kept.Picture.Layout());
            }
}

std::string Name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Files, PngSuite, ::testing::ValuesIn(SuiteFiles(false)), Name);

class PngSuiteCorrupt : public ::testing::TestWithParam<std::string> {};

template <class E>
bool Throws(const std::string& path) {
    TPNGObject png;
    try {
        png.LoadFromPath(path);
    } catch (const E&) {
        return true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "raised " << typeid(e).name() << ": " << e.what();
        return false;
    }
    ADD_FAILURE() << "loaded";
    return false;
}

TEST_P(PngSuiteCorrupt, IsRefusedWithTheFittingError) {
    const std::string n = GetParam();
    const std::string path = SuiteDir() + "/" + n + ".png";
    if (n.rfind("xs", 0) == 0 || n == "xcrn0g04" || n == "xlfn0g04") EXPECT_TRUE(Throws<EPNGInvalidFileHeader>(path));
    else if (n == "xc1n0g08" || n == "xc9n2c08" || (n.rfind("xd", 0) == 0 && n != "xdtn0g01"))
        EXPECT_TRUE(Throws<EPngInvalidIHDR>(path));
    else if (n == "xcsn0g01" || n == "xhdn0g08") EXPECT_TRUE(Throws<EPngInvalidCRC>(path));
    else if (n == "xdtn0g01") EXPECT_TRUE(Throws<EPNGNoImageData>(path));
    else ADD_FAILURE() << "no expectation for " << n;
}

INSTANTIATE_TEST_SUITE_P(Files, PngSuiteCorrupt, ::testing::ValuesIn(SuiteFiles(true)), Name);

}  // namespace
