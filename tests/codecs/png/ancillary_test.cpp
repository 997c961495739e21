// PLTE, tRNS, gAMA, pHYs, tIME, tEXt and zTXt: reading, writing, keys and the mends.
#include <gtest/gtest.h>

#include "png_test_util.h"

using namespace vorlix;
using namespace pngtest;

namespace {

// Entry i is (i, 255 - i, i / 2), so entry 3 is (3, 252, 1). Red equals the index, which lets a
// test tell from a colour alone which entry it came from; this holds up to 256 entries.
std::vector<uint8_t> Palette(int entries) {
    std::vector<uint8_t> p(3 * size_t(entries));
    for (int i = 0; i < entries; ++i) {
        p[3 * i] = uint8_t(i);
        p[3 * i + 1] = uint8_t(255 - i);
        p[3 * i + 2] = uint8_t(i / 2);
    }
    return p;
}

// Builds a colour type 3 picture whose line bytes count up from 0, so at depth 8 the pixel at x
// uses palette entry x. A null trns leaves the chunk out altogether, which is not the same as an
// empty tRNS.
std::vector<uint8_t> Paletted(int w, int h, const std::vector<uint8_t>& plte, const std::vector<uint8_t>* trns,
                              int depth = 8) {
    // PNG requires PLTE to come before tRNS, so the order in this list matters.
    std::vector<RawChunk> before = {{"PLTE", plte}};
    if (trns) before.push_back({"tRNS", *trns});
    return SimplePng(w, h, depth, 3, RawLines(int(PngLineLength(3, depth, w)), h, [](int x, int) { return x; }),
                     before);
}

TEST(PngPalette, EntryCountsAreChecked) {
    TPNGObject png;
    Load(png, Paletted(4, 1, Palette(256), nullptr));
    EXPECT_EQ(png.ChunkList.Find<TChunkPLTE>()->EntryCount, 256);
    EXPECT_EQ(png.ChunkList.Find<TChunkPLTE>()->Entry(3), RGBColor(3, 252, 1));
    EXPECT_THROW(png.ChunkList.Find<TChunkPLTE>()->Entry(256), EPngError);
    // 771 bytes are 257 whole entries, one more than an 8-bit index can reach; 10 is not a
    // multiple of 3; 0 is a palette without entries.
    for (size_t bytes : {771u, 10u, 0u}) {
        std::vector<uint8_t> p(bytes, 7);
        EXPECT_TRUE(LoadThrows<EPNGInvalidPalette>(Paletted(4, 1, p, nullptr))) << bytes;
    }
    std::vector<uint8_t> longTrns(257, 0);
    EXPECT_TRUE(LoadThrows<EPNGInvalidPalette>(Paletted(4, 1, Palette(4), &longTrns)));
}

// The key is the first entry whose alpha is 0, and black where there is none.
TEST(PngTransparency, PaletteValuesDecideSingleColourAndKey) {
    struct Case {
        std::vector<uint8_t> values;
        bool single;
        TPNGTransparency kind;
        RGBColor key;
    };
    // With {255, 0, 255} only entry 1 is clear, so its colour (1, 254, 0) is the key. Two zeros,
    // or a 128 beside a 0, cannot be told by one colour and need real alpha. A lone 128 still
    // counts as single, but no entry is 0, hence black, which is not in this palette.
    const Case cases[] = {
        {{255, 0, 255}, true, ColorKeyTransparency, RGBColor(1, 254, 0)},
        {{0, 0}, false, AlphaTransparency, RGBColor(0, 255, 0)},
        {{128}, true, ColorKeyTransparency, kBlack},
        {{255, 128, 0}, false, AlphaTransparency, RGBColor(2, 253, 1)},
    };
    for (const Case& c : cases) {
        TPNGObject png;
        Load(png, Paletted(4, 1, Palette(4), &c.values));
        const TChunktRNS* t = png.ChunkList.Find<TChunktRNS>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->SingleColorTransparency, c.single);
        EXPECT_EQ(png.TransparencyKind(), c.kind);
        EXPECT_EQ(png.KeyColor(), c.key);
        // tRNS may be shorter than the palette; entries past its end are opaque.
        EXPECT_EQ(t->AlphaValues[200], 255);
    }
}

TEST(PngTransparency, GrayKeysFindTheEntryTheirSampleDecodesTo) {
    // 8-bit: 00 80 is entry 128. 16-bit: the whole sample counts, so 00 80 is the entry
    // of high byte 0, not 128. 2-bit: sample 2 is entry 10 of the 4-bit store.
    struct Case {
        int depth;
        std::vector<uint8_t> key;
        RGBColor want;
    };
    // The pixels are all 0, so the expected colour can come only from the tRNS sample. For depth
    // 2, sample 2 of 0..3 scales to 2 * 85 = 170, the same gray as 10 * 17 in a 4-bit table.
    const Case cases[] = {{8, {0x00, 0x80}, RGBColor(128, 128, 128)},
                          {16, {0x00, 0x80}, kBlack},
                          {16, {0x80, 0x00}, RGBColor(128, 128, 128)},
                          {2, {0x00, 0x02}, RGBColor(170, 170, 170)}};
    for (const Case& c : cases) {
        TPNGObject png;
        Load(png,
             SimplePng(4, 1, c.depth, 0, RawLines(int(PngLineLength(0, c.depth, 4)), 1, [](int, int) { return 0; }),
                       {{"tRNS", c.key}}));
        EXPECT_EQ(png.TransparencyKind(), ColorKeyTransparency);
        EXPECT_EQ(png.KeyColor(), c.want) << "depth " << c.depth;
    }
}

TEST(PngTransparency, SetKeyColorWritesThePayloadOfTheColourType) {
    TPNGObject png;
    Load(png, Paletted(4, 1, Palette(4), nullptr));
    TChunktRNS t(&png);
    t.SetKeyColor(RGBColor(2, 253, 1));  // entry 2
    // The payload ends at the key's entry: 255, 255, 0. Later entries need no byte, being opaque
    // by default.
    EXPECT_EQ(t.PayloadSize(), 3);
    EXPECT_EQ(t.AlphaValues[0], 255);
    EXPECT_EQ(t.AlphaValues[1], 255);
    EXPECT_EQ(t.AlphaValues[2], 0);
    // The zero left at entry 2 by the call before must not survive, so the payload shrinks to one
    // opaque value.
    t.SetKeyColor(RGBColor(9, 9, 9));  // not in the table: everything stays opaque
    EXPECT_EQ(t.PayloadSize(), 1);
    EXPECT_EQ(t.AlphaValues[0], 255);
    EXPECT_FALSE(t.SingleColorTransparency);
}

TEST(PngGamma, TablesFollowTheFileGamma) {
    auto load = [](std::vector<uint8_t> gama) {
        auto png = std::make_unique<TPNGObject>();
        Load(*png, SimplePng(1, 1, 8, 2, RawLines(3, 1, [](int, int) { return 0; }), {{"gAMA", gama}}));
        return png;
    };
    auto full = load({0x00, 0x01, 0x86, 0xA0});  // 100000
    // The file value is gamma times 100000, here 1.0, and the exponent is 1 / (1.0 * 2.2). So 255
    // * (128 / 255)^0.4545 = 186.4, rounded to 186.
    EXPECT_EQ(full->GammaIn[128], 186);
    EXPECT_EQ(full->GammaIn[255], 255);
    EXPECT_EQ(full->GammaIn[0], 0);
    // The way back undoes the forward table. Both 127 and 128 go to 186 there, and the higher is
    // expected; raising 186 / 255 to 2.2 directly would give 127.4.
    EXPECT_EQ(full->GammaOut[186], 128);
    auto typical = load({0x00, 0x00, 0xB1, 0x8F});  // 45455: e = 1 / 1.00001
    for (int i = 0; i < 256; ++i) ASSERT_EQ(typical->GammaIn[size_t(i)], i);
    // A gamma of 0 would mean dividing by zero in the exponent, so the table must stay the
    // identity.
    auto zero = load({0, 0, 0, 0});
    EXPECT_EQ(zero->GammaIn[128], 128);
    // A malformed gAMA is kept in the file but not applied (it would read as 0.00001).
    auto malformed = load({0x00, 0x01, 0x86});
    EXPECT_EQ(malformed->GammaIn[128], 128);
    EXPECT_EQ(SplitChunks(Save(*malformed))[1].payload.size(), 3u);
}

TEST(PngText, TextChunksReadAndWriteBack) {
    const std::vector<uint8_t> text = {'T', 'i', 't', 'l', 'e', 0, 'h', 'e', 'l', 'l', 'o'};
    TPNGObject png;
    Load(png, SimplePng(1, 1, 8, 0, RawLines(1, 1, [](int, int) { return 0; }),
                        {{"tEXt", text},
                         {"tEXt", {'a', 'b'}},
                         {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
                         {"tIME", {0x07, 0xD0, 1, 2, 3, 4, 5}}}));
    const TChunktEXt* t = png.ChunkList.Find<TChunktEXt>();
    EXPECT_EQ(t->KeyName, "Title");
    EXPECT_EQ(t->TextValue, "hello");
    // Find gives the first tEXt, so the second is reached by its place: IHDR is 0, the texts are 1
    // and 2. "ab" has no zero byte to end a keyword, which leaves the key empty.
    EXPECT_TRUE(dynamic_cast<TChunktEXt*>(png.ChunkList.Item(2))->KeyName.empty());
    const TChunkpHYs* p = png.ChunkList.Find<TChunkpHYs>();
    // 0x0B13 is 2835 pixels per metre, about 72 per inch.
    EXPECT_EQ(p->PPUnitX, 2835u);
    EXPECT_EQ(p->Unit, 1);
    EXPECT_EQ(png.ChunkList.Find<TChunktIME>()->Year, 2000);
    auto chunks = SplitChunks(Save(png));
    EXPECT_EQ(chunks[1].payload, text);
    EXPECT_EQ(chunks[3].payload, (std::vector<uint8_t>{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));
    EXPECT_EQ(chunks[4].payload, (std::vector<uint8_t>{0x07, 0xD0, 1, 2, 3, 4, 5}));
}

// Nine bytes come before the zlib stream: the seven letters of the keyword, its ending zero and
// the method. PNG defines only method 0, deflate.
std::vector<uint8_t> ZtxtPayload(const std::string& text, int method = 0) {
    std::vector<uint8_t> p = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, uint8_t(method)};
    std::vector<uint8_t> z = Zlib(std::vector<uint8_t>(text.begin(), text.end()));
    p.insert(p.end(), z.begin(), z.end());
    return p;
}

// A text that could not be taken comes back as an empty string; the chunk itself is still found in
// the list.
std::string ZtxtText(const std::vector<uint8_t>& payload) {
    TPNGObject png;
    Load(png, SimplePng(1, 1, 8, 0, RawLines(1, 1, [](int, int) { return 0; }), {{"zTXt", payload}}));
    return png.ChunkList.Find<TChunkzTXt>()->TextValue;
}

TEST(PngText, CompressedTextIsInflatedWithABound) {
    const std::string thousand(1000, 'x');
    EXPECT_EQ(ZtxtText(ZtxtPayload(thousand)), thousand);
    EXPECT_EQ(ZtxtText(ZtxtPayload(thousand, 1)), "");
    // A small chunk that would inflate beyond 1 MiB is dropped.
    EXPECT_EQ(ZtxtText(ZtxtPayload(std::string(kMaxInflatedText + 1, 'a'))), "");
    // The bound is inclusive: exactly kMaxInflatedText bytes are kept, one more drops the whole
    // text.
    EXPECT_EQ(ZtxtText(ZtxtPayload(std::string(kMaxInflatedText, 'a'))).size(), kMaxInflatedText);
    // Truncated or preset-dictionary data end it without a hang.
    std::vector<uint8_t> cut = ZtxtPayload(thousand);
    // The last four bytes of a zlib stream are its checksum, so cutting six also takes the end of
    // the deflate data.
    cut.erase(cut.end() - 6, cut.end());
    EXPECT_EQ(ZtxtText(cut), "");
    // The second header byte, 0xBB, has the preset-dictionary bit set, so inflate asks for a
    // dictionary and can go no further.
    EXPECT_EQ(ZtxtText({'k', 0, 0, 0x78, 0xBB, 0, 0, 0, 1, 3, 0}), "");
}

TEST(PngText, CompressedTextIsWrittenAsACompleteStream) {
    TPNGObject png;
    Load(png, SimplePng(1, 1, 8, 0, RawLines(1, 1, [](int, int) { return 0; }), {{"zTXt", ZtxtPayload("")}}));
    TChunkzTXt* z = png.ChunkList.Find<TChunkzTXt>();
    z->TextValue.clear();
    // Saves afresh on each call, so it shows the TextValue of that moment.
    auto written = [&] {
        auto chunks = SplitChunks(Save(png));
        const std::vector<uint8_t>& p = chunks[1].payload;
        EXPECT_EQ(chunks[1].type, "zTXt");
        // The length is given because the literal holds zero bytes, where a plain C string would
        // end.
        EXPECT_EQ(std::string(p.begin(), p.begin() + 9), std::string("Comment\0\0", 9));
        std::vector<uint8_t> text = Unzlib(std::vector<uint8_t>(p.begin() + 9, p.end()));
        return std::string(text.begin(), text.end());
    };
    // An empty text is written as a single space.
    EXPECT_EQ(written(), " ");
    std::string big;
    for (int i = 0; i < 5000; ++i) big.push_back(char('a' + i % 23));
    z->TextValue = big;
    EXPECT_EQ(written(), big);
}

// A text that cannot be compressed fails the save instead of vanishing from the file.
TEST(PngText, CompressedTextThatCannotBeDeflatedIsAnError) {
    TPNGObject png;
    Load(png, SimplePng(1, 1, 8, 0, RawLines(1, 1, [](int, int) { return 0; }), {{"zTXt", ZtxtPayload("words")}}));
    png.DeflateLevel = 10;  // zlib knows levels 0 to 9
    TMemoryStream out;
    EXPECT_THROW(png.ChunkList.Find<TChunkzTXt>()->WriteBody(out), EPNGZLIBError);
    EXPECT_THROW(png.SaveToStream(out), EPNGZLIBError);
}

}  // namespace
