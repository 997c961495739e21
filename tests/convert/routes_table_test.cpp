// Every source kind to every target on real files: the right files under the right names,
// each decoded by an independent decoder to the picture promised.
#include <gtest/gtest.h>

#include <cmath>

#include "app/picture_list.h"
#include "convert/routes.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"
#include "reduce/alpha_reduce.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// Converts pictures with ConvertFile inside a temporary folder, then has independent decoders read
// the output and holds it against what the source showed. A test that compares pixels reads its
// source before converting, because a conversion to the source's own kind replaces that file.
// ExpectedOutput says where the result must lie, OutputKind which decoder and which allowance
// apply, and Allowed how far mean and maximum may stray. Further tests walk the colour lists item
// by item, check the tables behind them, and make sure that a failed conversion leaves the folder
// as it was.
enum class Kind { Jpeg, Png, Gif, Bmp };

struct Source {
    const char* corpus;
    const char* name;  // the name it is converted under
    Kind kind;
};

// Photographs, every PNG colour type with transparency of both kinds, still GIFs with and
// without transparency, and BMPs written by another program.
const Source kSources[] = {
    {"ijg/testorig.jpg", "a.JPG", Kind::Jpeg},
    {"ijg/testimgint.jpg", "b.jpeg", Kind::Jpeg},
    {"ijg/testorig.jpg", "c.jpe", Kind::Jpeg},
    {"pngsuite/png/basn0g01.png", "gray1.png", Kind::Png},
    {"pngsuite/png/basn2c08.png", "rgb.png", Kind::Png},
    {"pngsuite/png/basn3p04.png", "pal4.PNG", Kind::Png},
    {"pngsuite/png/basi0g08.png", "interlaced.png", Kind::Png},
    {"pngsuite/png/basn6a08.png", "rgba.png", Kind::Png},
    {"pngsuite/png/tbrn2c08.png", "keyed.png", Kind::Png},
    {"ijg/monkey16.png", "deep.png", Kind::Png},
    {"gif-suite/static_nontransparent.gif", "still.gif", Kind::Gif},
    {"gif-suite/static_transparent.gif", "clear.GIF", Kind::Gif},
    {"pngsuite/bmp/basn2c08.bmp", "rgb.bmp", Kind::Bmp},
    {"ijg/vgl_6434_0018a.bmp", "photo.BMP", Kind::Bmp},
};

// What the route must write: the source itself for its own kind, else the file beside it.
std::string ExpectedOutput(const std::string& path, Kind kind, PictureKind target) {
    // Keep comes first because it writes to the source's path whatever its kind, BMP included.
    if (target == KeepFormat) return path;
    // A source already of the target kind keeps its name to the letter: a.JPG to JPEG stays a.JPG,
    // while rgb.png to JPEG becomes rgb.jpg beside it.
    if (target == PictureKind::Jpeg) return kind == Kind::Jpeg ? path : ChangeExtension(path, ".jpg");
    if (target == PictureKind::Png) return kind == Kind::Png ? path : ChangeExtension(path, ".png");
    // What is left is taken for the GIF target, so a test that tries a further target needs a
    // branch of its own above this line.
    return kind == Kind::Gif ? path : ChangeExtension(path, ".gif");
}

// Tells the table test which decoder and which allowance to use. The target decides, and the
// source's kind counts under keep alone, so a BMP comes out just when a BMP is converted with
// keep.
Kind OutputKind(Kind source, PictureKind target) {
    switch (target) {
        case PictureKind::Jpeg: return Kind::Jpeg;
        case PictureKind::Png: return Kind::Png;
        case PictureKind::Gif: return Kind::Gif;
        // KeepFormat lands here, as it names no kind itself.
        default: return source;
    }
}

// How near the output must come to the source's picture: exact where nothing is lost, a
// few levels where a JPEG is decoded by another DCT, more where JPEG or 256 colours encode.
Difference Allowed(Kind source, Kind output) {
    // The output is looked at before the source, so JPEG to JPEG gets this wide allowance and not
    // the narrow one for a decoded JPEG. A maximum of 255 is the full range of an 8-bit channel,
    // which leaves the mean as the real limit.
    if (output == Kind::Jpeg) return {12.0, 255};  // what cjpeg at the same quality gives
    if (output == Kind::Gif) return {6.0, 255};
    if (source == Kind::Jpeg) return {1.0, 24};  // float against integer DCT
    // Reached by PNG, GIF and BMP sources written as PNG, and by a BMP kept as BMP: a single
    // differing level in one channel fails the test.
    return {0.0, 0};
}

}  // namespace

// Runs 14 sources against four targets. Each pair checks three things in turn: the result code,
// the names left in the folder, and the decoded picture.
TEST(RouteTable, EverySourceKindToEveryTarget) {
    for (const Source& src : kSources) {
        for (PictureKind target : {KeepFormat, PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif}) {
            const Kind out = OutputKind(src.kind, target);
            SCOPED_TRACE(std::string(src.name) + " -> " + TargetName(target));
            // The folder is new for each target, since a route to the source's own kind overwrites
            // the source and the next target would start from a converted file.
            TempFolder dir;
            const std::string path = Put(dir, src.corpus, src.name);
            // A GIF holds transparency as one index: what is less than half opaque is clear.
            const RgbImage before = src.kind == Kind::Gif ? DecodeGif(path)
                                    : src.kind == Kind::Png && out == Kind::Gif
                                        ? DecodePng(path, nullptr, kThresholdAlpha)
                                        : DecodeAny(path);
            // If the decoder read nothing from the source there would be no picture to hold the
            // output against, so the pair ends here.
            ASSERT_FALSE(before.Empty());
            // Taken before the conversion, to show afterwards that a source with its output beside
            // it was not touched.
            const std::string original = ReadFile(path);

            const ConvertResult r = ConvertFile(path, TableSettings(target));
            ASSERT_EQ(r, ConvertResult::Done);
            const std::string output = ExpectedOutput(path, src.kind, target);
            // One name is expected when the source is replaced, two when the output lies beside
            // it: b.jpeg to PNG must leave b.jpeg and b.png. Sorting gives the list a fixed order,
            // as the comparison below is by position.
            std::vector<std::string> want{FileNamePart(path)};
            if (output != path) want.push_back(FileNamePart(output));
            std::sort(want.begin(), want.end());
            EXPECT_EQ(FileNames(dir), want) << "no other file, no temporary left behind";
            if (output != path) {
                EXPECT_EQ(ReadFile(path), original) << "the source stays as it was";
            }

            // The decoder follows the kind that was asked for and does not go by the file's
            // content, so a picture written in the wrong format under the right name is not
            // quietly accepted. BMP goes to Pillow.
            const RgbImage after = out == Kind::Jpeg  ? DecodeJpeg(output)
                                   : out == Kind::Png ? DecodePng(output)
                                   : out == Kind::Gif ? DecodeGif(output)
                                                      : DecodeWithPillow(output);
            // Sizes must agree before the pixel comparison, which sets the two pictures against
            // each other place by place.
            ASSERT_EQ(after.width, before.width);
            ASSERT_EQ(after.height, before.height);
            const Difference d = Compare(after, before), limit = Allowed(src.kind, out);
            EXPECT_LE(d.mean, limit.mean);
            EXPECT_LE(d.max, limit.max);
        }
    }
}

// Checks that the routes really apply the size that ResizedSize works out. The arithmetic of that
// function is not proved here, because the expected numbers come from it too.
TEST(RouteTable, ResizedOutputsHaveTheNewSize) {
    struct Case {
        const char* corpus;
        const char* name;
        PictureKind target;
    };
    const Case cases[] = {
        {"ijg/testorig.jpg", "a.jpg", KeepFormat},
        {"ijg/testorig.jpg", "a.jpg", PictureKind::Png},
        {"pngsuite/png/basn6a08.png", "p.png", PictureKind::Jpeg},
        {"pngsuite/png/basn3p04.png", "p.png", KeepFormat},
        {"ijg/vgl_6434_0018a.bmp", "v.bmp", PictureKind::Png},
        {"ijg/vgl_6434_0018a.bmp", "v.bmp", PictureKind::Jpeg},
    };
    // Both modes go over the same cases, so each route listed is tried with a scaled size and with
    // a given one.
    for (TResizeMode mode : {TResizeMode::Percent, TResizeMode::Fixed}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " -> " + TargetName(c.target) + " mode " + std::to_string(int(mode)));
            TempFolder dir;
            const std::string path = Put(dir, c.corpus, c.name);
            // Read before converting, because the keep cases replace this very file.
            const RgbImage before = DecodeAny(path);
            ConversionSettings s = TableSettings(c.target);
            // The zoom and the fixed size are both filled in, and the mode picks which one counts.
            // Percent turns a width of 32 into 11.84, rounded to 12; Fixed gives 61 by 7 for a
            // source of whatever shape.
            s.ResizeMode = mode;
            s.ZoomPercent = 37;
            s.TargetWidth = 61;
            s.TargetHeight = 7;
            ASSERT_EQ(ConvertFile(path, s), ConvertResult::Done);
            int64_t w, h;
            ResizedSize(before.width, before.height, s, w, h);
            const std::string ext = LowerExtension(path);
            // Depends on the names in the cases above: .jpg and .png are recognised and the rest
            // is taken for BMP. A case named .jpeg would be sorted wrongly here and needs its own
            // test.
            const Kind kind = ext == ".jpg" ? Kind::Jpeg : ext == ".png" ? Kind::Png : Kind::Bmp;
            const RgbImage after = DecodeAny(ExpectedOutput(path, kind, c.target));
            EXPECT_EQ(after.width, w);
            EXPECT_EQ(after.height, h);
        }
    }
}

// Every item of the PNG colour list, on the palette it yields.
TEST(RouteTable, PngDepthItems) {
    // One folder and one source serve the whole list, because the PNG is written beside photo.jpg
    // and is simply replaced by the next item.
    TempFolder dir;
    const std::string path = Put(dir, "ijg/testorig.jpg", "photo.jpg");
    const RgbImage source = DecodeJpeg(path);
    // Colours are packed as 0xRRGGBB, the same form that ColorsUsed returns.
    const std::set<uint32_t> gray4{0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF};
    // The number is the position in the list: 0 is true colour, 1 to 8 are octree palettes of
    // falling size, 9 is the gray ramp, 10 the four system grays and 11 black and white. A new
    // item in between shifts the branches below.
    for (int index = 0; index <= int(TPngColors::Gray2); ++index) {
        SCOPED_TRACE("PNG colours " + std::to_string(index));
        ConversionSettings s = TableSettings(PictureKind::Png);
        s.PngColors = TPngColors(index);
        ASSERT_EQ(ConvertFile(path, s), ConvertResult::Done);
        // Filled in by DecodePng with what the file itself declares, so the colour type and bit
        // depth are checked apart from the pixels.
        PngFacts facts;
        const RgbImage out = DecodePng(dir / "photo.png", &facts);
        ASSERT_EQ(out.width, source.width);
        const std::set<uint32_t> used = ColorsUsed(out);
        if (index == 0) {
            // True colour: 24 bits, no palette.
            EXPECT_EQ(facts.colorType, PNG_COLOR_TYPE_RGB);
            EXPECT_EQ(facts.bitDepth, 8);
            // Not exact even without a palette, since the source is a JPEG and the two decoders
            // may round differently.
            EXPECT_LE(Compare(out, source).mean, 1.0);
            continue;
        }
        // From item 1 on the file must be a palette PNG, even where the colours are grays or just
        // black and white.
        EXPECT_EQ(facts.colorType, PNG_COLOR_TYPE_PALETTE);
        for (uint32_t c : used)
            EXPECT_NE(std::find(facts.palette.begin(), facts.palette.end(), c), facts.palette.end());
        if (index <= 8) {
            // Each step down the list halves the palette: item 1 allows 1 << 8 = 256 colours, item
            // 3 allows 64 and item 8 allows 2.
            const size_t colours = size_t(1) << (9 - index);
            EXPECT_LE(used.size(), colours);
            // The smallest palette here has two colours, so the lower bound is 2 throughout.
            // Without it a picture flattened to one colour would pass the upper limit.
            EXPECT_GE(used.size(), std::min<size_t>(colours, 2));
            // Holds for items 1 to 3, with 256, 128 and 64 colours. Smaller palettes stray too far
            // from a photograph for this limit to mean much.
            if (colours >= 64) {
                EXPECT_LE(Compare(out, source).mean, 12.0) << used.size() << " colours";
            }
        } else if (index == 9) {
            // Red is compared with blue and green with blue, so 0x7F7F7F passes and 0x7F7F80 does
            // not.
            for (uint32_t c : used)
                EXPECT_TRUE((c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF)) << std::hex << c;
            // Tells the ramp from the two items after it, whose few grays would pass the test for
            // equal channels as well.
            EXPECT_GT(used.size(), 64u) << "a ramp of grays";
        } else if (index == 10) {
            for (uint32_t c : used) EXPECT_TRUE(gray4.count(c)) << std::hex << c;
        } else {
            for (uint32_t c : used) EXPECT_TRUE(c == 0 || c == 0xFFFFFF) << std::hex << c;
            // Both colours must turn up: an all-white picture would satisfy the line above.
            EXPECT_EQ(used.size(), 2u);
        }
    }
}

// Every item of the GIF colour list, on the palette it yields.
TEST(RouteTable, GifColorItems) {
    // Works like the PNG list: photo.gif is replaced by each item while photo.jpg stays as the
    // common source.
    TempFolder dir;
    const std::string path = Put(dir, "ijg/testorig.jpg", "photo.jpg");
    const RgbImage source = DecodeJpeg(path);
    std::set<uint32_t> system20;
    // The fixed colours are packed into the same 0xRRGGBB form as the pixels, so that the two can
    // be looked up against each other.
    for (RGBColor c : StaticColors20()) system20.insert((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
    const std::set<uint32_t> gray4{0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF};
    for (int index = 0; index <= int(TGifColors::Gray2); ++index) {
        SCOPED_TRACE("GIF colours " + std::to_string(index));
        ConversionSettings s = TableSettings(PictureKind::Gif);
        s.GifColors = TGifColors(index);
        ASSERT_EQ(ConvertFile(path, s), ConvertResult::Done);
        const RgbImage out = DecodeGif(dir / "photo.gif");
        ASSERT_EQ(out.width, source.width);
        const std::set<uint32_t> used = ColorsUsed(out);
        // Checks one direction: each colour used must be allowed, but an allowed colour need not
        // be used.
        auto inSet = [&](const std::set<uint32_t>& allowed) {
            for (uint32_t c : used) EXPECT_TRUE(allowed.count(c)) << std::hex << c;
        };
        // For a palette of the given bits: at most 1 << bits colours, and at least two, so that a
        // picture of a single colour fails.
        auto octree = [&](int bits) {
            EXPECT_LE(used.size(), size_t(1) << bits);
            EXPECT_GE(used.size(), std::min<size_t>(size_t(1) << bits, 2));
        };
        switch (index) {
            // The one item that is held close to the source. The others are judged by which
            // colours they use or how many.
            case 0: EXPECT_LE(Compare(out, source).mean, 6.0); break;
            // Web-safe colours have channels in steps of 51, from 0 to 255, which makes 6 * 6 * 6
            // = 216 of them. 0x336699 passes, being 51, 102 and 153.
            case 1:
                for (uint32_t c : used)
                    EXPECT_TRUE((c >> 16) % 51 == 0 && ((c >> 8) & 0xFF) % 51 == 0 && (c & 0xFF) % 51 == 0)
                        << std::hex << c;
                break;
            // The bits do not follow from the position by one formula as they do for PNG: items 2
            // to 4 have 7, 6 and 5 bits, then the system colours take place 5, and items 6 to 9 go
            // on with 4 down to 1.
            case 2: octree(7); break;
            case 3: octree(6); break;
            case 4: octree(5); break;
            case 5: inSet(system20); break;
            case 6: octree(4); break;
            case 7: octree(3); break;
            case 8: octree(2); break;
            case 9: octree(1); break;
            case 10:
                for (uint32_t c : used) EXPECT_TRUE((c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF));
                break;
            case 11: inSet(gray4); break;
            case 12: inSet({0x000000, 0xFFFFFF}); break;
        }
    }
}

// Looks at the tables alone, without converting a file. A wrong entry shows up here by its
// position, where the picture tests would show just an odd set of colours.
TEST(RouteSettings, PngAndGifTables) {
    using R = ReductionMethod;
    using P = TPngColors;
    EXPECT_EQ(PngDepthFor(P::TrueColor).kind, PngDepthAction::TrueColor);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(PngDepthFor(P(i)).method, R::ReduceByOctree);
        // Item 1 stands for 8 bits and item 8 for 1 bit, which matches the colour counts expected
        // of the written PNG files.
        EXPECT_EQ(PngDepthFor(P(i)).bits, 9 - i);
    }
    EXPECT_EQ(PngDepthFor(P::Gray256).method, R::ReduceToGrayRamp);
    EXPECT_EQ(PngDepthFor(P::Gray4).method, R::ReduceToSystemGray4);
    EXPECT_EQ(PngDepthFor(P::Gray2).method, R::ReduceToBlackWhite);

    // The place in this array is the number of the GIF item. The second value is the octree depth,
    // and it is 0 for the methods that are not given one.
    const std::pair<R, int> gif[] = {
        {R::ReduceByOctreeSystem, 0}, {R::ReduceToWebSafe216, 0}, {R::ReduceByOctree, 7},   {R::ReduceByOctree, 6},
        {R::ReduceByOctree, 5},       {R::ReduceToSystem20, 0},   {R::ReduceByOctree, 4},   {R::ReduceByOctree, 3},
        {R::ReduceByOctree, 2},       {R::ReduceByOctree, 1},     {R::ReduceToGrayRamp, 0}, {R::ReduceToSystemGray4, 0},
        {R::ReduceToBlackWhite, 0}};
    // The count has to be the length of the array above, so an item added there needs this number
    // raised too.
    for (int i = 0; i < 13; ++i) {
        EXPECT_TRUE(GifColorsFor(TGifColors(i)).set);
        EXPECT_EQ(GifColorsFor(TGifColors(i)).reduction, gif[i].first) << i;
        EXPECT_EQ(GifColorsFor(TGifColors(i)).depth, gif[i].second) << i;
    }
}

// True colour turns even an indexed working picture into 24 bits; the reducing items hand
// back an 8-bit picture in its place.
TEST(RouteSettings, ApplyPngDepthReplacesTheWorkingBitmap) {
    // The same settings object is used throughout; changing PngColors between the calls is what
    // switches the outcome.
    ConversionSettings s;
    Bitmap device = Pattern(9, 5, PixelLayout::DeviceFormat);
    s.PngColors = TPngColors::TrueColor;
    ApplyPngDepth(device, s);
    EXPECT_EQ(device.Layout(), PixelLayout::Bgr24);
    Bitmap indexed = Pattern(9, 5, PixelLayout::Indexed4);
    // The last pixel of the last row, remembered before the call, shows that the palette colour
    // itself was carried into the 24-bit picture and not its index.
    const RGBColor corner = indexed.PixelColor(8, 4);
    ApplyPngDepth(indexed, s);
    EXPECT_EQ(indexed.Layout(), PixelLayout::Bgr24);
    EXPECT_EQ(indexed.PixelColor(8, 4), corner);
    // Starts from the 24-bit picture that the call above left in the same variable. Two colours
    // still give an 8-bit picture and not a 1-bit one.
    s.PngColors = TPngColors::Gray2;
    ApplyPngDepth(indexed, s);
    EXPECT_EQ(indexed.Layout(), PixelLayout::Indexed8);
    EXPECT_EQ(indexed.Width(), 9);
}

// Transparent areas come out white in every target.
TEST(RouteTable, TransparentPngAreasComeOutWhite) {
    // Sixteen columns make two halves of eight, so the edge between clear and opaque falls on a
    // JPEG block border.
    const int w = 16, h = 8;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes to a pixel, row after row: the pixel at x 3, y 1 starts at (16 + 3) * 4 =
            // 76.
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // The clear half carries the same red as the opaque one. A route that dropped the
            // alpha without laying the picture on white would show that red.
            p[0] = 200;
            p[1] = 30;
            p[2] = 40;
            p[3] = x < w / 2 ? 0 : 255;  // left half fully transparent
        }
    for (PictureKind target : {PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif}) {
        SCOPED_TRACE(TargetName(target));
        TempFolder dir;
        WriteRgbaPng(dir / "t.png", w, h, rgba);
        ConversionSettings s = TableSettings(target);
        s.GifColors = TGifColors::Gray2;  // black and white: white must be white, not a near colour
        s.PngColors = TPngColors::TrueColor;
        ASSERT_EQ(ConvertFile(dir / "t.png", s), ConvertResult::Done);
        const RgbImage out = DecodeAny(dir / (target == PictureKind::Jpeg  ? "t.jpg"
                                              : target == PictureKind::Png ? "t.png"
                                                                           : "t.gif"));
        ASSERT_EQ(out.width, w);
        // Covers columns 0 to 6. The limit of 245 instead of 255 leaves room for what JPEG coding
        // does to plain white.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2 - 1; ++x)  // a JPEG block edge may blur the border column
                for (int c = 0; c < 3; ++c) ASSERT_GE(out.At(x, y)[c], 245) << x << "," << y;
        // PNG alone can be held to the exact colour here: 200, 30, 40 is 0xC81E28. JPEG changes it
        // slightly and the GIF was reduced to black and white.
        if (target == PictureKind::Png) {
            EXPECT_EQ(PackRgb(out.At(w - 1, 0)), 0xC81E28u);
        }
    }
}

// An 8-bit BMP keeps its own colours in a GIF: an indexed picture is taken over as it is,
// whatever the colour setting.
TEST(RouteTable, IndexedBmpToGifKeepsItsPalette) {
    TempFolder dir;
    Pattern(23, 11, PixelLayout::Indexed8).SaveToPath(dir / "pal.bmp");
    const RgbImage source = DecodeWithPillow(dir / "pal.bmp");
    ConversionSettings s = TableSettings(PictureKind::Gif);
    // The harshest setting is chosen on purpose: if it were applied, at most two colours would be
    // left.
    s.GifColors = TGifColors::Gray2;
    ASSERT_EQ(ConvertFile(dir / "pal.bmp", s), ConvertResult::Done);
    const RgbImage out = DecodeGif(dir / "pal.gif");
    EXPECT_EQ(Compare(out, source).max, 0);
    // Makes sure that the pattern has more colours than black and white, without which an exact
    // match would prove nothing about the setting.
    EXPECT_GT(ColorsUsed(out).size(), 2u);
}

namespace {
// A 32-bit BMP whose red and blue masks are swapped against the usual layout.
std::string BitFieldBmp(int w, int h) {
    // The file is put together byte by byte. Numbers go in with the low byte first, as BMP stores
    // them: u32 writes its low half and then its high half.
    std::string b;
    auto u16 = [&](uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    // Rows of four-byte pixels end on a four-byte boundary by themselves, so no padding is counted
    // or written.
    const uint32_t pixels = uint32_t(w * h * 4);
    b += "BM";
    // The file header takes 14 bytes, the info header 40 and the three masks 12, so the pixels
    // start at byte 66, which is the last value here.
    u32(14 + 40 + 12 + pixels), u32(0), u32(14 + 40 + 12);
    // Width and height, one plane, 32 bits, and compression 3, which says that colour masks follow
    // the header. The fields add up to the 40 bytes given first.
    u32(40), u32(uint32_t(w)), u32(uint32_t(h)), u16(1), u16(32), u32(3), u32(pixels), u32(0), u32(0), u32(0), u32(0);
    u32(0x000000FF), u32(0x0000FF00), u32(0x00FF0000);  // red low, blue high
    // Green rises by 20 a column, so the pixel at x 1 is 0x001014F0. A picture wider than 13 would
    // need a smaller step, as 13 * 20 = 260 runs over into the blue bits.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) u32(0x000000F0u | (uint32_t(x * 20) << 8) | (0x10u << 16));  // red 240, blue 16
    return b;
}
}  // namespace

// Both targets use the same file, which works because the failed keep leaves it in place for the
// JPEG conversion.
TEST(RouteTable, BitFieldBmpFailsUnderKeepAndConvertsToJpeg) {
    TempFolder dir;
    WriteFile(dir / "masks.bmp", BitFieldBmp(8, 8));
    const std::string original = ReadFile(dir / "masks.bmp");
    EXPECT_EQ(ConvertFile(dir / "masks.bmp", TableSettings(KeepFormat)), ConvertResult::Failed);
    EXPECT_EQ(ReadFile(dir / "masks.bmp"), original);
    ASSERT_EQ(ConvertFile(dir / "masks.bmp", TableSettings(PictureKind::Jpeg)), ConvertResult::Done);
    const RgbImage out = DecodeJpeg(dir / "masks.jpg");
    ASSERT_EQ(out.width, 8);
    // With the masks ignored, red and blue would come out the other way round, 16 and 240. The
    // tolerance of 8 is for the JPEG coding.
    EXPECT_NEAR(out.At(0, 0)[0], 240, 8);
    EXPECT_NEAR(out.At(0, 0)[2], 16, 8);
}

// A real file with bit fields no standard layout has (R=ff000000 G=00ff0000 B=0000ff00,
// a game's terrain from Debian's lgeneral-data, which the test setup installs): every
// target that draws it gives the picture Pillow reads; under keep it still fails.
TEST(RouteTable, BitFieldBmpOfAGameDrawsOnEveryTarget) {
    const std::string game = "/usr/share/games/lgeneral/gfx/terrain/kukgen/rough.bmp";
    ASSERT_TRUE(std::filesystem::exists(game)) << "scripts/setup.sh --test installs lgeneral-data";
    TempFolder dir;
    std::filesystem::copy_file(game, dir / "rough.bmp");
    const RgbImage truth = DecodeWithPillow(dir / "rough.bmp");
    // Ties the test to the picture its limits were chosen for.
    ASSERT_EQ(truth.width, 360);
    struct Case {
        PictureKind target;
        const char* output;
        double mean;
    } cases[] = {{PictureKind::Png, "rough.png", 0},     // true colour: exactly
                 {PictureKind::Gif, "rough.gif", 16},    // 256 colours of a photo-like terrain (all black: 100)
                 {PictureKind::Jpeg, "rough.jpg", 12}};  // 4:2:0 on a colourful texture: ImageMagick 10.0
    // The outputs have different names and lie beside the source, so one copy of it serves all
    // three targets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(ConvertFile(dir / "rough.bmp", TableSettings(c.target)), ConvertResult::Done);
        const Difference d = Compare(DecodeAny(dir / c.output), truth);
        EXPECT_LE(d.mean, c.mean);
        if (c.mean == 0) {
            EXPECT_EQ(d.max, 0);
        }
    }
    // Keep comes last, as it is the one conversion here that is aimed at rough.bmp itself.
    const std::string original = ReadFile(dir / "rough.bmp");
    std::string error;
    EXPECT_EQ(ConvertFile(dir / "rough.bmp", TableSettings(KeepFormat), error), ConvertResult::Failed);
    // The exact words matter, as they show that the pixel format was refused and not that the file
    // could not be read.
    EXPECT_EQ(error, "Invalid pixel format");
    EXPECT_EQ(ReadFile(dir / "rough.bmp"), original);
}

// Failures: nothing written, the source as it was.
TEST(RouteTable, FailuresWriteNothing) {
    struct Case {
        const char* what;
        std::string bytes;  // empty: a corpus file
        const char* corpus;
        const char* name;
        PictureKind target;
        TResizeMode mode;
        int32_t zoom, width, height;
    };
    // Values a case does not need are filled with harmless ones, 100 percent and 1 by 1, so that
    // the failure comes from what the case is named for. In the zoom to nothing, 1 percent of 32
    // pixels is 0.32 and rounds to 0.
    const Case cases[] = {
        {"broken PNG", "\x89PNG\r\n\x1a\nbroken", nullptr, "x.png", PictureKind::Jpeg, TResizeMode::None, 100, 1, 1},
        {"broken JPEG", "\xFF\xD8\xFF\xE0 not really", nullptr, "x.jpg", KeepFormat, TResizeMode::None, 100, 1, 1},
        {"empty file", "", nullptr, "x.gif", PictureKind::Png, TResizeMode::None, 100, 1, 1},
        {"negative zoom", "", "ijg/testorig.jpg", "x.jpg", PictureKind::Png, TResizeMode::Percent, -50, 1, 1},
        {"negative width", "", "pngsuite/png/basn2c08.png", "x.png", KeepFormat, TResizeMode::Fixed, 100, -4, 10},
        {"zoom to nothing", "", "pngsuite/png/basn2c08.png", "x.png", PictureKind::Gif, TResizeMode::Percent, 1, 1, 1},
        {"zero height", "", "ijg/vgl_6434_0018a.bmp", "x.bmp", PictureKind::Jpeg, TResizeMode::Fixed, 100, 10, 0},
        {"12-bit JPEG", "", "ijg/monkey12.jpg", "x.jpg", PictureKind::Png, TResizeMode::None, 100, 1, 1},
        {"corrupt PNG", "", "pngsuite/png/xcsn0g01.png", "x.png", KeepFormat, TResizeMode::None, 100, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = c.corpus ? Put(dir, c.corpus, c.name) : dir / c.name;
        // The null corpus decides that the bytes are written, not their length, which is how the
        // empty file comes to exist with no bytes at all.
        if (!c.corpus) WriteFile(path, c.bytes);
        const std::string original = ReadFile(path);
        ConversionSettings s = TableSettings(c.target);
        s.ResizeMode = c.mode;
        s.ZoomPercent = c.zoom;
        s.TargetWidth = c.width;
        s.TargetHeight = c.height;
        std::string error;
        EXPECT_EQ(ConvertFile(path, s, error), ConvertResult::Failed);
        EXPECT_FALSE(error.empty());
        // The name of the source must be the whole listing: neither an output nor a temporary may
        // be left.
        EXPECT_EQ(FileNames(dir), std::vector<std::string>{c.name});
        EXPECT_EQ(ReadFile(path), original);
    }
}

// A GIF without any image in it is not turned into a blank white picture.
TEST(RouteTable, GifWithoutImageFailsAndStays) {
    TempFolder dir;
    // Header, a 4 x 4 screen without a global table, a comment, the trailer.
    const std::string bytes =
        std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00", 13) + std::string("\x21\xFE\x02hi\x00\x3B", 7);
    for (PictureKind target : {KeepFormat, PictureKind::Jpeg, PictureKind::Png}) {
        // Written anew for each target, so each one starts from the same 20 bytes. The zeros among
        // them are why the string was built with explicit lengths.
        WriteFile(dir / "none.gif", bytes);
        EXPECT_EQ(ConvertFile(dir / "none.gif", TableSettings(target)), ConvertResult::Failed) << TargetName(target);
        EXPECT_EQ(ReadFile(dir / "none.gif"), bytes);
        EXPECT_EQ(FileNames(dir), std::vector<std::string>{"none.gif"});
    }
}

// Two copies are used because keep rewrites the file in place. 256 + 30 is 286, or 0x11E, whose
// low byte is 0x1E = 30, so both files must come out byte for byte the same.
TEST(RouteTable, JpegQualityTakesTheLowEightBits) {
    TempFolder dir;
    const std::string a = Put(dir, "ijg/testorig.jpg", "a.jpg"), b = Put(dir, "ijg/testorig.jpg", "b.jpg");
    ConversionSettings s = TableSettings(KeepFormat);
    s.JpegQuality = 30;
    ASSERT_EQ(ConvertFile(a, s), ConvertResult::Done);
    s.JpegQuality = 256 + 30;
    ASSERT_EQ(ConvertFile(b, s), ConvertResult::Done);
    EXPECT_EQ(ReadFile(a), ReadFile(b));
}
