// Encoding from a Bitmap: the import mapping, the filter choice, deflate output cut into
// IDAT chunks, Adam7 writing, and files that pngcheck and libpng accept.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "codecs/png/png_codec.h"
#include "pixels/packed_index.h"

#include "png_test_util.h"

using namespace vorlix;
using namespace pngtest;

namespace {

// Draws one gradient through WriteRowBgrx, whatever the layout, so the cases differ in storage and
// not in source. Layout and palette are set before the size and the rows. Pixel (2, 1) is written
// as the bytes 81, 30, 238 and 0; larger values wrap at 256, so x = 7 in row 0 gives blue 24.
Bitmap Picture(PixelLayout layout, int w, int h, const TPalette& palette = {}) {
    Bitmap b;
    b.SetPixelLayout(layout);
    if (!palette.empty()) b.SetPaletteEntries(palette);
    b.SetSize(w, h);
    std::vector<uint8_t> line(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            line[4 * x] = uint8_t(x * 40 + y);
            line[4 * x + 1] = uint8_t(y * 30);
            line[4 * x + 2] = uint8_t(255 - x * 7 - y * 3);
            line[4 * x + 3] = 0;
        }
        b.WriteRowBgrx(y, 0, w, line.data());
    }
    return b;
}

// Entry i is (8i, 255 - 8i, 3i) modulo 256, so entry 5 is (40, 215, 15). Red and green repeat
// after 32 entries, but blue keeps up to 256 entries distinct. Green is odd in each entry, so none
// of them is black and the black filling of a PLTE chunk can be told from them.
TPalette Colours(int n) {
    TPalette p;
    for (int i = 0; i < n; ++i) p.push_back(RGBColor(uint8_t(i * 8), uint8_t(255 - i * 8), uint8_t(i * 3)));
    return p;
}

// Reads each saved file in three ways: SplitChunks for the header and chunk order, libpng for the
// colours, our decoder for the stored bytes. A case pairs a layout with the depth and colour type
// its IHDR must show; plteEntries is 0 where no PLTE chunk may appear.
TEST(PngEncode, EveryLayoutIsWrittenAsItsColourTypeAndDecodesBack) {
    struct Case {
        PixelLayout layout;
        int paletteSize, depth, colorType, plteEntries;
    };
    const Case cases[] = {
        {PixelLayout::Indexed1, 2, 1, 3, 2},    {PixelLayout::Indexed4, 16, 4, 3, 16},
        {PixelLayout::Indexed8, 32, 8, 3, 256}, {PixelLayout::Rgb15, 0, 8, 2, 0},
        {PixelLayout::Rgb16, 0, 8, 2, 0},       {PixelLayout::Bgr24, 0, 8, 2, 0},
        {PixelLayout::Bgrx32, 0, 8, 2, 0},      {PixelLayout::DeviceFormat, 0, 8, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        Bitmap b = Picture(c.layout, 13, 6, c.paletteSize ? Colours(c.paletteSize) : TPalette{});
        TPNGObject png;
        png.CopyPictureFrom(b);
        std::vector<uint8_t> file = Save(png);
        auto chunks = SplitChunks(file);
        ASSERT_EQ(chunks[0].type, "IHDR");
        // In the IHDR payload width and height take bytes 0 to 7, the depth is byte 8, the colour
        // type byte 9 and the interlace method byte 12.
        EXPECT_EQ(chunks[0].payload[8], c.depth);
        EXPECT_EQ(chunks[0].payload[9], c.colorType);
        EXPECT_EQ(chunks[0].payload[12], 0);
        std::vector<std::string> types;
        for (auto& ch : chunks) types.push_back(ch.type);
        if (c.plteEntries) {
            EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
            ASSERT_EQ(chunks[1].payload.size(), size_t(3 * c.plteEntries));
            // The Bitmap's colours, then black.
            EXPECT_EQ(chunks[1].payload[3 * (c.paletteSize - 1)], uint8_t((c.paletteSize - 1) * 8));
            // For Indexed8 the 32 colours end at byte 96, so bytes 96 to 767 must be zero. For
            // Indexed1 and Indexed4 the table is already full and the loop does not run.
            for (size_t i = 3 * size_t(c.paletteSize); i < chunks[1].payload.size(); ++i)
                ASSERT_EQ(chunks[1].payload[i], 0);
        } else {
            EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        }
        EXPECT_TRUE(PngcheckAccepts(file, "layout"));
        Rgba ref = DecodeWithLibpng(file);
        ASSERT_TRUE(ref.ok);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 13; ++x) {
                // The wanted colour comes from the Bitmap and not from the gradient formula, so
                // what a narrow layout or a small palette rounds away is not held against the
                // encoder.
                RGBColor want = b.PixelColor(x, y);
                ASSERT_EQ(RGBColor(ref.At(x, y)[0], ref.At(x, y)[1], ref.At(x, y)[2]), want) << x << "," << y;
            }
        // Our decoder gives back the store byte for byte.
        TPNGObject back;
        Load(back, file);
        const TChunkIHDR& a = back.HeaderChunk();
        const TChunkIHDR& w = png.HeaderChunk();
        // Rounded up to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes at 1 bit, 7 at 4 bits
        // and 39 at 24 bits.
        const size_t bytes = size_t(a.StoreBits() * a.Width + 7) / 8;  // the row padding is no picture
        for (int y = 0; y < a.Height; ++y)
            ASSERT_EQ(std::vector<uint8_t>(a.StoreRow(y), a.StoreRow(y) + bytes),
                      std::vector<uint8_t>(w.StoreRow(y), w.StoreRow(y) + bytes));
    }
}

// The layouts that keep alpha and 16-bit samples, each as the colour type and depth that
// holds it (a file pngcheck accepts), back through our decoder into the same layout sample
// for sample (libpng reads them at full depth in the route tests); an indexed picture
// whose entries have alpha gets a tRNS chunk.
TEST(PngEncode, AlphaAndDeepLayoutsKeepEverySample) {
    struct Case {
        PixelLayout layout;
        int depth, colorType;
    };
    const Case cases[] = {
        {PixelLayout::Bgra32, 8, 6},       {PixelLayout::GrayAlpha16, 8, 4}, {PixelLayout::Gray16, 16, 0},
        {PixelLayout::GrayAlpha32, 16, 4}, {PixelLayout::Rgb48, 16, 2},      {PixelLayout::Rgba64, 16, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        Bitmap b;
        b.SetPixelLayout(PixelLayout::Rgba64);
        b.SetSize(13, 6);
        std::vector<uint16_t> line(13 * 4);
        for (int y = 0; y < 6; ++y) {
            // The products wrap modulo 65536. For x = 1, y = 0, k = 0 the sample is 35147, with
            // high byte 137 and low byte 75; bytes that differ like this reveal a low byte that
            // was dropped or copied from the high one.
            for (int x = 0; x < 13; ++x)
                for (int k = 0; k < 4; ++k) line[4 * x + k] = uint16_t((x * 5021 + y * 977 + k * 13001) * 7);
            b.WriteRowRgba64(y, 0, 13, line.data());
        }
        // The layout changes after the rows are written and before the encoder sees them, so the
        // comparison below is with the Bitmap in its final layout and a loss in this step does not
        // count.
        b.SetPixelLayout(c.layout);
        TPNGObject png;
        png.CopyPictureFrom(b);
        std::vector<uint8_t> file = Save(png);
        auto chunks = SplitChunks(file);
        EXPECT_EQ(chunks[0].payload[8], c.depth);
        EXPECT_EQ(chunks[0].payload[9], c.colorType);
        EXPECT_TRUE(PngcheckAccepts(file, "kept"));
        TDecodeOptions options;
        options.KeepAlpha = options.KeepDepth = true;
        TReadOnlyMemoryStream stream(file.data(), file.size());
        TDecodedPicture back = PngCodec().Decode(stream, options);
        // Checked before the rows because their byte count is taken from b: 13 pixels are 104
        // bytes in Rgba64 but 26 in GrayAlpha16.
        ASSERT_EQ(back.Picture.Layout(), c.layout);
        for (int y = 0; y < 6; ++y)
            ASSERT_EQ(std::memcmp(back.Picture.Row(y), b.Row(y), size_t(13 * b.BitsPerPixel() / 8)), 0) << "row " << y;
    }
    // Entries with alpha: a tRNS chunk as long as the last entry that has some.
    Bitmap idx = Picture(PixelLayout::Indexed8, 4, 2, Colours(32));
    idx.SetPaletteAlpha({0, 255, 128, 255, 7});
    TPNGObject png;
    png.CopyPictureFrom(idx);
    std::vector<uint8_t> file = Save(png);
    auto chunks = SplitChunks(file);
    ASSERT_EQ(chunks[2].type, "tRNS");
    // The 255s of entries 1 and 3 have to be written because entry 4 comes after them. Entries 5
    // to 31 get no byte, and a PNG reader takes missing entries as opaque.
    EXPECT_EQ(chunks[2].payload, (std::vector<uint8_t>{0, 255, 128, 255, 7}));
    Rgba ref = DecodeWithLibpng(file);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(ref.At(x, y)[3], idx.PixelAlpha(x, y)) << x << "," << y;
}

// The key takes a different form for each colour type. For a colour picture tRNS holds three
// 16-bit samples, high byte first, so (1, 2, 3) becomes 0, 1, 0, 2, 0, 3; with no PLTE chunk it
// comes right after IHDR. For an indexed picture it holds one alpha byte per entry.
TEST(PngEncode, TransparentBitmapsGetATrnsChunk) {
    Bitmap rgb = Picture(PixelLayout::Bgr24, 4, 2);
    rgb.SetTransparent(true);
    rgb.SetTransparentKey(RGBColor(1, 2, 3));
    TPNGObject png;
    png.CopyPictureFrom(rgb);
    auto chunks = SplitChunks(Save(png));
    ASSERT_EQ(chunks[1].type, "tRNS");
    EXPECT_EQ(chunks[1].payload, (std::vector<uint8_t>{0, 1, 0, 2, 0, 3}));

    Bitmap idx = Picture(PixelLayout::Indexed8, 4, 2, Colours(32));
    idx.SetTransparent(true);
    // The key equals entry 5, so six bytes are expected: five opaque ones and a 0 for the entry
    // itself.
    idx.SetTransparentKey(Colours(32)[5]);
    // The same object is filled a second time, so the colour picture and its key must give way.
    // The tRNS chunk now stands behind PLTE, at index 2.
    png.CopyPictureFrom(idx);
    std::vector<uint8_t> file = Save(png);
    chunks = SplitChunks(file);
    ASSERT_EQ(chunks[2].type, "tRNS");
    EXPECT_EQ(chunks[2].payload, (std::vector<uint8_t>{255, 255, 255, 255, 255, 0}));
    EXPECT_TRUE(PngcheckAccepts(file, "trns"));
}

// Random pixels are used because deflate can hardly shrink them: 200 lines of 901 bytes, 180200 in
// all, stay long enough to pass both limits. A smooth picture might fit into one chunk and leave
// nothing to check.
TEST(PngEncode, DataAreCutIntoChunksOfIdatLimitBytes) {
    Bitmap noise;
    noise.SetPixelLayout(PixelLayout::Bgr24);
    noise.SetSize(300, 200);
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 rng(1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 900; ++x) noise.Row(y)[x] = uint8_t(rng());
    for (int32_t limit : {65535, 100000}) {
        TPNGObject png;
        png.SetIdatLimit(limit);
        png.CopyPictureFrom(noise);
        // Bit n of the set admits filter type n, so 0x02 leaves Sub, type 1, alone.
        png.FilterSet = 0x02;  // a choice of filters is honoured as it is
        std::vector<uint8_t> file = Save(png);
        auto chunks = SplitChunks(file);
        std::vector<uint8_t> z;
        size_t idats = 0, i = 1;
        for (; i < chunks.size() && chunks[i].type == "IDAT"; ++i, ++idats) {
            // A chunk followed by another IDAT must be filled to the limit exactly; the last one
            // holds the remainder, whose size is left open.
            if (i + 1 < chunks.size() && chunks[i + 1].type == "IDAT") {
                EXPECT_EQ(chunks[i].payload.size(), size_t(limit));
            }
            // A single zlib stream runs across the chunks, so the payloads are joined before they
            // are inflated.
            z.insert(z.end(), chunks[i].payload.begin(), chunks[i].payload.end());
        }
        EXPECT_GT(idats, 1u);
        // The loop stops at the first chunk that is not IDAT. It has to be the last of the file,
        // which proves that the data chunks stand together.
        ASSERT_EQ(i, chunks.size() - 1);
        EXPECT_EQ(chunks.back().type, "IEND");
        // With the set {Sub} every line is Sub-filtered.
        std::vector<uint8_t> raw = Unzlib(z);
        ASSERT_EQ(raw.size(), size_t(200) * 901);
        for (int y = 0; y < 200; ++y) ASSERT_EQ(raw[size_t(y) * 901], 1);
        EXPECT_TRUE(PngcheckAccepts(file, "split"));
    }
}

// Calls ChooseFilterType directly with made-up lines, where position i stands for the line as
// filter type i would leave it. In runs and same all bytes are equal, in mixed no two neighbours
// are, and half has four equal bytes in a row, so it ranks between them.
TEST(PngEncode, FilterChoiceScoresRepeatsAndPrefersLowerTypes) {
    const std::vector<uint8_t> same(10, 7);
    const std::vector<uint8_t> runs = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<uint8_t> mixed = {9, 4, 1, 8, 2, 6, 3, 0, 5, 7};
    const std::vector<uint8_t> half = {9, 4, 1, 1, 1, 1, 3, 0, 5, 7};
    // c must hold five lines, one for each filter type, and length may not exceed their 10 bytes.
    // A smaller length shows the function just the start of each line.
    auto choose = [](uint8_t set, std::vector<const std::vector<uint8_t>*> c, size_t length = 10) {
        const uint8_t* lines[5];
        for (int i = 0; i < 5; ++i) lines[i] = c[size_t(i)]->data();
        return ChooseFilterType(set, lines, length);
    };
    EXPECT_EQ(choose(0x1F, {&same, &same, &same, &same, &same}), 0);       // all tie: None
    EXPECT_EQ(choose(0x1F, {&mixed, &runs, &runs, &half, &mixed}), 1);     // Sub and Up tie: Sub
    EXPECT_EQ(choose(0x1E, {&mixed, &mixed, &mixed, &mixed, &mixed}), 0);  // nothing scores: None, even outside the set
    // Type 3 has the full run and types 1 and 2 the short one, so a better score wins over a lower
    // type number.
    EXPECT_EQ(choose(0x1F, {&mixed, &half, &half, &runs, &mixed}), 3);
    EXPECT_EQ(choose(0x1F, {&runs, &runs, &runs, &runs, &runs}, 2), 0);   // shorter than 3 bytes
    EXPECT_EQ(choose(0x10, {&runs, &mixed, &mixed, &mixed, &mixed}), 4);  // a single type is used as it is
    // An empty set gives None.
    EXPECT_EQ(choose(0x00, {&runs, &runs, &runs, &runs, &runs}), 0);
    EXPECT_EQ(choose(0x01, {&runs, &runs, &runs, &runs, &runs}), 0);
}

// Filters and interlacing change the file but not the picture, so libpng must return the Bitmap's
// colours in all 30 combinations. The size 11 x 9 is no multiple of 8, which makes the Adam7
// passes uneven: the first has 2 pixels a line, the second 1.
TEST(PngEncode, EveryFilterSetAndAdam7WritesTheSamePicture) {
    Bitmap rgb = Picture(PixelLayout::Bgr24, 11, 9);
    Bitmap one = Picture(PixelLayout::Indexed1, 11, 9, {kBlack, kWhite});
    Bitmap four = Picture(PixelLayout::Indexed8, 11, 9, Colours(4));  // written with 2 bits
    for (Bitmap* b : {&rgb, &one, &four})
        for (uint8_t set : {uint8_t(0x01), uint8_t(0x04), uint8_t(0x08), uint8_t(0x10), uint8_t(0x1F)})
            for (uint8_t interlace : {uint8_t(0), uint8_t(1)}) {
                TPNGObject png;
                png.CopyPictureFrom(*b);
                png.FilterSet = set;
                png.InterlaceKind = interlace;
                std::vector<uint8_t> file = Save(png);
                EXPECT_TRUE(PngcheckAccepts(file, "adam7"));
                Rgba ref = DecodeWithLibpng(file);
                ASSERT_TRUE(ref.ok);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 11; ++x)
                        ASSERT_EQ(RGBColor(ref.At(x, y)[0], ref.At(x, y)[1], ref.At(x, y)[2]), b->PixelColor(x, y))
                            << int(set) << " " << int(interlace) << " " << x << "," << y;
            }
}

// The filter byte of every line, from the file's image data.
std::vector<uint8_t> FilterBytes(const std::vector<uint8_t>& file) {
    // Works for files without interlacing, where all lines have the same length; Adam7 passes
    // would need a length each.
    std::vector<RawChunk> chunks = SplitChunks(file);
    std::vector<uint8_t> z;
    for (auto& c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.payload.begin(), c.payload.end());
    const std::vector<uint8_t> raw = Unzlib(z);
    const std::vector<uint8_t>& h = chunks[0].payload;
    const uint32_t width = uint32_t(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    // Colour type 2 has three channels and the rest are counted as one, which fits palette and
    // plain gray files but not those with an alpha channel.
    const int channels = h[9] == 2 ? 3 : 1;
    // One filter byte and the samples rounded up to whole bytes: 64 colour pixels of 8 bits give 1
    // + 192 = 193.
    const size_t line = 1 + (size_t(width) * channels * h[8] + 7) / 8;
    std::vector<uint8_t> types;
    for (size_t at = 0; at < raw.size(); at += line) types.push_back(raw[at]);
    return types;
}

// Saves the same picture twice, once with FilterSet untouched and once with the set the default
// should equal. Byte equality of the files covers the filter choice and the compressed data
// together.
TEST(PngEncode, DefaultFiltersAreNoneForPalettesAndTheBestOfFiveForColour) {
    Bitmap rgb = Picture(PixelLayout::Bgr24, 64, 40);
    Bitmap indexed = Picture(PixelLayout::Indexed8, 64, 40, Colours(200));
    for (Bitmap* b : {&rgb, &indexed}) {
        TPNGObject chosen, byDefault;
        byDefault.CopyPictureFrom(*b);
        chosen.CopyPictureFrom(*b);
        const bool colour = b == &rgb;
        chosen.FilterSet = colour ? 0x1F : 0x01;
        const std::vector<uint8_t> file = Save(byDefault);
        EXPECT_EQ(file, Save(chosen));
        const std::vector<uint8_t> types = FilterBytes(file);
        ASSERT_EQ(types.size(), 40u);
        if (colour) {
            // The gradient suits more than one filter, so the choice is made line by line.
            EXPECT_GT(std::set<uint8_t>(types.begin(), types.end()).size(), 1u);
        } else {
            EXPECT_EQ(types, std::vector<uint8_t>(40, 0));
        }
    }
}

// The depth is the smallest of 1, 2, 4 and 8 bits that can hold the drawn indices: 2 entries fit
// in 1 bit, 3 need 2, 5 need 4 and 17 need 8. The size of the Bitmap's own table does not count.
TEST(PngEncode, FewPaletteEntriesAreWrittenWithFewerBits) {
    struct Case {
        PixelLayout layout;
        int used, depth;
    };
    const Case cases[] = {
        {PixelLayout::Indexed8, 1, 1},  {PixelLayout::Indexed8, 2, 1}, {PixelLayout::Indexed8, 3, 2},
        {PixelLayout::Indexed8, 4, 2},  {PixelLayout::Indexed8, 5, 4}, {PixelLayout::Indexed8, 16, 4},
        {PixelLayout::Indexed8, 17, 8}, {PixelLayout::Indexed4, 2, 1}, {PixelLayout::Indexed4, 4, 2},
        {PixelLayout::Indexed4, 16, 4}, {PixelLayout::Indexed1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.layout)) + " " + std::to_string(c.used));
        const int bits = BitsPerPixel(c.layout);
        Bitmap b;
        b.SetPixelLayout(c.layout);
        b.SetPaletteEntries(Colours(1 << bits));  // a full table; only the first entries are drawn
        b.SetSize(21, 7);
        // Each index below c.used occurs in this pattern, the highest included. For 5 entries x *
        // 5 adds nothing modulo 5 and the rows alone bring the variety; y = 3 gives 9 % 5 = 4.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 21; ++x) WritePackedIndex(b.Row(y), x, bits, (x * 5 + y * 3) % c.used);
        for (uint8_t interlace : {uint8_t(0), uint8_t(1)}) {
            TPNGObject png;
            png.CopyPictureFrom(b);
            png.InterlaceKind = interlace;
            const std::vector<uint8_t> file = Save(png);
            auto chunks = SplitChunks(file);
            EXPECT_EQ(chunks[0].payload[8], c.depth);
            EXPECT_EQ(chunks[0].payload[9], 3);
            ASSERT_EQ(chunks[1].type, "PLTE");
            // Three bytes for each of 2^depth entries, so a 256-entry table of which 3 are drawn
            // shrinks to 4 entries, 12 bytes.
            EXPECT_EQ(chunks[1].payload.size(), size_t(3) << c.depth);
            EXPECT_TRUE(PngcheckAccepts(file, "packed"));
            Rgba ref = DecodeWithLibpng(file);
            ASSERT_TRUE(ref.ok);
            TPNGObject back;
            Load(back, file);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 21; ++x) {
                    ASSERT_EQ(RGBColor(ref.At(x, y)[0], ref.At(x, y)[1], ref.At(x, y)[2]), b.PixelColor(x, y))
                        << x << "," << y;
                    ASSERT_EQ(back.PixelAt(x, y), b.PixelColor(x, y));
                }
            // Saved again, the picture keeps its depth.
            if (interlace == 0) {
                EXPECT_EQ(SplitChunks(Save(back))[0].payload[8], c.depth);
            }
        }
    }
}

}  // namespace

namespace {

TEST(PngEncode, OneHundredFiftyThousandBytesMakeThreeChunks) {
    // Level 0 stores the lines as they are: a 2-byte header, three stored blocks of 5
    // header bytes each, the 3 x (1 + 3 x 16664) = 149979 line bytes and the 4-byte
    // checksum make exactly 150000 bytes.
    Bitmap b;
    // No row is written, since stored blocks have the same length whatever the pixels are.
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(16664, 3);
    TPNGObject png;
    png.CopyPictureFrom(b);
    png.DeflateLevel = 0;
    std::vector<RawChunk> chunks = SplitChunks(Save(png));
    // IHDR, three IDAT chunks and IEND. The limit is left at its default, and 150000 - 2 x 65535
    // leaves the 18930 bytes of the third.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[1].payload.size(), 65535u);
    EXPECT_EQ(chunks[2].payload.size(), 65535u);
    EXPECT_EQ(chunks[3].payload.size(), 18930u);
    EXPECT_EQ(chunks[4].type, "IEND");
}

}  // namespace
