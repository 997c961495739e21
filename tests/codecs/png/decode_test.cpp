// Decoding: the data reader across IDAT chunks, filters, Adam7, sample conversion and
// the ends of broken or odd zlib streams.
#include <gtest/gtest.h>

#include "png_test_util.h"

using namespace vorlix;
using namespace pngtest;

namespace {

// 7 x 5 RGB lines with every filter type: the bytes are filtered by the test itself.
std::vector<uint8_t> FilteredRgb(int w, int h, std::vector<uint8_t>* pixels) {
    const int line = 3 * w;
    std::vector<uint8_t> px(size_t(line) * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + (i / 5) * 11);
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        const int type = y % 5;
        raw.push_back(uint8_t(type));
        for (int x = 0; x < line; ++x) {
            int v = px[size_t(y) * line + x];
            int a = x >= 3 ? px[size_t(y) * line + x - 3] : 0;
            int b = y > 0 ? px[size_t(y - 1) * line + x] : 0;
            int c = x >= 3 && y > 0 ? px[size_t(y - 1) * line + x - 3] : 0;
            int pred = type == 1   ? a
                       : type == 2 ? b
                       : type == 3 ? (a + b) / 2
                       : type == 4 ? PaethPredictor(a, b, c)
                                   : 0;
            raw.push_back(uint8_t(v - pred));
        }
    }
    *pixels = px;
    return raw;
}

void ExpectRgbStore(const TPNGObject& png, const std::vector<uint8_t>& px) {
    const TChunkIHDR& h = png.HeaderChunk();
    for (int y = 0; y < h.Height; ++y)
        for (int x = 0; x < h.Width; ++x) {
            const uint8_t* s = h.StoreRow(y) + 3 * x;
            const uint8_t* p = px.data() + (size_t(y) * h.Width + x) * 3;
            ASSERT_EQ(s[2], p[0]) << x << "," << y;
            ASSERT_EQ(s[1], p[1]);
            ASSERT_EQ(s[0], p[2]);
        }
}

TEST(PngDecode, DataSplitAnywhereDecodesTheSame) {
    std::vector<uint8_t> px;
    std::vector<uint8_t> z = Zlib(FilteredRgb(7, 5, &px));
    // One chunk; cut inside the zlib header; cut inside a line with an empty chunk between.
    for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, {1}, {1, 2, 9}, {10, 10, 20}, {z.size() - 1}}) {
        TPNGObject png;
        Load(png, PngBuilder().Ihdr(7, 5, 8, 2).Idat(z, cuts).Iend().bytes);
        ExpectRgbStore(png, px);
        EXPECT_EQ(png.ChunkList.Count(), 3);
    }
    // An empty chunk's CRC is still checked.
    std::vector<uint8_t> bytes = PngBuilder().Ihdr(7, 5, 8, 2).Idat(z, {10, 10}).Iend().bytes;
    const size_t emptyCrc = 8 + 25 + 12 + 10 + 8;
    bytes[emptyCrc] ^= 1;
    EXPECT_TRUE(LoadThrows<EPngInvalidCRC>(bytes));
}

TEST(PngDecode, BrokenDataGiveTheirErrors) {
    std::vector<uint8_t> px;
    std::vector<uint8_t> z = Zlib(FilteredRgb(7, 5, &px));
    std::vector<uint8_t> bad = z;
    bad[0] = 0x00;
    TPNGObject png;
    try {
        Load(png, PngBuilder().Ihdr(7, 5, 8, 2).Idat(bad).Iend().bytes);
        FAIL();
    } catch (const EPNGZLIBError& e) {
        const std::string m = e.what();
        EXPECT_EQ(
            m.rfind("Could not decompress the image because it contains invalid compressed data.\r\n Description: ", 0),
            0u);
        EXPECT_EQ(m.substr(m.size() - 15), "data error (-3)");
    }
    // The data continue into a chunk that is not IDAT.
    EXPECT_TRUE(LoadThrows<EPNGMissingMultipleIDAT>(PngBuilder()
                                                        .Ihdr(7, 5, 8, 2)
                                                        .Idat(std::vector<uint8_t>(z.begin(), z.begin() + 20))
                                                        .Chunk("tEXt", {'a', 0})
                                                        .Iend()
                                                        .bytes));
}

TEST(PngDecode, StreamsThatStopGivingRowsEndTheDecoding) {
    std::vector<uint8_t> px;
    std::vector<uint8_t> raw = FilteredRgb(7, 5, &px);
    // A complete stream holding only two rows: the rest stays 0, the file loads.
    std::vector<uint8_t> two(raw.begin(), raw.begin() + 2 * 22);
    TPNGObject png;
    Load(png, PngBuilder().Ihdr(7, 5, 8, 2).Idat(Zlib(two)).Iend().bytes);
    EXPECT_EQ(png.PixelAt(0, 1), RGBColor(px[21], px[22], px[23]));
    EXPECT_EQ(png.PixelAt(3, 4), kBlack);
    EXPECT_EQ(png.ChunkList.Count(), 3);
    // A stream that asks for a preset dictionary gives no rows and does not hang.
    TPNGObject dict;
    Load(dict, PngBuilder().Ihdr(7, 5, 8, 2).Idat({0x78, 0xBB, 0, 0, 0, 1, 3, 0}).Iend().bytes);
    EXPECT_EQ(dict.PixelAt(0, 0), kBlack);
    EXPECT_EQ(dict.ChunkList.Count(), 3);
}

TEST(PngDecode, TheCrcIsReadAfterTheWholePayload) {
    // Data complete long before the end of a payload larger than one input block.
    std::vector<uint8_t> px;
    std::vector<uint8_t> z = Zlib(FilteredRgb(7, 5, &px));
    z.resize(z.size() + 200000, 0xAB);
    TPNGObject png;
    Load(png, PngBuilder().Ihdr(7, 5, 8, 2).Idat(z).Chunk("tEXt", {'k', 0, 'v'}).Iend().bytes);
    ExpectRgbStore(png, px);
    EXPECT_EQ(png.ChunkList.Count(), 4);
}

// The Adam7 file of a picture: lines of every pass; the first line of pass 5 Up-filtered
// against the cleared previous line, the others unfiltered.
std::vector<uint8_t> Interlace(const std::vector<uint8_t>& px, int w, int h, int bpp) {
    std::vector<uint8_t> raw;
    for (int p = 0; p < 7; ++p) {
        const Adam7Pass& a = kAdam7[p];
        int pw = (w - a.firstColumn + a.columnStep - 1) / a.columnStep;
        if (pw == 0) continue;
        bool first = true;
        for (int y = a.firstRow; y < h; y += a.rowStep) {
            raw.push_back(p == 5 && first ? 2 : 0);
            first = false;
            for (int x = a.firstColumn; x < w; x += a.columnStep)
                for (int c = 0; c < bpp; ++c) raw.push_back(px[(size_t(y) * w + x) * bpp + c]);
        }
    }
    return raw;
}

TEST(PngDecode, InterlacedPicturesEqualTheirSequentialTwins) {
    for (const auto& size : {std::pair{1, 1}, {3, 3}, {9, 10}, {2, 17}}) {
        // Plain ints, not a structured binding: clang 14 cannot capture a binding in the lambda below.
        const int w = size.first;
        const int h = size.second;
        std::vector<uint8_t> px(size_t(w) * h * 3);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 29 + 3);
        TPNGObject seq, adam;
        Load(seq, SimplePng(w, h, 8, 2, RawLines(3 * w, h, [&](int x, int y) { return px[size_t(y) * 3 * w + x]; })));
        Load(adam, SimplePng(w, h, 8, 2, Interlace(px, w, h, 3), {}, 1));
        EXPECT_EQ(adam.HeaderChunk().PixelRows(), seq.HeaderChunk().PixelRows()) << w << "x" << h;
        EXPECT_EQ(adam.InterlaceKind, 1);
    }
}

TEST(PngDecode, TwoBitGrayShowsItsFullRange) {
    // Samples 0..3 show 0, 85, 170, 255, sequential or interlaced.
    std::vector<uint8_t> seqRaw = {0, 0x1B, 0xE4};  // 0 1 2 3 | 3 2 1 0
    const std::vector<uint8_t> want = {0, 85, 170, 255, 255, 170, 85, 0};
    TPNGObject seq;
    Load(seq, SimplePng(8, 1, 2, 0, seqRaw));
    TPNGObject adam;
    std::vector<uint8_t> px = {0, 1, 2, 3, 3, 2, 1, 0};
    // Passes of an 8x1 picture: 0 (col 0), 1 (col 4), 3 (col 2, 6), 5 (cols 1, 3, 5, 7).
    std::vector<uint8_t> adamRaw = {0, uint8_t(px[0] << 6),
                                    0, uint8_t(px[4] << 6),
                                    0, uint8_t(px[2] << 6 | px[6] << 4),
                                    0, uint8_t(px[1] << 6 | px[3] << 4 | px[5] << 2 | px[7])};
    Load(adam, SimplePng(8, 1, 2, 0, adamRaw, {}, 1));
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(seq.PixelAt(x, 0), RGBColor(want[x], want[x], want[x])) << x;
        EXPECT_EQ(adam.PixelAt(x, 0), RGBColor(want[x], want[x], want[x])) << x;
    }
    EXPECT_EQ(seq.HeaderChunk().StoreRow(0)[0], 0x05);  // entries 0 and 5
}

TEST(PngDecode, SixteenBitSamplesKeepTheirLowBytes) {
    TPNGObject png;
    Load(png, SimplePng(2, 1, 16, 2, RawLines(12, 1, [](int x, int) { return x % 2 ? 0x34 : 0x12; })));
    const TChunkIHDR& h = png.HeaderChunk();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(h.StoreRow(0)[i], 0x12);
        EXPECT_EQ(h.LowRow(0)[i], 0x34);
    }
}

TEST(PngDecode, UnknownFilterTypesAreNone) {
    std::vector<uint8_t> raw = {5, 10, 20, 30, 6, 1, 2, 3};
    TPNGObject png;
    Load(png, SimplePng(3, 2, 8, 0, raw));
    EXPECT_EQ(png.PixelAt(2, 0), RGBColor(30, 30, 30));
    EXPECT_EQ(png.PixelAt(1, 1), RGBColor(2, 2, 2));
}

}  // namespace
