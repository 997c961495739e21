// Shrinking while decoding: libjpeg's scaled IDCT, as far as the caller's least sides
// allow, and what the header probe tells of it beforehand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jpeg/jpeg_image.h"
#include "platform/stream.h"

namespace vorlix {
namespace {

// Smooth colours with a sharp bar: what a photograph has, at odd sides.
Bitmap Picture(int w, int h) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixelColor(x, y, RGBColor(uint8_t(x * 255 / w), uint8_t(y * 255 / h), x / 16 % 2 ? 220 : 30));
    return b;
}

std::vector<uint8_t> Encoded(Bitmap picture, const TPictureMetadata& meta = {}) {
    TWarnings warnings;
    TEncodeOptions options;
    options.Quality = 95;
    TMemoryStream out;
    JpegCodec().Encode(std::move(picture), meta, options, warnings)->SaveToStream(out);
    return out.TakeBytes();
}

TDecodedPicture Decoded(const std::vector<uint8_t>& bytes, int64_t minWidth, int64_t minHeight) {
    TReadOnlyMemoryStream in(bytes.data(), bytes.size());
    TDecodeOptions options;
    options.MinWidth = minWidth;
    options.MinHeight = minHeight;
    return JpegCodec().Decode(in, options);
}

TPictureShape Probed(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream in(bytes.data(), bytes.size());
    TPictureShape shape;
    EXPECT_TRUE(JpegCodec().Probe(in, shape));
    return shape;
}

}  // namespace

TEST(JpegShrinkOnLoad, DecodesAsSmallAsTheLeastSidesAllow) {
    const std::vector<uint8_t> jpeg = Encoded(Picture(203, 99));
    const TDecodedPicture full = Decoded(jpeg, 0, 0);
    const struct {
        int64_t minWidth, minHeight;
        int width, height;  // libjpeg rounds a scaled side up
    } cases[] = {
        {0, 0, 203, 99},  {100, 49, 102, 50}, {102, 50, 102, 50}, {102, 51, 203, 99}, {51, 25, 51, 25},
        {26, 13, 26, 13}, {1, 1, 26, 13},     {0, 10, 203, 99},   {300, 10, 203, 99},
    };
    for (const auto& c : cases) {
        const TDecodedPicture got = Decoded(jpeg, c.minWidth, c.minHeight);
        ASSERT_EQ(got.Picture.Width(), c.width) << c.minWidth << "x" << c.minHeight;
        ASSERT_EQ(got.Picture.Height(), c.height) << c.minWidth << "x" << c.minHeight;
        ASSERT_EQ(ScaledSide(203, ScaleStepsFor(203, 99, c.minWidth, c.minHeight, 3)), c.width);
        // Each pixel is close to the mean of the block of the full decode it stands for.
        const int f = (203 + c.width - 1) / c.width;
        ASSERT_EQ(full.Picture.Width(), 203);
        double error = 0;
        int n = 0;
        for (int y = 0; (y + 1) * f <= 99; ++y)
            for (int x = 0; (x + 1) * f <= 203; ++x) {
                double mean[3] = {0, 0, 0};
                for (int dy = 0; dy < f; ++dy)
                    for (int dx = 0; dx < f; ++dx) {
                        const RGBColor p = full.Picture.PixelColor(x * f + dx, y * f + dy);
                        mean[0] += p.r, mean[1] += p.g, mean[2] += p.b;
                    }
                const RGBColor q = got.Picture.PixelColor(x, y);
                error += std::fabs(q.r - mean[0] / (f * f)) + std::fabs(q.g - mean[1] / (f * f)) +
                         std::fabs(q.b - mean[2] / (f * f));
                n += 3;
            }
        EXPECT_LT(error / n, 3.0) << c.minWidth << "x" << c.minHeight;
    }
}

TEST(JpegShrinkOnLoad, TheProbeTellsTheScalesTheOrientationAndTheCoefficients) {
    // A little EXIF block of one tag, Orientation 6, written by the encoder as the APP1
    // segment; the probe reads it without decoding.
    TPictureMetadata meta;
    meta.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
    TPictureShape shape = Probed(Encoded(Picture(40, 30), meta));
    EXPECT_EQ(shape.Width, 40);
    EXPECT_EQ(shape.Height, 30);
    EXPECT_EQ(shape.Orientation, 6);
    EXPECT_EQ(shape.ScaleSteps, 3);
    EXPECT_EQ(shape.UnscaledBytesPerPixel, 0) << "a baseline picture holds no coefficients";
    EXPECT_EQ(Probed(Encoded(Picture(40, 30))).Orientation, 1);
    // A progressive picture keeps every coefficient, two bytes each, at any scale.
    TJPEGImage progressive;
    Bitmap picture = Picture(40, 30);
    progressive.CopyPictureFrom(picture);
    progressive.SetProgressiveWrite(true);
    progressive.Encode();
    shape = Probed(progressive.Data().Bytes);
    EXPECT_GE(shape.UnscaledBytesPerPixel, 3.0);
    EXPECT_LE(shape.UnscaledBytesPerPixel, 6.0);
    EXPECT_GE(shape.LoadBytesPerPixel, shape.UnscaledBytesPerPixel + 3);
}

}  // namespace vorlix
