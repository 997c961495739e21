// BMP files byte for byte: files written here in every layout, the field table of the
// writer, hostile files, and the corpus against an independent decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pixels/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }

// A BMP file as a test describes it: the writer lays out headers, masks, table and data.
struct BmpSpec {
    uint32_t headerSize = 40;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;  // written after a 40-byte header, or inside a longer one
    std::vector<RGBColor> table;
    uint32_t colorsUsed = 0;
    std::vector<uint8_t> data;
    uint32_t imageSize = 0;
    uint16_t planes = 1;
};

BmpSpec SizedSpec(int32_t width, int32_t height, uint16_t bitCount) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitCount = bitCount;
    return s;
}

std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
    const bool core = s.headerSize == 12;
    const size_t entry = core ? 3 : 4;
    const size_t maskBytes = (s.headerSize == 40 && !s.masks.empty()) ? 4 * s.masks.size() : 0;
    const size_t offset = 14 + s.headerSize + maskBytes + entry * s.table.size();
    std::vector<uint8_t> f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 2, uint32_t(offset + s.data.size()));
    Put32(f, 10, uint32_t(offset));
    Put32(f, 14, s.headerSize);
    if (core) {
        Put16(f, 18, uint16_t(s.width));
        Put16(f, 20, uint16_t(s.height));
        Put16(f, 22, s.planes);
        Put16(f, 24, s.bitCount);
    } else {
        Put32(f, 18, uint32_t(s.width));
        Put32(f, 22, uint32_t(s.height));
        Put16(f, 26, s.planes);
        Put16(f, 28, s.bitCount);
        Put32(f, 30, s.compression);
        Put32(f, 34, s.imageSize);
        Put32(f, 46, s.colorsUsed);
        for (size_t i = 0; i < s.masks.size(); ++i) Put32(f, 54 + 4 * i, s.masks[i]);
    }
    size_t at = 14 + s.headerSize + maskBytes;
    for (const RGBColor& c : s.table) {
        f[at] = c.b;
        f[at + 1] = c.g;
        f[at + 2] = c.r;
        at += entry;
    }
    f.insert(f.end(), s.data.begin(), s.data.end());
    return f;
}

Bitmap Load(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream s(bytes.data(), bytes.size());
    Bitmap b;
    b.LoadFromStream(s);
    return b;
}

std::vector<uint8_t> Save(Bitmap& b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return s.TakeBytes();
}

const RGBColor R(255, 0, 0), G(0, 255, 0), B(0, 0, 255), W(255, 255, 255), K(0, 0, 0), Y(10, 20, 30);

// One picture of 3x2 pixels in every layout: top row R G B, bottom row W K Y (as near as
// the layout holds them). Rows in the file are bottom-up unless height is negative.
struct LayoutCase {
    const char* name;
    BmpSpec spec;
    PixelLayout layout;
    std::vector<RGBColor> top, bottom;
};

std::vector<LayoutCase> LayoutCases() {
    std::vector<LayoutCase> cases;
    const std::vector<RGBColor> top{R, G, B}, bottom{W, K, Y};
    // 1 bit, own two colours: top = c1 c0 c1, bottom = c0 c0 c1.
    {
        BmpSpec s = SizedSpec(3, 2, 1);
        s.table = {Y, R};
        s.data = {0x20, 0, 0, 0, 0xA0, 0, 0, 0};  // bottom row 0 0 1, top row 1 0 1
        cases.push_back({"Indexed1", s, PixelLayout::Indexed1, {R, Y, R}, {Y, Y, R}});
    }
    {
        BmpSpec s = SizedSpec(3, 2, 4);
        s.table = {R, G, B, W, K, Y};
        s.colorsUsed = 6;
        s.data = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0};
        cases.push_back({"Indexed4", s, PixelLayout::Indexed4, top, bottom});
    }
    {
        BmpSpec s = SizedSpec(3, 2, 8);
        s.table = {R, G, B, W, K, Y};
        s.colorsUsed = 6;
        s.data = {3, 4, 5, 0, 0, 1, 2, 0};
        cases.push_back({"Indexed8", s, PixelLayout::Indexed8, top, bottom});
    }
    {
        BmpSpec s = SizedSpec(3, -2, 8);  // top-down: the first row in the file is the top one
        s.table = {R, G, B, W, K, Y};
        s.colorsUsed = 6;
        s.data = {0, 1, 2, 0, 3, 4, 5, 0};
        cases.push_back({"Indexed8TopDown", s, PixelLayout::Indexed8, top, bottom});
    }
    {
        BmpSpec s = SizedSpec(3, 2, 8);
        s.headerSize = 12;
        s.table.assign(256, K);
        s.table[0] = R;
        s.table[1] = G;
        s.table[2] = B;
        s.table[3] = W;
        s.table[5] = Y;
        s.data = {3, 4, 5, 0, 0, 1, 2, 0};
        cases.push_back({"CoreHeader8", s, PixelLayout::Indexed8, top, bottom});
    }
    {
        BmpSpec s = SizedSpec(3, 2, 24);
        // rows are 12 bytes: bottom W K Y + 3 pad, top R G B + 3 pad
        s.data = {255, 255, 255, 0, 0, 0, 30, 20, 10, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};
        cases.push_back({"Bgr24", s, PixelLayout::Bgr24, top, bottom});
    }
    {
        BmpSpec s = SizedSpec(3, 2, 32);
        s.data = {255, 255, 255, 9, 0, 0, 0, 9, 30, 20, 10, 9, 0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9};
        cases.push_back({"Bgrx32", s, PixelLayout::Bgrx32, top, bottom});
    }
    auto words = [](std::initializer_list<uint16_t> w) {
        std::vector<uint8_t> out;
        for (uint16_t v : w) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
        return out;
    };
    // 16 bits: 5-bit channels widen by repeating their high bits, so 0x1F gives 255.
    {
        BmpSpec s = SizedSpec(3, 2, 16);
        s.data = words({0x7FFF, 0x0000, (1 << 10) | (2 << 5) | 3, 0, 0x7C00, 0x03E0, 0x001F, 0});
        cases.push_back({"Rgb15", s, PixelLayout::Rgb15, top, {W, K, RGBColor(8, 16, 24)}});
    }
    {
        BmpSpec s = SizedSpec(3, 2, 16);
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.data = words({0xFFFF, 0x0000, (1 << 11) | (5 << 5) | 3, 0, 0xF800, 0x07E0, 0x001F, 0});
        cases.push_back({"Rgb16", s, PixelLayout::Rgb16, top, {W, K, RGBColor(8, 20, 24)}});
    }
    {
        // Bit fields that are no standard layout: 32 bits, blue in the top byte.
        BmpSpec s = SizedSpec(3, 2, 32);
        s.compression = 3;
        s.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};
        auto px = [](RGBColor c) {
            uint32_t v = (uint32_t(c.r) << 8) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 24);
            return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        };
        for (RGBColor c : {W, K, Y, R, G, B}) {
            auto p = px(c);
            s.data.insert(s.data.end(), p.begin(), p.end());
        }
        cases.push_back({"BitFields32", s, PixelLayout::CustomFormat, top, bottom});
    }
    {
        // A 124-byte header carries its masks itself, as the corpus files do.
        BmpSpec s = SizedSpec(3, 2, 32);
        s.headerSize = 124;
        s.compression = 3;
        s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        s.data = {255, 255, 255, 9, 0, 0, 0, 9, 30, 20, 10, 9, 0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9};
        cases.push_back({"V5Header32", s, PixelLayout::Bgrx32, top, bottom});
    }
    {
        // RLE8: the bottom line as an absolute run (padded to 16 bits), the top one as three runs.
        BmpSpec s = SizedSpec(3, 2, 8);
        s.compression = 1;
        s.table = {R, G, B, W, K, Y};
        s.colorsUsed = 6;
        s.data = {0, 3, 3, 4, 5, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0, 1};
        cases.push_back({"Rle8", s, PixelLayout::DeviceFormat, top, bottom});
    }
    {
        // RLE4: a run alternates its two nibbles; an absolute run is padded to 16 bits.
        BmpSpec s = SizedSpec(3, 2, 4);
        s.compression = 2;
        s.table = {R, G, B, W, K, Y};
        s.colorsUsed = 6;
        s.data = {0, 3, 0x34, 0x50, 0, 0, 2, 0x01, 1, 0x22, 0, 1};
        cases.push_back({"Rle4", s, PixelLayout::DeviceFormat, top, bottom});
    }
    return cases;
}

}  // namespace

TEST(BmpRead, EveryLayout) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        Bitmap b = Load(MakeBmp(c.spec));
        ASSERT_EQ(b.Width(), 3);
        ASSERT_EQ(b.Height(), 2);
        EXPECT_EQ(b.Layout(), c.layout);
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(b.PixelColor(x, 0), c.top[x]) << "top " << x;
            EXPECT_EQ(b.PixelColor(x, 1), c.bottom[x]) << "bottom " << x;
        }
        if (c.layout == PixelLayout::Bgrx32) {
            EXPECT_EQ(b.Row(0)[3], 0) << "the fourth byte carries nothing";
        }
    }
}

namespace {
// A channel of a mask filled to v (of its own width) in a pixel.
uint32_t Channel(uint32_t mask, uint32_t v) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return (v << shift) & mask;
}
int Width(uint32_t mask) {
    int n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}
// An 8-bit colour in a channel of that width, as its top bits; widened back, full and empty
// channels give 255 and 0 whatever the width.
uint32_t Narrow(uint8_t c, int width) { return width >= 8 ? uint32_t(c) << (width - 8) : uint32_t(c) >> (8 - width); }
}  // namespace

// Every layout of bit fields whose masks are each one run of bits and share none is read,
// also once the picture is turned into 24 bits (as the PNG and GIF targets take it) and when
// it is drawn (as the JPEG target takes it); other masks are refused.
TEST(BmpRead, EveryContiguousMaskLayout) {
    struct Case {
        const char* name;
        uint16_t bitCount;
        uint32_t headerSize;
        std::vector<uint32_t> masks;  // red, green, blue (and alpha, in a long header)
        bool exact;                   // every channel 8 bits or more: any colour comes back as it was
    } cases[] = {
        {"RGBA in a 124-byte header, as a game's terrain",
         32,
         124,
         {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
         true},
        {"BGR in the low bytes", 32, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, true},
        {"ten bits a channel", 32, 40, {0x3FF00000, 0x000FFC00, 0x000003FF}, true},
        {"blue in the top byte", 32, 108, {0x0000FF00, 0x00FF0000, 0xFF000000, 0}, true},
        {"565 in 32 bits", 32, 40, {0x0000F800, 0x000007E0, 0x0000001F}, false},
        {"BGR565", 16, 40, {0x001F, 0x07E0, 0xF800}, false},
        {"444", 16, 40, {0x0F00, 0x00F0, 0x000F}, false},
        {"one bit a channel", 16, 40, {0x8000, 0x4000, 0x2000}, false},
        {"no red", 16, 40, {0, 0x07E0, 0x001F}, false},
    };
    const RGBColor colours[] = {RGBColor(255, 255, 255), RGBColor(0, 0, 0),   RGBColor(255, 0, 0),
                                RGBColor(0, 255, 0),     RGBColor(0, 0, 255), RGBColor(0x12, 0x9A, 0xE4)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec layout = SizedSpec(3, 2, c.bitCount);
        layout.headerSize = c.headerSize;
        layout.compression = 3;
        layout.masks = c.masks;
        std::vector<RGBColor> expected;
        for (const RGBColor& colour : colours) {
            const uint32_t r = c.masks[0], g = c.masks[1], b = c.masks[2];
            const uint32_t alpha = c.masks.size() > 3 ? c.masks[3] : 0;
            const uint32_t v = Channel(r, Narrow(colour.r, Width(r))) | Channel(g, Narrow(colour.g, Width(g))) |
                               Channel(b, Narrow(colour.b, Width(b))) | alpha;
            for (int k = 0; k < c.bitCount / 8; ++k) layout.data.push_back(uint8_t(v >> (8 * k)));
            while ((expected.size() % 3 == 2) && layout.data.size() % 4 != 0) layout.data.push_back(0);  // row end
            const auto back = [&](uint32_t mask, uint8_t want) -> uint8_t {
                if (!mask) return 0;
                return c.exact || want == 0 || want == 255 ? want : 0;
            };
            expected.push_back(RGBColor(back(r, colour.r), back(g, colour.g), back(b, colour.b)));
        }
        Bitmap loaded = Load(MakeBmp(layout));
        Bitmap drawn;
        drawn.SetSize(3, 2);
        drawn.DrawGraphic(0, 0, &loaded);
        Bitmap turned = loaded;
        turned.SetPixelLayout(PixelLayout::Bgr24);
        // The mixed colour comes back as it was only where every channel has 8 bits or more.
        for (int i = 0; i < (c.exact ? 6 : 5); ++i) {
            // Rows are stored bottom up: the first three pixels are the lower row.
            const int x = i % 3, y = 1 - i / 3;
            EXPECT_EQ(loaded.PixelColor(x, y), expected[i]) << i;
            EXPECT_EQ(turned.PixelColor(x, y), expected[i]) << "turned into 24 bits, " << i;
            EXPECT_EQ(drawn.PixelColor(x, y), expected[i]) << "drawn, " << i;
        }
    }
    // Masks that are no single run, that share bits, or that reach past the pixel.
    const std::vector<std::vector<uint32_t>> unreadable = {
        {0xF0F0, 0x0F00, 0x000F}, {0xFF00, 0x0FF0, 0x000F}, {0x1F0000, 0x07E0, 0x001F}, {0, 0, 0}};
    for (const auto& masks : unreadable) {
        BmpSpec layout = SizedSpec(1, 1, 16);
        layout.compression = 3;
        layout.masks = masks;
        layout.data = {0xFF, 0xFF, 0, 0};
        try {
            Load(MakeBmp(layout));
            ADD_FAILURE() << std::hex << masks[0] << " " << masks[1] << " " << masks[2] << " read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "Bitmap image is not valid");
        }
    }
}

TEST(BmpRead, IndexedTablesArePaddedAndTopDownKept) {
    LayoutCase c = LayoutCases()[2];  // Indexed8 with 6 entries
    Bitmap b = Load(MakeBmp(c.spec));
    ASSERT_EQ(b.Palette().size(), 256u);
    EXPECT_EQ(b.Palette()[5], Y);
    EXPECT_EQ(b.Palette()[6], K);
    EXPECT_FALSE(b.TopDown());
    Bitmap t = Load(MakeBmp(LayoutCases()[3].spec));
    EXPECT_TRUE(t.TopDown());
    EXPECT_EQ(t.Row(0)[0], 0) << "row 0 is the file's first row";
}

TEST(BmpRoundTrip, SaveThenLoadKeepsEveryPixel) {
    for (const LayoutCase& c : LayoutCases()) {
        SCOPED_TRACE(c.name);
        Bitmap b = Load(MakeBmp(c.spec));
        std::vector<uint8_t> bytes = Save(b);
        Bitmap again = Load(bytes);
        // A DeviceFormat picture (decoded RLE) is written as 32 bits and reads back as Bgrx32.
        EXPECT_EQ(again.Layout(), b.Layout() == PixelLayout::DeviceFormat ? PixelLayout::Bgrx32 : b.Layout());
        EXPECT_EQ(again.TopDown(), b.TopDown());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(again.PixelColor(x, y), b.PixelColor(x, y));
        EXPECT_EQ(Save(again), bytes);
    }
}

TEST(BmpWrite, FieldTable) {
    struct Case {
        PixelLayout layout;
        uint16_t bits;
        uint32_t compression, entries, stride;
    };
    const Case cases[] = {
        {PixelLayout::Bgr24, 24, 0, 0, 12},   {PixelLayout::DeviceFormat, 32, 0, 0, 12},
        {PixelLayout::Bgrx32, 32, 0, 0, 12},  {PixelLayout::Rgb15, 16, 0, 0, 8},
        {PixelLayout::Rgb16, 16, 3, 0, 8},    {PixelLayout::Indexed8, 8, 0, 256, 4},
        {PixelLayout::Indexed4, 4, 0, 16, 4}, {PixelLayout::Indexed1, 1, 0, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.layout));
        Bitmap b;
        b.SetPixelLayout(c.layout);
        b.SetSize(3, 2);
        std::vector<uint8_t> f = Save(b);
        const uint32_t headerAndTable = 40 + (c.compression == 3 ? 12 : 0) + 4 * c.entries;
        ASSERT_EQ(f.size(), 14 + headerAndTable + 2 * c.stride);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(Get32(f, 2), f.size());
        EXPECT_EQ(Get32(f, 6), 0u);
        EXPECT_EQ(Get32(f, 10), 14 + headerAndTable);
        EXPECT_EQ(Get32(f, 14), 40u);
        EXPECT_EQ(Get32(f, 18), 3u);
        EXPECT_EQ(Get32(f, 22), 2u);
        EXPECT_EQ(Get16(f, 26), 1);
        EXPECT_EQ(Get16(f, 28), c.bits);
        EXPECT_EQ(Get32(f, 30), c.compression);
        EXPECT_EQ(Get32(f, 34), 2 * c.stride);
        EXPECT_EQ(Get32(f, 38), 0u);
        EXPECT_EQ(Get32(f, 42), 0u);
        EXPECT_EQ(Get32(f, 46), c.entries);
        EXPECT_EQ(Get32(f, 50), 0u);
        if (c.compression == 3) {
            EXPECT_EQ(Get32(f, 54), 0xF800u);
            EXPECT_EQ(Get32(f, 58), 0x07E0u);
            EXPECT_EQ(Get32(f, 62), 0x001Fu);
        }
        if (c.layout == PixelLayout::Indexed8) {
            // Table entries are blue, green, red, 0.
            RGBColor e = HalftonePalette()[37];
            EXPECT_EQ(f[54 + 4 * 37], e.b);
            EXPECT_EQ(f[54 + 4 * 37 + 1], e.g);
            EXPECT_EQ(f[54 + 4 * 37 + 2], e.r);
            EXPECT_EQ(f[54 + 4 * 37 + 3], 0);
        }
    }
}

TEST(BmpWrite, ThreeByTwoBgr24IsSeventyEightBytes) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(3, 2);
    b.SetPixelColor(0, 0, R);  // top-left lands in the last row of the file
    std::vector<uint8_t> f = Save(b);
    ASSERT_EQ(f.size(), 78u);
    EXPECT_EQ(Get32(f, 2), 78u);
    EXPECT_EQ(Get32(f, 10), 54u);
    EXPECT_EQ(f[54 + 12 + 2], 255);
    EXPECT_EQ(f[54 + 12], 0);
}

TEST(BmpWrite, TopDownHintAndResolutionCarryOver) {
    BmpSpec s = SizedSpec(2, -1, 24);
    s.table = {R, G};
    s.colorsUsed = 2;
    s.data = {1, 2, 3, 4, 5, 6, 0, 0};
    std::vector<uint8_t> in = MakeBmp(s);
    Put32(in, 38, 2835);
    Put32(in, 42, 1000);
    Put32(in, 50, 2);
    Bitmap b = Load(in);
    std::vector<uint8_t> f = Save(b);
    EXPECT_EQ(int32_t(Get32(f, 22)), -1) << "a top-down picture stays top-down";
    EXPECT_EQ(Get32(f, 38), 2835u);
    EXPECT_EQ(Get32(f, 42), 1000u);
    EXPECT_EQ(Get32(f, 50), 2u);
    EXPECT_EQ(Get32(f, 46), 2u) << "the palette hint is written as a table";
    EXPECT_EQ(Get32(f, 10), 14u + 40 + 8);
    EXPECT_EQ(f[62], 1);
}

TEST(BmpWrite, EmptyBitmapWritesNothing) {
    Bitmap b;
    EXPECT_TRUE(Save(b).empty());
    Bitmap e = Load({});
    EXPECT_TRUE(e.Empty());
}

TEST(BmpRead, RleRunsPastThePictureAreClipped) {
    BmpSpec s = SizedSpec(2, 2, 8);
    s.compression = 1;
    s.table = {R, G};
    s.colorsUsed = 2;
    // 200 pixels of G on a 2-wide line, an absolute run past the edge, a delta far outside,
    // a run there, lines past the top, and no end-of-bitmap at all.
    s.data = {200, 1, 0, 0, 0, 4, 1, 1, 1, 1, 0, 2, 50, 0, 5, 0, 0, 0, 7, 0};
    Bitmap b = Load(MakeBmp(s));
    EXPECT_EQ(b.PixelColor(0, 1), G);
    EXPECT_EQ(b.PixelColor(1, 1), G);
    EXPECT_EQ(b.PixelColor(0, 0), G);
}

TEST(BmpRead, ShortPixelDataStaysZero) {
    BmpSpec s = SizedSpec(2, 2, 24);
    s.data = {0, 0, 255, 0, 0, 255, 0, 0};  // only the bottom row
    Bitmap b = Load(MakeBmp(s));
    EXPECT_EQ(b.PixelColor(0, 1), R);
    EXPECT_EQ(b.PixelColor(1, 1), R);
    EXPECT_EQ(b.PixelColor(0, 0), K);
}

TEST(BmpRead, PixelOffsetPastTheHeadersIsHonoured) {
    BmpSpec s = SizedSpec(1, 1, 24);
    s.data = {9, 9, 9, 9, 0, 0, 255, 0};  // a 4-byte gap, then the pixel
    std::vector<uint8_t> f = MakeBmp(s);
    Put32(f, 10, Get32(f, 10) + 4);
    EXPECT_EQ(Load(f).PixelColor(0, 0), R);
    Put32(f, 10, 20);  // inside the headers: ignored
    EXPECT_EQ(Load(f).PixelColor(0, 0), RGBColor(9, 9, 9));
}

TEST(BmpRead, BadFilesGiveClearErrors) {
    auto base = [] {
        BmpSpec s = SizedSpec(2, 2, 24);
        s.data.assign(16, 0);
        return s;
    };
    auto invalid = [](const std::vector<uint8_t>& f) {
        try {
            Load(f);
        } catch (const EInvalidGraphic& e) {
            return std::string(e.what());
        } catch (const Exception& e) {
            return std::string("other: ") + e.what();
        }
        return std::string("loaded");
    };
    std::vector<uint8_t> f = MakeBmp(base());
    f[0] = 'X';
    EXPECT_EQ(invalid(f), "Bitmap image is not valid");
    BmpSpec s = base();
    s.planes = 2;
    EXPECT_EQ(invalid(MakeBmp(s)), "Bitmap image is not valid");
    s = base();
    s.compression = 4;  // JPEG inside a BMP is not read
    EXPECT_EQ(invalid(MakeBmp(s)), "Bitmap image is not valid");
    s = base();
    s.bitCount = 7;
    EXPECT_EQ(invalid(MakeBmp(s)), "Bitmap image is not valid");
    s = base();
    s.compression = 1;  // RLE8 on a 24-bit picture
    EXPECT_EQ(invalid(MakeBmp(s)), "Bitmap image is not valid");

    // A header or table longer than the file is the stream's read error, before any allocation.
    s = base();
    s.bitCount = 8;
    s.colorsUsed = 0x40000000;
    EXPECT_THROW(Load(MakeBmp(s)), EReadError);
    f = MakeBmp(base());
    Put32(f, 14, 0xFFFFFFF0);
    EXPECT_THROW(Load(f), EReadError);
    f = MakeBmp(base());
    f.resize(20);
    EXPECT_THROW(Load(f), EReadError);

    // A huge size is refused by the pixel limit, before its memory is asked for.
    s = base();
    s.width = 0x7FFFFFFF;
    s.height = -0x7FFFFFFF;
    EXPECT_THROW(Load(MakeBmp(s)), EOutOfResources);
}

TEST(BmpRead, FailedLoadKeepsThePicture) {
    Bitmap b = Load(MakeBmp(LayoutCases()[5].spec));
    std::vector<uint8_t> bad = MakeBmp(LayoutCases()[5].spec);
    bad[1] = 'X';
    TReadOnlyMemoryStream s(bad.data(), bad.size());
    EXPECT_THROW(b.LoadFromStream(s), EInvalidGraphic);
    EXPECT_EQ(b.PixelColor(0, 0), R);
}

TEST(BmpRead, EveryTruncationIsSafe) {
    for (const LayoutCase& c : LayoutCases()) {
        std::vector<uint8_t> f = MakeBmp(c.spec);
        for (size_t n = 1; n < f.size(); ++n) {
            std::vector<uint8_t> cut(f.begin(), f.begin() + n);
            try {
                Load(cut);
            } catch (const Exception&) {
            }
        }
    }
}

namespace {
// Pixels of files as Pillow decodes them, as RGB bytes, in one run of Pillow; false when
// Pillow is missing.
bool PillowRgb(const std::vector<fs::path>& files, std::vector<std::string>& pixels,
               std::vector<std::pair<int, int>>& sizes) {
    fs::path dir = fs::temp_directory_path() / ("vorlix-pil-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream list(dir / "list");
        for (const fs::path& f : files) list << f.string() << "\n";
    }
    std::string cmd =
        "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\nfor i, p in enumerate(open(sys.argv[1]).read().split('\\n')[:-1]):\n"
        "  im = Image.open(p).convert('RGB'); open('%s/%d' % (sys.argv[2], i), 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\" '" +
        (dir / "list").string() + "' '" + dir.string() + "'";
    bool ok = std::system(cmd.c_str()) == 0;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        std::ifstream in(dir / std::to_string(i), std::ios::binary);
        int w = 0, h = 0;
        in >> w >> h;
        in.get();
        pixels.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sizes.emplace_back(w, h);
    }
    fs::remove_all(dir);
    return ok;
}
}  // namespace

TEST(BmpCorpus, MatchesAnIndependentDecoder) {
    std::vector<fs::path> files;
    for (const char* dir : {"/pngsuite/bmp", "/ijg"}) {
        fs::path d = fs::path(VORLIX_CORPUS_DIR).string() + dir;
        if (!fs::exists(d)) continue;
        for (auto& e : fs::directory_iterator(d))
            if (e.path().extension() == ".bmp") files.push_back(e.path());
    }
    if (files.empty()) GTEST_SKIP() << "corpus not found";
    std::sort(files.begin(), files.end());
    std::vector<std::string> pixels;
    std::vector<std::pair<int, int>> sizes;
    if (!PillowRgb(files, pixels, sizes)) GTEST_SKIP() << "Pillow is not installed";
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        Bitmap b;
        b.LoadFromPath(files[i].string());
        const auto [w, h] = sizes[i];
        const std::string& want = pixels[i];
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        ASSERT_EQ(want.size(), size_t(w) * h * 3);
        std::vector<uint8_t> row(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            b.ReadRowBgrx(y, row.data());
            for (int x = 0; x < w; ++x) {
                const uint8_t* q = reinterpret_cast<const uint8_t*>(want.data()) + (size_t(y) * w + x) * 3;
                ASSERT_EQ(RGBColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]), RGBColor(q[0], q[1], q[2]))
                    << x << "," << y;
            }
        }
    }
    EXPECT_GT(files.size(), 100u);
}

TEST(BmpCorpus, WrittenFilesReadTheSameInAnIndependentDecoder) {
    const fs::path dir = fs::temp_directory_path() / ("vorlix-bmpout-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<fs::path> files;
    std::vector<Bitmap> pictures;
    const PixelLayout layouts[] = {PixelLayout::Indexed1, PixelLayout::Indexed4,    PixelLayout::Indexed8,
                                   PixelLayout::Rgb15,    PixelLayout::Rgb16,       PixelLayout::Bgr24,
                                   PixelLayout::Bgrx32,   PixelLayout::DeviceFormat};
    for (PixelLayout l : layouts) {
        Bitmap b;
        b.SetSize(13, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                b.SetPixelColor(x, y, RGBColor(uint8_t(x * 19), uint8_t(y * 36), uint8_t(x * y * 3)));
        b.SetPixelLayout(l);
        files.push_back(dir / ("l" + std::to_string(int(l)) + ".bmp"));
        b.SaveToPath(files.back().string());
        pictures.push_back(std::move(b));
    }
    // A top-down file and a decoded RLE one, written back.
    for (int k : {3, 12}) {
        pictures.push_back(Load(MakeBmp(LayoutCases()[k].spec)));
        files.push_back(dir / ("case" + std::to_string(k) + ".bmp"));
        pictures.back().SaveToPath(files.back().string());
    }
    std::vector<std::string> pixels;
    std::vector<std::pair<int, int>> sizes;
    const bool ok = PillowRgb(files, pixels, sizes);
    fs::remove_all(dir);
    if (!ok) GTEST_SKIP() << "Pillow is not installed";
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        const Bitmap& b = pictures[i];
        ASSERT_EQ(sizes[i], std::make_pair(b.Width(), b.Height()));
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const uint8_t* q = reinterpret_cast<const uint8_t*>(pixels[i].data()) + (size_t(y) * b.Width() + x) * 3;
                const RGBColor ours = b.PixelColor(x, y);
                if (b.BitsPerPixel() == 16) {
                    // Pillow widens 5 and 6 bits by shifting alone; we repeat the high bits, so
                    // only those low bits may differ.
                    ASSERT_LE(std::abs(ours.r - q[0]) | std::abs(ours.g - q[1]) | std::abs(ours.b - q[2]), 7)
                        << x << "," << y;
                } else {
                    ASSERT_EQ(ours, RGBColor(q[0], q[1], q[2])) << x << "," << y;
                }
            }
    }
}
