// The GIF encoder's colour table holds the colours the picture uses, rounded up to a power
// of two; giflib reads back the very colours of every pixel.
#include <gtest/gtest.h>

#include "codecs/gif/gif_codec.h"
#include "gif_test_util.h"

using namespace vorlix;
using namespace giftest;

namespace {

// A w x h picture of the first n colours of a fixed list, in stripes.
Bitmap Stripes(int w, int h, int n) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = (x + y) % n;
            b.SetPixelColor(x, y, RGBColor(uint8_t(40 * c), uint8_t(255 - 60 * c), uint8_t(c * 97)));
        }
    return b;
}

Bytes Encoded(const Bitmap& picture, TEncodeOptions options) {
    TWarnings warnings;
    std::unique_ptr<TGraphic> gif = GifCodec().Encode(Bitmap(picture), {}, options, warnings);
    return SaveGif(static_cast<TGIFImage&>(*gif));
}

}  // namespace

TEST(GifEncodeTable, HoldsTheColoursUsedRoundedUpToAPowerOfTwo) {
    const struct {
        int colours;
        ReductionMethod method;
        int depth;
        int table;  // the entries giflib reads
    } cases[] = {
        {2, ReductionMethod::ReduceByOctreeSystem, 0, 2},  // the 20 system colours go: none is used
        {3, ReductionMethod::ReduceByOctreeSystem, 0, 4}, {5, ReductionMethod::ReduceByOctree, 8, 8},
        {2, ReductionMethod::ReduceToWebSafe216, 0, 2},   {2, ReductionMethod::ReduceToBlackWhite, 0, 2},
        {1, ReductionMethod::ReduceByOctreeSystem, 0, 2},  // the format's smallest table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, method " + std::to_string(int(c.method)));
        const Bitmap picture = Stripes(24, 10, c.colours);
        TEncodeOptions options;
        options.SetReduction = true;
        options.Reduction = c.method;
        options.ReductionDepth = c.depth;
        const Bytes bytes = Encoded(picture, options);
        GiflibFile file(bytes);
        ASSERT_TRUE(file.Ok());
        ASSERT_EQ(file.gif->ImageCount, 1);
        const ColorMapObject* map = file.gif->SavedImages[0].ImageDesc.ColorMap
                                        ? file.gif->SavedImages[0].ImageDesc.ColorMap
                                        : file.gif->SColorMap;
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->ColorCount, c.table);
        // The reduction's colours, pixel for pixel, as the frame's own drawing gives them.
        TGIFImage ours;
        TReadOnlyMemoryStream s(bytes.data(), bytes.size());
        ours.LoadFromStream(s);
        const TGIFSubImage& frame = ours.Frames()[0];
        const GifByteType* raster = file.gif->SavedImages[0].RasterBits;
        for (int i = 0; i < 24 * 10; ++i) {
            ASSERT_LT(raster[i], map->ColorCount);
            const GifColorType g = map->Colors[raster[i]];
            const RGBColor o = frame.ColorMap().RGBAt(frame.PixelData()[static_cast<size_t>(i)]);
            ASSERT_TRUE(g.Red == o.r && g.Green == o.g && g.Blue == o.b) << i;
        }
    }
    // Two colours in 45 bytes, where the reduction's full table alone took 768.
    TEncodeOptions defaults;
    defaults.SetReduction = true;
    defaults.Reduction = ReductionMethod::ReduceByOctreeSystem;
    EXPECT_EQ(Encoded(Stripes(8, 8, 2), defaults).size(), 45u);
}
