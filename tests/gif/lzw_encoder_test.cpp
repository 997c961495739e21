/*
 * Checks the image data that the LZW and run-length GIF encoders write, both as exact bytes and by
 * decoding it back to the same pixels. Some tests call an encoder directly, and TraceClears then
 * replays its codes with bookkeeping separate from the library's decoder. Others build a
 * TGIFImage, save it and inspect or reload the file. The rest cover sub-block cutting, the error
 * for a pixel beyond the colour table, and the arithmetic behind run costs.
 */
#include <gtest/gtest.h>

#include <random>

#include "gif/lzw_encoder.h"
#include "gif_test_util.h"
#include "image/gif_exception.h"

using namespace vorlix;
using namespace giftest;

namespace {
// Takes width before height, while the encoder wants height first; swapping them would still
// compile. Empty pixels are passed as a null pointer.
Bytes Encode(TGIFEncoder&& enc, int bits, int limit, const Bytes& px, int w, int h, bool interlaced = false) {
    TMemoryStream s;
    enc.Encode(s, bits, limit, px.empty() ? nullptr : px.data(), interlaced, h, w);
    return s.Bytes();
}

// Reads back the codes of image data the way a decoder tracks code sizes, noting every
// clear: (codes since the previous clear, the decoder's next free code, the code size).
struct ClearSeen {
    int nextFree;
    int codeSize;
};
std::vector<ClearSeen> TraceClears(const Bytes& data, int* maxSize) {
    int m = data[0];
    Bytes packed;
    // Joins the sub-blocks: a length byte, then that many data bytes, until a zero length. Codes
    // may straddle two blocks, so they can be read only after joining.
    for (size_t at = 1; at < data.size() && data[at] != 0; at += data[at] + 1)
        packed.insert(packed.end(), data.begin() + static_cast<long>(at + 1),
                      data.begin() + static_cast<long>(at + 1 + data[at]));
    // With m = 8 the clear code is 256, the end code 257, the first free code 258, and codes start
    // 9 bits wide.
    int clear = 1 << m, size = m + 1, next = clear + 2;
    bool first = true;
    std::vector<ClearSeen> clears;
    *maxSize = 0;
    size_t bit = 0;
    while (bit + static_cast<size_t>(size) <= packed.size() * 8) {
        int code = 0;
        for (int i = 0; i < size; ++i, ++bit)
            if (packed[bit / 8] & (1 << (bit % 8))) code |= 1 << i;
        *maxSize = std::max(*maxSize, size);
        if (code == clear) {
            // Recorded before the reset, so the entry shows how full the table was when the clear
            // arrived.
            clears.push_back({next, size});
            size = m + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (code == clear + 1) break;
        // The first code after a clear has no predecessor to extend, so it adds no entry. Each
        // later one does, and when next reaches 512 the 9-bit codes grow to 10; growth stops at 12
        // bits.
        if (!first && next < 4096) {
            ++next;
            if (next >= (1 << size) && size < 12) ++size;
        }
        first = false;
    }
    return clears;
}
}  // namespace

TEST(GifEncoder, TwoColoursUseMinimumCodeSizeTwo) {
    TGIFImage img;
    auto f = std::make_unique<TGIFSubImage>(&img);
    f->ColorMap().AppendColor(0);
    f->ColorMap().AppendColor(0xFFFFFF);
    f->SetFrameBounds(0, 0, 4, 1);
    img.AppendFrame(std::move(f));
    Bytes file = SaveGif(img);
    // header 13 + local table 6 + descriptor 10 → the code size byte follows
    ASSERT_GT(file.size(), 30u);
    // The 6 is two colours of three bytes each. One bit would index them, but GIF allows no
    // minimum code size below 2.
    EXPECT_EQ(file[13 + 10 + 6], 2);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
}

TEST(GifEncoder, FrameWithoutLocalTableUsesTheLargestMap) {
    TGIFImage img;
    for (int i = 0; i < 256; ++i) img.ScreenHeader().ColorMap().AppendColor(MakeColorWord(uint8_t(i), 0, 0));
    auto f = std::make_unique<TGIFSubImage>(&img);
    f->SetFrameBounds(0, 0, 2, 1);
    f->RowOf(0)[1] = 255;
    img.AppendFrame(std::move(f));
    Bytes file = SaveGif(img);
    EXPECT_EQ(file[13 + 768 + 10], 8);
    EXPECT_EQ(LoadGif(file)->Frames()[0].PixelData(), (std::vector<uint8_t>{0, 255}));
}

TEST(GifEncoder, EmptyFrameWritesOnlyTheEndCode) {
    // The unary plus turns both lambdas into plain function pointers, giving the list a single
    // element type.
    for (auto* make : {+[]() -> std::unique_ptr<TGIFEncoder> { return std::make_unique<TLZWEncoder>(); },
                       +[]() -> std::unique_ptr<TGIFEncoder> { return std::make_unique<TRLEEncoder>(); }}) {
        for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {3, 3}}) {
            TMemoryStream s;
            make()->Encode(s, 1, 2, nullptr, false, h, w);
            // Code size 2, a block of one byte, then the terminator. With code size 2 the clear
            // code is 4 and the end code 5, which fits in that byte.
            EXPECT_EQ(s.Bytes(), (Bytes{2, 1, 5, 0}));
        }
    }
}

TEST(GifEncoder, WriterCutsWholeSubBlocksWithoutAnEmptyOne) {
    // At 255, 510 and 765 the last block is exactly full. A zero-length block there would read as
    // the end of the data.
    for (size_t n : {1u, 254u, 255u, 256u, 510u, 765u}) {
        TMemoryStream s;
        Bytes data(n, 7);
        {
            TGIFWriter w(s);
            w.Write(data.data(), data.size());
            w.Flush();
        }
        Bytes want = SubBlocks(data, 255, false);
        EXPECT_EQ(s.Bytes(), want) << n;
    }
    TMemoryStream s;
    TGIFWriter w(s);
    uint8_t b;
    EXPECT_THROW(w.Read(&b, 1), EInvalidOperation);
    EXPECT_THROW(w.Seek(0, SeekOrigin::Begin), EInvalidOperation);
}

TEST(GifEncoder, InterlacedShortFramesRoundTrip) {
    // Interlacing stores rows from 0, 4, 2 and 1 in steps of 8, 8, 4 and 2. Heights below 5 leave
    // passes empty, and height 9 is the first to put two rows in the first pass.
    for (auto enc : {TGIFEncoding::EncodeLzw, TGIFEncoding::EncodeRle})
        for (int h = 1; h <= 9; ++h) {
            TGIFImage img;
            img.GifEncoding = enc;
            for (int i = 0; i < 16; ++i) img.ScreenHeader().ColorMap().AppendColor(MakeColorWord(uint8_t(i), 0, 0));
            auto f = std::make_unique<TGIFSubImage>(&img);
            f->SetFrameBounds(0, 0, 3, h);
            f->SetInterlaced(true);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < 3; ++x) f->RowOf(y)[x] = static_cast<uint8_t>(y + x);
            Bytes px = f->PixelData();
            img.AppendFrame(std::move(f));
            Bytes file = SaveGif(img);
            auto back = LoadGif(file);
            EXPECT_TRUE(back->Frames()[0].Interlaced());
            EXPECT_EQ(back->Frames()[0].PixelData(), px) << "height " << h;
            // A second, independent decoder catches a row order that our encoder and decoder might
            // both get wrong.
            GiflibFile ref(file);
            ASSERT_TRUE(ref.Ok());
            EXPECT_EQ(0, std::memcmp(ref.gif->SavedImages[0].RasterBits, px.data(), px.size()));
        }
}

TEST(GifEncoder, LzwReachesTwelveBitsAndClearsBeforeCode4095) {
    std::mt19937 rng(7);
    Bytes px(300000);
    for (auto& p : px) p = static_cast<uint8_t>(rng());
    Bytes data = Encode(TLZWEncoder(), 8, 256, px, 600, 500);
    int maxSize = 0;
    auto clears = TraceClears(data, &maxSize);
    EXPECT_EQ(maxSize, 12);
    ASSERT_GE(clears.size(), 3u);
    // A clear that opens the stream would show the starting state, 258 and 9 bits, so checking
    // begins at the second. Going from 258 to 4095 takes 3837 entries, hence 3838 codes between
    // clears.
    for (size_t i = 1; i < clears.size(); ++i) {
        EXPECT_EQ(clears[i].nextFree, 4095) << i;
        EXPECT_EQ(clears[i].codeSize, 12) << i;
    }
}

TEST(GifEncoder, RleLongSingleColourRunsDecodeExactlyAcrossClears) {
    for (int bits : {1, 2, 3, 4, 8}) {
        Bytes px(200000, static_cast<uint8_t>((1 << bits) - 1));
        for (size_t i = 150000; i < px.size(); ++i) px[i] = 0;
        Bytes data = Encode(TRLEEncoder(), bits, 1 << bits, px, 1000, 200);
        int maxSize = 0;
        EXPECT_GT(TraceClears(data, &maxSize).size(), 1u);
        TGIFImage img;
        auto f = std::make_unique<TGIFSubImage>(&img);
        f->SetFrameBounds(0, 0, 1000, 200);
        TReadOnlyMemoryStream s(data.data(), data.size());
        f->DecodePixels(s);
        EXPECT_EQ(f->PixelData(), px) << bits;
        // The decoder must also consume the block terminator, or whatever follows in a file would
        // be read from the wrong place.
        EXPECT_EQ(s.Position(), s.Size());
    }
}

TEST(GifEncoder, PixelOutsideTheTableIsAnError) {
    for (auto enc : {TGIFEncoding::EncodeLzw, TGIFEncoding::EncodeRle}) {
        TGIFImage img;
        img.GifEncoding = enc;
        auto f = std::make_unique<TGIFSubImage>(&img);
        f->ColorMap().AppendColor(0);
        f->ColorMap().AppendColor(1);
        f->ColorMap().AppendColor(2);
        f->SetFrameBounds(0, 0, 2, 1);
        // Three colours need two bits, and 3 still fits in two bits, so only a comparison with the
        // colour count can reject it.
        f->RowOf(0)[1] = 3;
        img.AppendFrame(std::move(f));
        try {
            SaveGif(img);
            ADD_FAILURE();
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
    }
}

TEST(GifEncoder, TriangleCostAndIntSqrt) {
    for (int x = 0; x < 20000; ++x) {
        int r = IntSqrt(x);
        ASSERT_LE(r * r, x) << x;
        ASSERT_GT((r + 1) * (r + 1), x) << x;
    }
    // Runs of 1, 2, 3 ... pixels: count pixels need k codes with k(k+1)/2 >= count.
    EXPECT_EQ(TriangleCost(1, 100), 1);
    EXPECT_EQ(TriangleCost(3, 100), 2);
    EXPECT_EQ(TriangleCost(4, 100), 3);
    // Four codes cover 1 + 2 + 3 + 4 = 10 pixels exactly; an eleventh pixel needs a fifth code.
    EXPECT_EQ(TriangleCost(10, 100), 4);
    EXPECT_EQ(TriangleCost(11, 100), 5);
    // With at most n codes per table the rest starts over.
    EXPECT_EQ(TriangleCost(6 + 6 + 1, 3), 3 + 3 + 1);
}
