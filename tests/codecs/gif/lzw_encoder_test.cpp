#include <gtest/gtest.h>

#include <map>
#include <random>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/lzw_encoder.h"
#include "gif_test_util.h"

using namespace vorlix;
using namespace giftest;

namespace {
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
    for (size_t at = 1; at < data.size() && data[at] != 0; at += data[at] + 1)
        packed.insert(packed.end(), data.begin() + static_cast<long>(at + 1),
                      data.begin() + static_cast<long>(at + 1 + data[at]));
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
            clears.push_back({next, size});
            size = m + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (code == clear + 1) break;
        if (!first && next < 4096) {
            ++next;
            if (next >= (1 << size) && size < 12) ++size;
        }
        first = false;
    }
    return clears;
}

// Plain LZW with a map of strings and a clear only when the next code would be 4095: what the
// encoder writes whenever its table never runs out of slots. Takes the pixels in walk order.
// The encoder's hand-written pixel loops keep to it by the invariants listed above the LZW
// section of codecs/gif/lzw_encoder.cpp; LzwMatchesPlainLzwOnEveryTable holds them to it.
Bytes PlainLzw(int m, const Bytes& px) {
    const int clear = 1 << m, end = clear + 1;
    int size = m + 1, next = clear + 2;
    Bytes packed;
    uint64_t acc = 0;
    int held = 0;
    auto put = [&](int code) {
        acc |= static_cast<uint64_t>(code) << held;
        for (held += size; held >= 8; held -= 8, acc >>= 8) packed.push_back(static_cast<uint8_t>(acc));
    };
    std::map<std::pair<int, int>, int> table;
    put(clear);
    int prefix = px[0];
    for (size_t i = 1; i < px.size(); ++i) {
        auto it = table.find({prefix, px[i]});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        if (size < 12 && next > (1 << size) - 1) ++size;
        if (next >= 4095) {
            put(clear);
            size = m + 1;
            next = clear + 2;
            table.clear();
        } else {
            table[{prefix, px[i]}] = next++;
        }
        prefix = px[i];
    }
    put(prefix);
    if (size < 12 && next > (1 << size) - 1) ++size;
    put(end);
    if (held > 0) packed.push_back(static_cast<uint8_t>(acc));
    Bytes out{static_cast<uint8_t>(m)};
    Append(out, SubBlocks(packed));
    return out;
}

Bytes InterlaceOrder(const Bytes& px, int w, int h) {
    Bytes out;
    for (const TInterlacePass& pass : kInterlacePasses)
        for (int y = pass.First; y < h; y += pass.Step)
            out.insert(out.end(), &px[size_t(y) * w], &px[size_t(y) * w] + w);
    return out;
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
    for (auto* make : {+[]() -> std::unique_ptr<TGIFEncoder> { return std::make_unique<TLZWEncoder>(); },
                       +[]() -> std::unique_ptr<TGIFEncoder> { return std::make_unique<TRLEEncoder>(); }}) {
        for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {3, 3}}) {
            TMemoryStream s;
            make()->Encode(s, 1, 2, nullptr, false, h, w);
            EXPECT_EQ(s.Bytes(), (Bytes{2, 1, 5, 0}));
        }
    }
}

TEST(GifEncoder, WriterCutsWholeSubBlocksWithoutAnEmptyOne) {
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
    for (size_t i = 1; i < clears.size(); ++i) {
        EXPECT_EQ(clears[i].nextFree, 4095) << i;
        EXPECT_EQ(clears[i].codeSize, 12) << i;
    }
}

// The 4004 slots a walk of the hashed table can reach outnumber the strings stored between two
// clears at a minimum code size of 7 (3965) or 8 (3837): there its store never fails, which is
// what lets those frames take any exact table. A 4005th string of one walk finds no slot.
TEST(GifEncoder, HashWalkHoldsEveryStringOfSevenAndEightBitFrames) {
    THashTable probe;
    auto startOf = [&](uint32_t key) {
        uint32_t slot = 0;
        EXPECT_EQ(probe.FindCodeOrSlot(key, &slot), -1);
        return slot;
    };
    // Slot 1's walk: the powers of two modulo 8009. Keys starting on it, one for each slot.
    std::vector<bool> onWalk(THashTable::kSlots);
    for (uint32_t s = 1, i = 0; i < 4004; ++i, s = 2 * s % THashTable::kSlots) onWalk[s] = true;
    std::vector<uint32_t> keys;
    for (uint32_t key = 0; key < (1u << 20) && keys.size() < 4005; ++key)
        if (onWalk[startOf(key)]) keys.push_back(key);
    ASSERT_EQ(keys.size(), 4005u);
    THashTable table;
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t slot = 0;
        ASSERT_EQ(table.FindCodeOrSlot(keys[i], &slot), -1);
        EXPECT_EQ(table.StoreAt(slot, keys[i], 300 + int(i % 3000)), i < 4004) << i;
    }
}

// Both tables the encoder uses (the small frames' and the large ones') against a plain map, at
// every code size: random data clearing many times, frames ending on a clear or next to one,
// single colours, a partial palette, interlaced rows, pixels above a 7-bit clear code.
TEST(GifEncoder, LzwMatchesPlainLzwOnEveryTable) {
    struct Case {
        const char* name;
        int bits, limit, w, h;
        int colours;  // pixel values drawn from 0..colours-1; 1 is a single colour
        bool interlaced = false;
    };
    const int big = int(TLZWEncoder::kDirectMinPixels);
    std::vector<Case> cases = {
        {"random 2 bits", 2, 4, 400, 300, 4},
        {"random 3 bits", 3, 8, 400, 300, 8},
        {"random 4 bits", 4, 16, 400, 300, 16},
        {"random 5 bits", 5, 32, 400, 300, 32},
        {"random 6 bits", 6, 64, 400, 300, 64},
        {"random 7 bits", 7, 128, 400, 300, 128},
        {"random 8 bits", 8, 256, 400, 300, 256},
        {"8 bits, small frame", 8, 256, 100, 90, 256},
        {"8 bits, just under the direct table", 8, 256, big - 1, 1, 256},
        {"8 bits, just at it", 8, 256, big, 1, 256},
        {"7 bits, few colours", 7, 128, 300, 300, 5},
        {"8 bits, one colour", 8, 256, 700, 700, 1},
        {"8 bits, partial palette", 8, 200, 400, 300, 200},
        {"7 bits, bytes past the clear code", 7, 256, 400, 300, 256},
        {"8 bits, interlaced", 8, 256, 301, 203, 256, true},
        {"7 bits, interlaced", 7, 128, 257, 250, 128, true},
    };
    // Frames that end exactly on a clear, one pixel before it and one after: the first clear
    // past the direct table's threshold, found with the plain coder.
    std::mt19937 rng(11);
    Bytes noise(size_t(big) * 3);
    for (auto& p : noise) p = static_cast<uint8_t>(rng());
    size_t clearAt = 0;
    {
        std::map<std::pair<int, int>, int> table;
        int prefix = noise[0], next = 258;
        for (size_t i = 1; i < noise.size() && !clearAt; ++i) {
            if (auto it = table.find({prefix, noise[i]}); it != table.end()) {
                prefix = it->second;
                continue;
            }
            if (next >= 4095) {
                if (i >= size_t(big)) clearAt = i + 1;
                table.clear();
                next = 258;
            } else {
                table[{prefix, noise[i]}] = next++;
            }
            prefix = noise[i];
        }
    }
    ASSERT_GT(clearAt, size_t(big));
    for (int d : {-1, 0, 1}) {
        Bytes px(noise.begin(), noise.begin() + long(clearAt) + d);
        EXPECT_EQ(Encode(TLZWEncoder(), 8, 256, px, int(px.size()), 1), PlainLzw(8, px)) << "clear " << d;
    }
    for (const Case& c : cases) {
        Bytes px(size_t(c.w) * c.h);
        for (auto& p : px) p = static_cast<uint8_t>(c.colours == 1 ? 77 : rng() % uint32_t(c.colours));
        Bytes want = PlainLzw(c.bits < 2 ? 2 : c.bits, c.interlaced ? InterlaceOrder(px, c.w, c.h) : px);
        EXPECT_EQ(Encode(TLZWEncoder(), c.bits, c.limit, px, c.w, c.h, c.interlaced), want) << c.name;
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
        f->RowOf(0)[1] = 3;
        img.AppendFrame(std::move(f));
        try {
            SaveGif(img);
            ADD_FAILURE();
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color not in color table");
        }
    }
    // A large frame, first or last pixel outside a partial 8-bit palette.
    for (size_t at : {size_t{0}, size_t{300 * 300 - 1}}) {
        Bytes px(300 * 300, 5);
        px[at] = 200;
        EXPECT_THROW(Encode(TLZWEncoder(), 8, 200, px, 300, 300), GIFException) << at;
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
    EXPECT_EQ(TriangleCost(10, 100), 4);
    EXPECT_EQ(TriangleCost(11, 100), 5);
    // With at most n codes per table the rest starts over.
    EXPECT_EQ(TriangleCost(6 + 6 + 1, 3), 3 + 3 + 1);
}
