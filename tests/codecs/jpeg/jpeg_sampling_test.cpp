// The chroma sampling of a JPEG: read from the header as libjpeg-turbo's cjpeg wrote it, and
// written as asked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jpeg/jpeg_image.h"
#include "fixtures/app_fixture.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

using testing::TempFolder;

// A photo-like colour picture as a binary PPM, for cjpeg.
void WritePpm(const std::string& path, int w, int h) {
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm += char(x * 7 + y);
            ppm += char(255 - y * 5);
            ppm += char((x * y) & 0xFF);
        }
    testing::WriteFile(path, ppm);
}

TChromaSampling SamplingOfFile(const std::string& path) {
    TJPEGImage jpeg;
    jpeg.LoadFromPath(path);
    return jpeg.Data().Sampling;
}

TEST(JpegSampling, ReadFromTheHeaderAsCjpegWroteIt) {
    TempFolder dir;
    WritePpm(dir / "in.ppm", 48, 32);
    const struct {
        const char* factors;
        TChromaSampling sampling;
    } cases[] = {
        {"1x1", TChromaSampling::S444},
        {"2x1", TChromaSampling::S422},
        {"2x2", TChromaSampling::S420},
        {"1x2", TChromaSampling::S440},
        {"4x1", TChromaSampling::S411},
        {"4x2", TChromaSampling::Default},
        {"2x2,2x1,1x1", TChromaSampling::Default},  // chroma sampled two ways
    };
    for (const auto& c : cases) {
        const std::string out = dir / (std::string("s") + c.factors + ".jpg");
        const std::string cmd =
            "cjpeg -sample " + std::string(c.factors) + " -outfile '" + out + "' '" + (dir / "in.ppm") + "'";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
        EXPECT_EQ(SamplingOfFile(out), c.sampling) << c.factors;
    }
    // A gray JPEG has no colour to sample.
    const std::string gray = "cjpeg -grayscale -outfile '" + (dir / "g.jpg") + "' '" + (dir / "in.ppm") + "'";
    ASSERT_EQ(std::system(gray.c_str()), 0);
    EXPECT_EQ(SamplingOfFile(dir / "g.jpg"), TChromaSampling::Default);
}

// The codec writes the sampling the options ask for (4:2:0 by default), and its decoder
// hands the file's sampling on.
TEST(JpegSampling, WrittenAsAskedAndHandedOnByTheDecoder) {
    Bitmap picture;
    picture.SetPixelLayout(PixelLayout::Bgr24);
    picture.SetSize(40, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) picture.SetPixelColor(x, y, RGBColor(uint8_t(x * 6), uint8_t(y * 10), 128));
    for (const TChromaSampling s : {TChromaSampling::Default, TChromaSampling::S444, TChromaSampling::S422,
                                    TChromaSampling::S420, TChromaSampling::S440, TChromaSampling::S411}) {
        TEncodeOptions options;
        options.Sampling = s;
        TWarnings warnings;
        std::unique_ptr<TGraphic> encoded = JpegCodec().Encode(Bitmap(picture), {}, options, warnings);
        TMemoryStream bytes;
        encoded->SaveToStream(bytes);
        bytes.SetPosition(0);
        const TDecodedPicture decoded = JpegCodec().Decode(bytes, TDecodeOptions{});
        EXPECT_EQ(decoded.Sampling, s == TChromaSampling::Default ? TChromaSampling::S420 : s) << int(s);
        EXPECT_EQ(decoded.Picture.Width(), 40);
    }
}

}  // namespace
}  // namespace vorlix
