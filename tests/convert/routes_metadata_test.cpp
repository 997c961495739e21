// Photographs through the routes: turned upright by their EXIF orientation, their EXIF,
// XMP, colour profile and other metadata carried, their colours into sRGB for GIF and
// --strip, and bad metadata dropped with a warning, never failing the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <zlib.h>

#include "convert/routes.h"
#include "fixtures/photo_fixture.h"
#include "fixtures/route_fixture.h"
#include "pixels/meta/color_profile.h"
#include "platform/strings.h"

namespace vorlix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The sides differ, so a quarter turn shows in the size alone, and both are even, so halving is
// exact: 48 x 32 gives 24 x 16.
constexpr int kW = 48, kH = 32;

// One entry of the spec that MakePhotos hands to the oracle. An empty icc asks for no profile, and
// blocks picks the "blocks" picture in place of the "gradient" one.
struct Photo {
    std::string path;
    int orientation = 1;
    std::string icc;  // a profile file, or none
    bool blocks = false;
    bool exif = true;
};

// Writes the photos as one JSON array and has the oracle make them all in one run. Paths go into
// the JSON unescaped, so they must hold no quotes or backslashes. ASSERT_TRUE needs a void
// function and leaves only this one: the failure is recorded, but the calling test runs on.
void MakePhotos(const TempFolder& dir, const std::vector<Photo>& photos) {
    std::string spec = "[";
    for (const Photo& p : photos) {
        // The spec starts as "[", of size 1, so the first entry gets no comma before it.
        if (spec.size() > 1) spec += ",";
        spec += "{\"path\": \"" + p.path + "\", \"w\": " + std::to_string(kW) + ", \"h\": " + std::to_string(kH) +
                ", \"orientation\": " + std::to_string(p.orientation) + ", \"icc\": \"" + p.icc +
                "\", \"picture\": \"" + (p.blocks ? "blocks" : "gradient") +
                "\", \"exif\": " + (p.exif ? "true" : "false") + "}";
    }
    // A second call in the same folder overwrites spec.json, which does no harm because the oracle
    // has read it before this function returns.
    WriteFile(dir / "spec.json", spec + "]");
    ASSERT_TRUE(RunOracle("make " + Quoted(dir / "spec.json")));
}

// Returns the full path, ready for Photo::icc or for an oracle command.
std::string WriteProfile(const TempFolder& dir, const std::string& name, const std::vector<uint8_t>& profile) {
    WriteFile(dir / name, Text(profile));
    return dir / name;
}

// ReadPpmFrom reads the output of a command, so a file on disk goes through cat.
RgbImage ReadPpm(const std::string& path) { return ReadPpmFrom("cat " + Quoted(path)); }

// Indexed by TargetColumn. OutputOf returns before the lookup for KeepFormat, so the entry for
// that target only labels a case and never names a file.
const char* const kTargetExt[] = {".jpg", ".jpg", ".png", ".gif"};

// Where a route for target writes, for a source at path.
std::string OutputOf(const std::string& path, PictureKind target) {
    // The path must have an extension: without a dot, rfind gives npos and substr throws.
    const std::string ext = path.substr(path.rfind('.'));
    if (target == KeepFormat) return path;
    const std::string base = path.substr(0, path.rfind('.'));
    // A source that already has the target's extension is its own output, so the route replaces
    // it. Otherwise the extension alone changes: /t/p.png for GIF gives /t/p.gif.
    return (ext == kTargetExt[TargetColumn(target)] ? path : base + kTargetExt[TargetColumn(target)]);
}

// ---------------------------------------------------------------- orientation

TEST(PhotoRoutes, EveryOrientationComesOutAsPillowTurnsIt) {
    // All cases are gathered first, so that one "make" run and one "upright" run of the oracle
    // serve them all. JPEG sources give 8 orientations x 4 resizes x 3 targets = 96 cases and PNG
    // sources 8 x 1 x 3 = 24, so 120 files are converted.
    TempFolder dir;
    struct Resize {
        const char* name;
        TResizeMode mode;
        int32_t zoom, width, height;
    };
    // The columns are name, mode, zoom, width and height. The expected sizes worked out below have
    // the 50 percent and the 20 x 20 box written into them, so a change here needs one there too.
    const Resize resizes[] = {{"none", TResizeMode::None, 100, 0, 0},
                              {"zoom", TResizeMode::Percent, 50, 0, 0},
                              {"size", TResizeMode::Fixed, 100, 30, 20},
                              {"fit", TResizeMode::Fit, 100, 20, 20}};
    // None of these may fall in column 1 of the table below: its limit is 0, and no mean error can
    // be less than that.
    const PictureKind targets[] = {KeepFormat, PictureKind::Png, PictureKind::Gif};
    // Error allowed over the upright source: a JPEG written again loses a little more.
    const double kMeanError[] = {7, 0, 5, 8};
    struct Case {
        std::string name, original, source, oracle;
        ConversionSettings settings;
        int w, h;
    };
    std::vector<Photo> photos;
    std::vector<Case> cases;
    std::string oracleArgs;
    for (const char* kind : {".jpg", ".png"}) {
        for (int o = 1; o <= 8; ++o) {
            const std::string original = dir / Format("o%d%s", o, kind);
            // Each original is made once and shared by every resize and target of that
            // orientation, which is why the cases convert copies of it.
            photos.push_back({original, o, "", false, true});
            for (const Resize& r : resizes) {
                // The PNG sources go through the unresized routes only.
                if (kind[1] == 'p' && r.mode != TResizeMode::None) continue;
                for (PictureKind t : targets) {
                    // Each case gets a folder of its own, since its source is always called p and
                    // its reference oracle.ppm. The name joins resize, target column, orientation
                    // and source extension, so fit3-6.jpg is a folder here, not a picture.
                    const std::string sub = dir / Format("%s%d-%d%s", r.name, TargetColumn(t), o, kind);
                    fs::create_directories(sub);
                    Case c{Format("%s orientation %d resize %s to %s", kind, o, r.name, kTargetExt[TargetColumn(t)]),
                           original,
                           sub + "/p" + std::string(kind),
                           sub + "/oracle.ppm",
                           TableSettings(t),
                           0,
                           0};
                    c.settings.ResizeMode = r.mode;
                    c.settings.ZoomPercent = r.zoom;
                    c.settings.TargetWidth = r.width;
                    c.settings.TargetHeight = r.height;
                    // Orientations 5 to 8 include a quarter turn, which swaps the sides: the
                    // stored 48 x 32 is 32 x 48 upright. All sizes below start from these upright
                    // sides.
                    const int uw = o >= 5 ? kH : kW, uh = o >= 5 ? kW : kH;
                    // Fixed takes the asked size as it is, even where that changes the
                    // proportions: an upright 32 x 48 still comes out as 30 x 20. Percent halves
                    // the upright sides, so orientation 6 gives 16 x 24.
                    c.w = r.mode == TResizeMode::Fixed ? r.width : r.mode == TResizeMode::Percent ? uw / 2 : uw;
                    c.h = r.mode == TResizeMode::Fixed ? r.height : r.mode == TResizeMode::Percent ? uh / 2 : uh;
                    // The box is the upright picture's: 48 x 32 fits as 20 x 13, 32 x 48 as 13 x 20.
                    if (r.mode == TResizeMode::Fit) {
                        // The longer side fills the box and the other follows in proportion: 32 x
                        // 20 / 48 = 13.3, which becomes 13.
                        c.w = uw > uh ? 20 : 13;
                        c.h = uw > uh ? 13 : 20;
                    }
                    // The oracle takes its arguments in groups of four: the file to write, the
                    // original, then width and height. Its picture is therefore already upright
                    // and at the final size when it is compared.
                    oracleArgs += Format(" %s %s %d %d", Quoted(c.oracle).c_str(), Quoted(original).c_str(), c.w, c.h);
                    cases.push_back(c);
                }
            }
        }
    }
    // The order matters: "upright" reads the originals that MakePhotos makes, and writes into the
    // case folders created in the loop above.
    MakePhotos(dir, photos);
    ASSERT_TRUE(RunOracle("upright" + oracleArgs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With KeepFormat the route writes over its source. Without a copy, the first such case
        // would spoil the original for the cases that share it.
        fs::copy_file(c.original, c.source);
        const FileConversion out = ConvertFileOutcome(c.source, c.settings);
        ASSERT_EQ(out.result, ConvertResult::Done) << out.error;
        EXPECT_EQ(out.note, "");
        const RgbImage got = DecodeAny(OutputOf(c.source, c.settings.TargetFormat)), want = ReadPpm(c.oracle);
        // The sizes are asserted before the pixels, because a mean error says something only about
        // pictures of the same size.
        ASSERT_EQ(got.width, c.w);
        ASSERT_EQ(got.height, c.h);
        EXPECT_LT(Compare(got, want).mean, kMeanError[TargetColumn(c.settings.TargetFormat)]);
    }
}

// ---------------------------------------------------------------- metadata carried

// An XMP packet as a photo editor writes it, with a title.
const std::string kXmp =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour at dawn"
    "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// The length is passed in because the prefixes hold NUL bytes, at which strlen would stop. n may
// count the literal's own closing NUL but nothing past it: the XMP address has 28 characters and
// is passed with 29.
std::vector<uint8_t> Prefixed(const char* prefix, size_t n, const std::string& body) {
    std::vector<uint8_t> v(prefix, prefix + n);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// A Photoshop resource block holding an IPTC caption.
std::vector<uint8_t> IptcCaption(const std::string& caption) {
    // The last two of these five bytes are the caption's length, high byte first: "Boats" gives 0
    // and 5.
    std::string iptc = {0x1C, 0x02, 0x78, char(caption.size() >> 8), char(caption.size() & 0xFF)};
    iptc += caption;
    // The data of a resource block takes an even number of bytes. "Boats" makes 5 + 5 = 10 and
    // needs no padding.
    if (iptc.size() % 2) iptc += '\0';
    // Both lengths are given so that the NULs inside the literals are kept. Built from a bare
    // literal, the string would end at the first one.
    std::string irb = std::string("Photoshop 3.0\0", 14) + "8BIM" + std::string("\x04\x04\0\0", 4);
    // The block's size is four bytes, high byte first, and must be taken after the padding above:
    // 10 bytes are written as 0, 0, 0, 10.
    irb += {char(iptc.size() >> 24), char(iptc.size() >> 16), char(iptc.size() >> 8), char(iptc.size())};
    return Bytes(irb + iptc);
}

// Pillow's two photos get the blocks it cannot write, and each is then converted to its own format
// and to the other one at half size. The tags are read back with exiftool and the profile through
// the oracle, so neither check leans on the code under test.
TEST(PhotoRoutes, MetadataIsCarriedBetweenJpegAndPngFiles) {
    TempFolder dir;
    // A profile that takes several APP2 segments.
    const std::vector<uint8_t> profile = RgbProfile(40000);
    // A segment's length field reaches 65535 and counts its own 2 bytes, and 14 more go to the ICC
    // identifier, sequence and count. That leaves 65519 for the profile, so anything over twice
    // that needs at least three segments.
    ASSERT_GT(profile.size(), 2u * 65519);
    const std::string icc = WriteProfile(dir, "big.icc", profile);
    MakePhotos(dir, {{dir / "made.jpg", 6, icc, false, true}, {dir / "made.png", 6, icc, false, true}});
    // The segments Pillow cannot write, among those it wrote: a comment before the profile,
    // the caption and the XMP packet after it.
    std::vector<Segment> exif, icc3;  // Pillow's
    // Pillow's own segments are picked out by marker, so that they can be put back in a chosen
    // order among the added ones.
    for (const Segment& seg : JpegSegments(ReadFile(dir / "made.jpg"))) {
        if (seg.code == 0xE1) exif.push_back(seg);
        if (seg.code == 0xE2) icc3.push_back(seg);
    }
    ASSERT_EQ(exif.size(), 1u);
    ASSERT_GE(icc3.size(), 3u);
    // The order built here is the one the JPEG to JPEG case expects back at the end, so the two
    // lists must change together.
    std::vector<Segment> all = {exif[0], {0xFE, Bytes("Taken from the pier")}};
    all.insert(all.end(), icc3.begin(), icc3.end());
    all.push_back({0xED, IptcCaption("Boats")});
    all.push_back({0xE1, Prefixed("http://ns.adobe.com/xap/1.0/", 29, kXmp)});
    // Pillow's metadata is taken out first, because its EXIF and profile segments are in the list
    // and would otherwise stand in the file twice.
    WriteFile(dir / "photo.jpg", WithSegments(WithoutMetadata(ReadFile(dir / "made.jpg")), all));
    WriteFile(dir / "photo.png",
              WithChunks(ReadFile(dir / "made.png"), {{"iTXt", Prefixed("XML:com.adobe.xmp\0\0\0\0\0", 22, kXmp)}}));

    struct Case {
        const char* source;
        PictureKind target;
        const char* output;
    };
    const Case cases[] = {{"photo.jpg", KeepFormat, "photo.jpg"},
                          {"photo.jpg", PictureKind::Png, "photo.png"},
                          {"photo.png", KeepFormat, "photo.png"},
                          {"photo.png", PictureKind::Jpeg, "photo.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.output);
        // A fresh folder for each case: in dir, the output photo.png of the JPEG source would
        // replace the PNG source that later cases need.
        TempFolder run;
        fs::copy_file(dir / c.source, run / c.source);
        ConversionSettings s = TableSettings(c.target);
        // The halving makes the size tags differ from the source's, so tags copied over unchanged
        // would be caught. Orientation 6 turns 48 x 32 into 32 x 48, and half of that is 16 x 24.
        s.ResizeMode = TResizeMode::Percent;
        s.ZoomPercent = 50;
        const FileConversion out = ConvertFileOutcome(run / c.source, s);
        ASSERT_EQ(out.result, ConvertResult::Done) << out.error;
        EXPECT_EQ(out.note, "");
        const std::string file = run / c.output;
        // Indexing this map with a tag exiftool did not report gives an empty string, so a lost
        // tag shows up as a plain mismatch below.
        std::map<std::string, std::string> tags =
            ExifTool(file,
                     "-Make -Model -DateTimeOriginal -GPSLatitude -GPSLongitude -Orientation -ExifImageWidth "
                     "-ExifImageHeight -XMP-dc:Title -Comment -Caption-Abstract");
        EXPECT_EQ(tags["Make"], "VorlixCam");
        EXPECT_EQ(tags["Model"], "Model 7");
        EXPECT_EQ(tags["DateTimeOriginal"], "2024:05:17 10:11:12");
        EXPECT_EQ(tags["GPSLatitude"], "52.52");
        EXPECT_EQ(tags["GPSLongitude"], "13.41");
        // Turned upright and halved: 16 x 24, and the tags say so.
        EXPECT_EQ(tags["Orientation"], "1");
        EXPECT_EQ(tags["ExifImageWidth"], "16");
        EXPECT_EQ(tags["ExifImageHeight"], "24");
        EXPECT_EQ(tags["Title"], "Harbour at dawn");
        ASSERT_TRUE(RunOracle("icc " + Quoted(run / "icc.out") + " " + Quoted(file)));
        // The profile must come back byte for byte. Comparing inside EXPECT_TRUE keeps a mismatch
        // from printing over 131,000 bytes of binary.
        EXPECT_TRUE(ReadFile(run / "icc.out") == Text(profile));
        // The comment and the caption are checked only from JPEG to JPEG; the other cases say
        // nothing about them.
        if (std::string(c.source) == "photo.jpg" && std::string(c.output) == "photo.jpg") {
            EXPECT_EQ(tags["Comment"], "Taken from the pier");
            EXPECT_EQ(tags["Caption-Abstract"], "Boats");
            // In the source's order: EXIF, the comment, the profile's pieces, the caption,
            // XMP (after the JFIF header the encoder writes).
            std::vector<uint8_t> codes, want = {0xE0, 0xE1, 0xFE};
            // The profile must be cut into as many pieces as Pillow made. With three of them the
            // whole list reads E0, E1, FE, E2, E2, E2, ED, E1.
            want.insert(want.end(), icc3.size(), 0xE2);
            want.insert(want.end(), {0xED, 0xE1});
            for (const Segment& seg : JpegSegments(ReadFile(file)))
                if (seg.code >= 0xE0) codes.push_back(seg.code);
            EXPECT_EQ(codes, want);
        }
    }
}

// One PNG is given seven chunks to carry and a gAMA chunk, then converted onto itself. What comes
// back must be the seven in the same order.
TEST(PhotoRoutes, PngChunksAreKeptBetweenPngFilesAndGammaIsNotWrittenAgain) {
    TempFolder dir;
    MakePhotos(dir, {{dir / "made.png", 1, "", false, false}});
    // The chunks are compared as bytes, so a filler such as the 32 sevens of cHRM will do. The
    // zTXt data must be a real zlib stream, because the check below unpacks it.
    const std::vector<PngChunk> carried = {
        {"sRGB", {0}},
        {"cHRM", std::vector<uint8_t>(32, 7)},
        {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
        {"tEXt", Prefixed("Author\0", 7, "Someone")},
        {"zTXt", Prefixed("Comment\0\0", 9, Text({0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}))},
        {"iTXt", Prefixed("Title\0\0\0en\0Titel\0", 17, "Quay")},
        {"tIME", {0x07, 0xE8, 5, 17, 10, 11, 12}},
    };
    std::vector<PngChunk> all = carried;
    // gAMA is added to the file but not to carried, so if it were written again the count below
    // would be one too many.
    all.push_back({"gAMA", {0, 0, 0xB1, 0x8F}});
    WriteFile(dir / "p.png", WithChunks(ReadFile(dir / "made.png"), all));
    // KeepFormat writes over p.png, so the same path is read back for the result.
    ASSERT_EQ(ConvertFileOutcome(dir / "p.png", TableSettings(KeepFormat)).result, ConvertResult::Done);
    std::vector<PngChunk> kept;
    for (PngChunk& c : PngChunks(ReadFile(dir / "p.png")))
        if (c.type != "IHDR" && c.type != "IDAT" && c.type != "IEND" && c.type != "PLTE") kept.push_back(std::move(c));
    // Asserted, not just expected, because the loop below uses the index of kept on carried as
    // well.
    ASSERT_EQ(kept.size(), carried.size());
    // A compressed text is compressed anew: its words stay.
    auto words = [](const PngChunk& c) {
        if (c.type != "zTXt") return c.data;
        // The first 9 bytes are the keyword "Comment", its NUL and the compression method, and
        // they stay as they are. The 9 fits this keyword alone: a zTXt chunk with another one
        // needs another offset.
        std::vector<uint8_t> out(c.data.begin(), c.data.begin() + 9);
        // Room for 1024 bytes of text. A longer one makes uncompress fail, and the chunk is then
        // compared in its compressed form.
        std::vector<uint8_t> text(1024);
        uLongf n = text.size();
        if (uncompress(text.data(), &n, c.data.data() + 9, uLong(c.data.size() - 9)) != Z_OK) return c.data;
        out.insert(out.end(), text.begin(), text.begin() + long(n));
        return out;
    };
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].type, carried[i].type);
        EXPECT_EQ(words(kept[i]), words(carried[i])) << kept[i].type;
    }
}

// ---------------------------------------------------------------- colours into sRGB

TEST(PhotoRoutes, AdobeRgbPhotosComeToGifInSrgbAsLittleCmsTurnsThem) {
    TempFolder dir;
    const std::string icc = WriteProfile(dir, "adobe.icc", RgbProfile());
    // Both sources give a.gif and share want.ppm, so each round must finish its comparison before
    // the next one overwrites them.
    for (const char* name : {"a.png", "a.jpg"}) {
        SCOPED_TRACE(name);
        MakePhotos(dir, {{dir / name, 1, icc, true, false}});
        ASSERT_TRUE(RunOracle("srgb " + Quoted(dir / "want.ppm") + " " + Quoted(dir / name) + " " + Quoted(icc)));
        const RgbImage source = DecodeWithPillow(dir / name), want = ReadPpm(dir / "want.ppm");
        ASSERT_GT(Compare(source, want).max, 20);  // the profile matters for these colours
        ASSERT_EQ(ConvertFileOutcome(dir / name, TableSettings(PictureKind::Gif)).result, ConvertResult::Done);
        const Difference d = Compare(DecodeGif(dir / "a.gif"), want);
        EXPECT_LE(d.max, std::string(name) == "a.png" ? 2 : 12);
        EXPECT_LT(d.mean, 1.5);
    }
}

// Each colour goes through Little CMS once, however often it comes: the picture must still
// get exactly what the transform gives every pixel, through colours met again after
// others took their place in the table, with three- and four-byte pixels.
TEST(PhotoRoutes, ProfiledPixelsGetWhatTheTransformGivesEachOfThem) {
    const std::vector<uint8_t> icc = RgbProfile();
    // The seed is fixed, so every run tests the same picture and a failure can be repeated.
    std::mt19937 random(7);
    // The picture has 900 x 700 = 630,000 pixels. The left 300 columns draw 210,000 of them from
    // just 50 colours. The rest draw 420,000 from 300,000, so at least 120,000 of those must meet
    // a colour a second time, often far from the first.
    std::vector<uint32_t> pool(300000);
    for (uint32_t& c : pool) c = random() & 0xFFFFFFu;
    for (const PixelLayout layout : {PixelLayout::Bgr24, PixelLayout::Bgrx32}) {
        const int step = layout == PixelLayout::Bgr24 ? 3 : 4;
        Bitmap picture;
        picture.SetPixelLayout(layout);
        picture.SetSize(900, 700);
        for (int y = 0; y < picture.Height(); ++y) {
            uint8_t* p = picture.Row(y);
            for (int x = 0; x < picture.Width(); ++x, p += step) {
                // Runs, neighbours and far repeats, as a photograph has them.
                const uint32_t c = pool[random() % (x < 300 ? 50 : pool.size())];
                // The low byte goes first, which is blue in a BGR pixel.
                for (int k = 0; k < 3; ++k) p[k] = uint8_t(c >> (8 * k));
                // The fourth byte changes from pixel to pixel, so one that is lost, overwritten or
                // moved to a neighbour shows in the comparison.
                if (step == 4) p[3] = uint8_t(x + y);
            }
        }
        // Copied before ConvertToSrgb runs, because the reference has to start from the same
        // untouched pixels.
        Bitmap want = picture;
        cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const cmsUInt32Number format = step == 3 ? TYPE_BGR_8 : TYPE_BGRA_8;
        cmsHTRANSFORM t =
            cmsCreateTransform(from, format, srgb, format, INTENT_PERCEPTUAL, step == 3 ? 0 : cmsFLAGS_COPY_ALPHA);
        ASSERT_NE(t, nullptr);
        for (int y = 0; y < want.Height(); ++y)
            cmsDoTransform(t, want.Row(y), want.Row(y), cmsUInt32Number(want.Width()));
        cmsDeleteTransform(t);
        cmsCloseProfile(srgb);
        cmsCloseProfile(from);

        ConvertToSrgb(picture, icc);
        // Counts whole rows, which gives one message in place of up to 700. The comparison covers
        // width times pixel size, so padding at a row's end plays no part.
        int differ = 0;
        for (int y = 0; y < want.Height(); ++y)
            differ += std::memcmp(picture.Row(y), want.Row(y), size_t(want.Width()) * step) != 0;
        EXPECT_EQ(differ, 0) << "rows that differ, " << step << "-byte pixels";
    }
}

// Alpha and 16-bit samples through a profile, RGB or gray: the colours what the transform
// gives them (16-bit ones at 16 bits, gray ones as colours), alpha as it was.
TEST(PhotoRoutes, ProfilesTurnTheColoursOfPicturesWithAlphaAndDeepSamples) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    const std::vector<uint8_t> gray = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    // The profile is already saved as bytes, so the curve is no longer needed.
    cmsFreeToneCurve(curve);
    const std::vector<uint8_t> rgb = RgbProfile();
    // The loop goes over pointers because the address is what tells the gray profile from the RGB
    // one further down.
    for (const std::vector<uint8_t>* icc : {&rgb, &gray}) {
        for (PixelLayout layout :
             {PixelLayout::Bgra32, PixelLayout::GrayAlpha16, PixelLayout::Rgba64, PixelLayout::GrayAlpha32}) {
            SCOPED_TRACE(::testing::Message() << (icc == &gray ? "gray" : "rgb") << " profile, layout " << int(layout));
            const bool deep = IsDeep(layout);
            Bitmap picture;
            // The samples are written once as 16-bit RGBA and then turned into the layout under
            // test, so one way of filling serves all four layouts.
            picture.SetPixelLayout(PixelLayout::Rgba64);
            picture.SetSize(40, 3);
            std::vector<uint16_t> line(40 * 4);
            for (int y = 0; y < 3; ++y) {
                // The products run past 65535 and wrap, which spreads the samples over the whole
                // range: x = 39, y = 2, k = 3 gives 125792 x 3 = 377376, stored as 49696. Alpha, k
                // = 3, varies like the colours.
                for (int x = 0; x < 40; ++x)
                    for (int k = 0; k < 4; ++k) line[4 * x + k] = uint16_t((x * 1601 + y * 20011 + k * 7777) * 3);
                picture.WriteRowRgba64(y, 0, 40, line.data());
            }
            picture.SetPixelLayout(layout);
            // The transform by hand, on the samples as colour ones with alpha.
            Bitmap want(picture);
            // The result is expected in colour even for a gray layout, and at the depth it came
            // with: deep layouts end as Rgba64, the others as Bgra32.
            want.SetPixelLayout(deep ? PixelLayout::Rgba64 : PixelLayout::Bgra32);
            cmsHPROFILE from = cmsOpenProfileFromMem(icc->data(), cmsUInt32Number(icc->size()));
            cmsHPROFILE srgb = cmsCreate_sRGBProfile();
            const bool g = icc == &gray;
            // A gray profile takes one sample and gives three, so its formats have no alpha and
            // the pixels are turned one by one. An RGB profile takes whole pixels, and the flag
            // below makes Little CMS copy their alpha.
            const cmsUInt32Number in = g ? (deep ? TYPE_GRAY_16 : TYPE_GRAY_8) : (deep ? TYPE_RGBA_16 : TYPE_BGRA_8);
            const cmsUInt32Number out = g ? (deep ? TYPE_RGB_16 : TYPE_RGB_8) : in;
            cmsHTRANSFORM t = cmsCreateTransform(from, in, srgb, out, INTENT_PERCEPTUAL, g ? 0 : cmsFLAGS_COPY_ALPHA);
            ASSERT_NE(t, nullptr);
            for (int y = 0; y < 3; ++y) {
                uint8_t* row = want.Row(y);
                if (!g) {
                    cmsDoTransform(t, row, row, 40);
                    continue;
                }
                for (int x = 0; x < 40; ++x) {
                    if (deep) {
                        uint16_t* p = reinterpret_cast<uint16_t*>(row) + 4 * x;
                        // Green stands for the gray level. In a picture that came from a gray
                        // layout the three colour samples are equal; in a colour one, green alone
                        // decides. It is copied out before the pixel is overwritten.
                        uint16_t level = p[1], c[3];
                        cmsDoTransform(t, &level, c, 1);
                        // Six bytes are the three 16-bit colours, so the alpha in p[3] stays as it
                        // was.
                        std::memcpy(p, c, 6);
                    } else {
                        uint8_t* p = row + 4 * x;
                        uint8_t level = p[1], c[3];
                        cmsDoTransform(t, &level, c, 1);
                        // The transform gives red, green, blue, while the bitmap stores blue
                        // first. The alpha in p[3] is left alone.
                        p[0] = c[2], p[1] = c[1], p[2] = c[0];
                    }
                }
            }
            cmsDeleteTransform(t);
            cmsCloseProfile(srgb);
            cmsCloseProfile(from);
            ConvertToSrgb(picture, *icc);
            // ConvertToSrgb may change the layout, from gray to colour for one. The layouts must
            // agree before the rows can be compared as bytes: 160 a row for Bgra32, 320 for
            // Rgba64.
            ASSERT_EQ(picture.Layout(), want.Layout());
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(std::memcmp(picture.Row(y), want.Row(y), size_t(40 * want.BitsPerPixel() / 8)), 0) << y;
        }
    }
}

// The oracle makes a CMYK JPEG with a press profile and also works out its sRGB colours. The route
// to PNG must come close to those and write no profile.
TEST(PhotoRoutes, CmykPhotosComeThroughTheirProfile) {
    TempFolder dir;
    const std::string icc = WriteProfile(dir, "press.icc", CmykProfile());
    ASSERT_TRUE(RunOracle("cmyk " + Quoted(dir / "c.jpg") + " " + Quoted(icc)));
    ASSERT_TRUE(RunOracle("srgb " + Quoted(dir / "want.ppm") + " " + Quoted(dir / "c.jpg") + " " + Quoted(icc)));
    const RgbImage want = ReadPpm(dir / "want.ppm");
    // Pillow's own plain reading of the inks is far from what the profile says.
    ASSERT_GT(Compare(DecodeWithPillow(dir / "c.jpg"), want).mean, 10);
    const FileConversion out = ConvertFileOutcome(dir / "c.jpg", TableSettings(PictureKind::Png));
    ASSERT_EQ(out.result, ConvertResult::Done) << out.error;
    EXPECT_EQ(out.note, "");
    const Difference d = Compare(DecodePng(dir / "c.png"), want);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LE(d.max, 4);
    // The profile did its work in the decoding: the RGB file carries none.
    ASSERT_TRUE(RunOracle("icc " + Quoted(dir / "icc.out") + " " + Quoted(dir / "c.png")));
    // icc.out is empty when the PNG holds no profile.
    EXPECT_EQ(ReadFile(dir / "icc.out"), "");
}

// ---------------------------------------------------------------- the two switches

TEST(PhotoRoutes, StripLeavesNoMetadataAndNoAutoOrientKeepsThePixelsAndTheTag) {
    TempFolder dir;
    const std::string icc = WriteProfile(dir, "adobe.icc", RgbProfile());
    MakePhotos(dir, {{dir / "made.jpg", 6, icc, true, true}});
    // Nothing is stripped first: the photo keeps Pillow's EXIF and profile and gains a comment and
    // an XMP packet, so --strip has one of each kind to remove.
    WriteFile(dir / "photo.jpg",
              WithSegments(ReadFile(dir / "made.jpg"),
                           {{0xFE, Bytes("a comment")}, {0xE1, Prefixed("http://ns.adobe.com/xap/1.0/", 29, kXmp)}}));
    // The oracle changes the colours but does not turn the picture, so its pixels must be looked
    // up in the stored position.
    ASSERT_TRUE(RunOracle("srgb " + Quoted(dir / "srgb.ppm") + " " + Quoted(dir / "photo.jpg") + " " + Quoted(icc)));
    const RgbImage srgb = ReadPpm(dir / "srgb.ppm");
    struct Case {
        const char* args;
        const char* output;
        bool strip, orient;
    };
    const Case cases[] = {{"--strip --to png", "photo.png", true, true},
                          {"--strip", "photo.jpg", true, true},
                          {"--no-auto-orient --to png", "photo.png", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempFolder run;
        fs::copy_file(dir / "photo.jpg", run / "photo.jpg");
        // This test runs vorlix-cli itself, so the reading of the switches is covered too. Its
        // output is thrown away and only the exit status counts.
        const std::string cmd =
            std::string("'") + VORLIX_CLI + "' " + c.args + " " + Quoted(run / "photo.jpg") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string file = run / c.output;
        const RgbImage got = DecodeAny(file);
        if (c.strip) {
            EXPECT_TRUE(ExifTool(file, "-EXIF:all -XMP:all -ICC_Profile:all -Comment -PNG:TextualData").empty());
            // Turned upright, its colours in sRGB: the oracle's pixels turned the same way.
            ASSERT_EQ(got.width, kH);
            // Orientation 6 needs a quarter turn clockwise, which brings the stored bottom left
            // pixel, (0, 31), to the top left. The casts to int keep the difference of two bytes
            // from being taken as unsigned.
            EXPECT_LT(std::abs(int(got.At(0, 0)[1]) - int(srgb.At(0, kH - 1)[1])), 12);
        } else {
            std::map<std::string, std::string> tags = ExifTool(file, "-Orientation -Make");
            EXPECT_EQ(tags["Orientation"], "6");
            EXPECT_EQ(tags["Make"], "VorlixCam");
            // Still 48 wide: the pixels were not turned, which is why the tag must go on saying 6.
            ASSERT_EQ(got.width, kW);
        }
    }
}

// ---------------------------------------------------------------- bad metadata

std::vector<uint8_t> Exif(const std::string& tiff) { return Prefixed("Exif\0\0", 6, tiff); }
// The identifier with its NUL takes 12 bytes, then come the piece's number, counted from 1, and
// the number of pieces. Neither is checked against the body, which lets the tests below build sets
// that do not add up.
std::vector<uint8_t> IccPiece(int sequence, int count, const std::string& body) {
    std::vector<uint8_t> v = Prefixed("ICC_PROFILE\0", 12, "");
    v.push_back(uint8_t(sequence));
    v.push_back(uint8_t(count));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// Every Orientation value exiftool finds in file, in order (-a: a doubled tag twice).
std::vector<std::string> AllOrientations(const std::string& file) {
    // The three -s leave bare values, one to a line, and -n gives them as numbers instead of
    // words.
    const std::string cmd = "exiftool -a -s -s -s -n -Orientation " + Quoted(file) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    std::vector<std::string> values;
    // Each value ends at its newline, so "6\n8\n" gives "6" and "8".
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        values.push_back(out.substr(at, end - at));
    return values;
}

// A little-endian TIFF header and an IFD0 of Orientation tags alone.
std::string OrientationTiff(const std::vector<uint16_t>& values) {
    std::string t("II*\0\x08\0\0\0", 8);
    // The count is two bytes, low one first, and the high one is always 0, so at most 255 tags
    // fit.
    t += char(values.size()), t += '\0';
    // Each entry is 12 bytes: 8 for tag, type and count, then the value low byte first and two
    // bytes of filling. Two tags make a block of 8 + 2 + 24 + 4 = 38 bytes.
    for (const uint16_t v : values)
        t += std::string("\x12\x01\x03\0\x01\0\0\0", 8) + char(v & 0xFF) + char(v >> 8) + "\0\0"s;
    // Four zero bytes say that no other IFD follows.
    return t + std::string(4, '\0');
}

// Orientation given twice (6 then 8) is taken as viewers take it, by the first, and every
// tag of the written file says 1; a value out of range turns nothing, is told in the status
// line, and is written as 1.
TEST(PhotoRoutes, DoubledAndOutOfRangeOrientationTags) {
    TempFolder dir;
    MakePhotos(dir, {{dir / "made.jpg", 1, "", true, false}});
    const std::string plain = WithoutMetadata(ReadFile(dir / "made.jpg"));
    struct Case {
        const char* name;
        std::vector<uint16_t> tags, same;  // the tags, and a single tag that turns the same
        bool warned;
    } cases[] = {{"doubled", {6, 8}, {6}, false}, {"out of range", {9}, {1}, true}, {"zero", {0, 6}, {1}, true}};
    // The "zero" case shows that the first tag decides even when it is out of range: 0 followed by
    // 6 must turn nothing, as a single 1 would.
    for (const Case& c : cases) {
        for (const PictureKind target : {PictureKind::Png, PictureKind::Jpeg}) {
            SCOPED_TRACE(std::string(c.name) + (target == PictureKind::Png ? " to PNG" : " to JPEG"));
            TempFolder run;
            // Both files share the same pixels and differ only in their tags, and both take the
            // same route. That is why the results can be asked to match exactly, even as JPEG.
            WriteFile(run / "odd.jpg", WithSegments(plain, {{0xE1, Exif(OrientationTiff(c.tags))}}));
            WriteFile(run / "same.jpg", WithSegments(plain, {{0xE1, Exif(OrientationTiff(c.same))}}));
            const FileConversion odd = ConvertFileOutcome(run / "odd.jpg", TableSettings(target));
            const FileConversion same = ConvertFileOutcome(run / "same.jpg", TableSettings(target));
            ASSERT_EQ(odd.result, ConvertResult::Done) << odd.error;
            ASSERT_EQ(same.result, ConvertResult::Done) << same.error;
            const std::string ext = target == PictureKind::Png ? ".png" : ".jpg";
            const RgbImage got = DecodeAny(run / ("odd" + ext)), want = DecodeAny(run / ("same" + ext));
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(Compare(got, want).max, 0) << "turned as the single tag turns it";
            // No tag may be dropped or merged: the source's 6 and 8 must come back as two values,
            // both "1".
            EXPECT_EQ(AllOrientations(run / ("odd" + ext)), std::vector<std::string>(c.tags.size(), "1"));
            // The list is checked for being empty before its first entry is read.
            const bool warned = !odd.warnings.empty() && odd.warnings[0].Kind == WarningKind::OrientationDropped;
            EXPECT_EQ(warned, c.warned) << odd.note;
            if (c.warned) {
                EXPECT_NE(odd.note.find("EXIF Orientation " + std::to_string(c.tags[0]) + " is none of 1 to 8"),
                          std::string::npos)
                    << odd.note;
            }
        }
    }
}

// An iCCP chunk whose zlib stream stops before its end, having given the whole profile, is
// read as libpng reads it: the profile is kept. One that stops inside the profile is dropped.
TEST(PhotoRoutes, AnIccpStreamWithoutItsEndKeepsAWholeProfile) {
    TempFolder dir;
    MakePhotos(dir, {{dir / "plain.png", 1, "", false, false}});
    const std::string png = ReadFile(dir / "plain.png");
    const std::vector<uint8_t> profile = RgbProfile(16);
    // compressBound gives the largest size the stream can need. compress2 then lowers n to the
    // real one, and the string is cut to that, so that the cuts below count from the true end.
    uLongf n = compressBound(uLong(profile.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, profile.data(), uLong(profile.size()), 9);
    z.resize(n);
    struct Case {
        const char* name;
        // A zlib stream ends in a 4-byte check value, so a cut of 4 loses no profile data, while
        // half the stream cannot give the whole profile.
        size_t cut;  // bytes off the stream's end
        bool kept;
    } cases[] = {
        {"whole", 0, true}, {"without its check value", 4, true}, {"cut inside the profile", z.size() / 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder run;
        WriteFile(run / "p.png", WithChunks(png, {{"iCCP", Prefixed("icc\0\0", 5, z.substr(0, z.size() - c.cut))}}));
        const FileConversion out = ConvertFileOutcome(run / "p.png", TableSettings(KeepFormat));
        ASSERT_EQ(out.result, ConvertResult::Done) << out.error;
        EXPECT_EQ(out.warnings.empty(), c.kept) << out.note;
        bool written = false;
        // p.png was written over by KeepFormat, so this looks at the result and not at the source.
        for (const PngChunk& chunk : PngChunks(ReadFile(run / "p.png"))) written = written || chunk.type == "iCCP";
        EXPECT_EQ(written, c.kept);
    }
}

// file without its ICC segments (APP2).
std::string WithoutIcc(const std::string& file) {
    std::string out = file.substr(0, 2);
    size_t at = 2;
    // Walks the segments after the two-byte start marker up to the start of scan, 0xDA. What
    // follows it is coded picture data without lengths to step by, so it is copied whole.
    while (at + 4 <= file.size() && uint8_t(file[at]) == 0xFF && uint8_t(file[at + 1]) != 0xDA) {
        // The length is high byte first and counts its own two bytes but not the marker's two:
        // with n = 16 the next segment starts 18 bytes on. The file must be well formed, as a
        // length that runs past its end makes the last substr throw.
        const size_t n = size_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
        if (uint8_t(file[at + 1]) != 0xE2) out += file.substr(at, 2 + n);
        at += 2 + n;
    }
    return out + file.substr(at);
}
// A profile Little CMS builds itself, so that a route drops it for its colours and not for being
// damaged.
std::vector<uint8_t> GrayProfile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    std::vector<uint8_t> bytes = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
}
// The name "icc", its NUL and the compression method 0 make 5 bytes, and the profile follows as a
// zlib stream.
std::string IccpChunkPayload(const std::vector<uint8_t>& profile) {
    uLongf n = compressBound(uLong(profile.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &n, profile.data(), uLong(profile.size()), 9);
    z.resize(n);
    return std::string("icc\0\0", 5) + z;
}

// A profile of other colours than the pixels' is dropped with a note, neither carried nor
// applied: the picture comes out as it does without one.
TEST(PhotoRoutes, ProfilesThatDoNotMatchThePixelsAreDropped) {
    TempFolder dir;
    MakePhotos(dir, {{dir / "rgb.jpg", 1, "", false, false}, {dir / "rgb.png", 1, "", false, false}});
    const std::string icc = WriteProfile(dir, "press.icc", CmykProfile());
    ASSERT_TRUE(RunOracle("cmyk " + Quoted(dir / "made.jpg") + " " + Quoted(icc)));
    // Only the APP2 segments go, so everything else in the CMYK file stays as the oracle wrote it.
    const std::string cmyk = WithoutIcc(ReadFile(dir / "made.jpg"));
    const std::string gray = Put(dir, "pngsuite/png/basn0g08.png", "gray.png");
    // Numbered 1 of 1, so each profile used here must fit in a single segment.
    auto iccSegment = [](const std::vector<uint8_t>& profile) { return Segment{0xE2, IccPiece(1, 1, Text(profile))}; };
    struct Case {
        const char* name;
        std::string plain, name2;  // the file without a profile, and the name both are given
        std::string with;          // the same with the profile that does not match
        const char* why;
    } cases[] = {
        {"CMYK profile, RGB JPEG", ReadFile(dir / "rgb.jpg"), "p.jpg",
         WithSegments(ReadFile(dir / "rgb.jpg"), {iccSegment(CmykProfile())}), "a CMYK profile on RGB pixels"},
        {"gray profile, RGB JPEG", ReadFile(dir / "rgb.jpg"), "p.jpg",
         WithSegments(ReadFile(dir / "rgb.jpg"), {iccSegment(GrayProfile())}), "a gray profile on RGB pixels"},
        {"RGB profile, CMYK JPEG", cmyk, "p.jpg", WithSegments(cmyk, {iccSegment(RgbProfile())}),
         "an RGB profile on CMYK pixels"},
        {"RGB profile, gray PNG", ReadFile(gray), "p.png",
         WithChunks(ReadFile(gray), {{"iCCP", Bytes(IccpChunkPayload(RgbProfile()))}}),
         "an RGB profile on gray pixels"},
        {"gray profile, RGB PNG", ReadFile(dir / "rgb.png"), "p.png",
         WithChunks(ReadFile(dir / "rgb.png"), {{"iCCP", Bytes(IccpChunkPayload(GrayProfile()))}}),
         "a gray profile on RGB pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two folders let both sources have the same name, so nothing but the profile differs
        // between the two conversions.
        TempFolder plain, with;
        WriteFile(plain / c.name2, c.plain);
        WriteFile(with / c.name2, c.with);
        const FileConversion a = ConvertFileOutcome(plain / c.name2, TableSettings(PictureKind::Gif));
        const FileConversion b = ConvertFileOutcome(with / c.name2, TableSettings(PictureKind::Gif));
        ASSERT_EQ(a.result, ConvertResult::Done) << a.error;
        ASSERT_EQ(b.result, ConvertResult::Done) << b.error;
        // The whole note is compared, so any further warning would fail here too.
        EXPECT_EQ(b.note, std::string("Colour profile dropped: ") + c.why);
        // Both files hold the same pixels, so with the profile ignored the two GIFs must agree to
        // the last byte.
        EXPECT_EQ(ReadFile(with / "p.gif"), ReadFile(plain / "p.gif")) << "as without the profile";
        // Written to a kind that carries profiles, a JPEG's goes nowhere either.
        if (c.name2 == std::string("p.jpg")) {
            // The GIF went to p.gif beside it, so the JPEG source is still there to be converted
            // again.
            ASSERT_EQ(ConvertFileOutcome(with / c.name2, TableSettings(PictureKind::Png)).result, ConvertResult::Done);
            EXPECT_EQ(ReadFile(with / "p.png").find("iCCP"), std::string::npos) << "not carried";
        }
    }
}

// Each case adds one bad block, or one set of profile pieces, to a sound picture without metadata.
// The conversion must still end in Done, with a single warning of the right kind and a picture of
// the right width.
TEST(PhotoRoutes, BadMetadataIsDroppedWithAWarningAndThePictureConverts) {
    TempFolder dir;
    MakePhotos(dir, {{dir / "plain.jpg", 1, "", false, false}, {dir / "plain.png", 1, "", false, false}});
    const std::string jpeg = ReadFile(dir / "plain.jpg"), png = ReadFile(dir / "plain.png");
    // A big-endian TIFF header whose IFD0 starts at 8.
    const std::string head("MM\0*\0\0\0\x08", 8);
    struct Case {
        const char* name;
        std::string file;  // the source, as .jpg or .png by its first byte
        PictureKind target;
        const char* warning;
        WarningKind kind;
    };
    // A JPEG segment has room for 65535 - 2 - 29 = 65504 bytes of packet after its length and the
    // XMP address. 70000 fit in a PNG chunk but not there.
    const std::string hugeXmp(70000, 'x');
    // In the EXIF cases, the truncated block announces five entries and ends inside the first. The
    // next two point far past the end, by the IFD0 offset and by a 64-byte value. The last two
    // lead back to offset 8, where IFD0 itself starts: one through a sub-IFD tag, the other
    // through the link to the next IFD.
    const Case cases[] = {
        {"EXIF truncated", WithSegments(jpeg, {{0xE1, Exif(head + std::string("\0\x05\x01\x12", 4))}}),
         PictureKind::Png, "EXIF", WarningKind::ExifDropped},
        {"EXIF IFD0 beyond the block", WithSegments(jpeg, {{0xE1, Exif(std::string("MM\0*\x7F\0\0\0", 8))}}),
         PictureKind::Png, "EXIF", WarningKind::ExifDropped},
        {"EXIF value offset beyond the block",
         WithSegments(jpeg, {{0xE1, Exif(head + std::string("\0\x01\x01\x0F\0\x02\0\0\0\x40\0\0\x7F\0\0\0\0\0", 18))}}),
         KeepFormat, "EXIF", WarningKind::ExifDropped},
        {"EXIF IFD loop",
         WithSegments(jpeg, {{0xE1, Exif(head + std::string("\0\x01\x87\x69\0\x04\0\0\0\x01\0\0\0\x08\0\0\0\0", 18))}}),
         KeepFormat, "EXIF", WarningKind::ExifDropped},
        {"EXIF thumbnail IFD back at IFD0",
         WithSegments(jpeg, {{0xE1, Exif(head + std::string("\0\x00\0\0\0\x08", 6))}}), PictureKind::Png, "EXIF",
         WarningKind::ExifDropped},
        {"ICC profile Little CMS refuses", WithSegments(jpeg, {{0xE2, IccPiece(1, 1, std::string(300, 'q'))}}),
         KeepFormat, "Colour profile", WarningKind::ProfileDropped},
        {"ICC piece missing", WithSegments(jpeg, {{0xE2, IccPiece(2, 2, "half")}}), PictureKind::Gif, "Colour profile",
         WarningKind::ProfileDropped},
        {"ICC pieces disagree", WithSegments(jpeg, {{0xE2, IccPiece(1, 2, "a")}, {0xE2, IccPiece(2, 3, "b")}}),
         PictureKind::Png, "Colour profile", WarningKind::ProfileDropped},
        {"iCCP not zlib", WithChunks(png, {{"iCCP", Prefixed("p\0\0", 3, "not zlib")}}), KeepFormat, "iCCP",
         WarningKind::ChunkDropped},
        {"eXIf truncated", WithChunks(png, {{"eXIf", Bytes(head.substr(0, 6))}}), PictureKind::Jpeg, "EXIF",
         WarningKind::ExifDropped},
        {"XMP iTXt not zlib", WithChunks(png, {{"iTXt", Prefixed("XML:com.adobe.xmp\0\x01\0\0\0", 22, "zz")}}),
         PictureKind::Jpeg, "iTXt", WarningKind::ChunkDropped},
        {"XMP too large for a JPEG file",
         WithChunks(png, {{"iTXt", Prefixed("XML:com.adobe.xmp\0\0\0\0\0", 22, hugeXmp)}}), PictureKind::Jpeg, "XMP",
         WarningKind::XmpDropped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder run;
        // A JPEG starts with 0xFF, and any other first byte is taken for a PNG. The cast matters:
        // where char is signed, the stored byte is -1 and would never equal a plain 0xFF.
        const std::string source = run / (c.file[0] == char(0xFF) ? "bad.jpg" : "bad.png");
        WriteFile(source, c.file);
        const FileConversion out = ConvertFileOutcome(source, TableSettings(c.target));
        ASSERT_EQ(out.result, ConvertResult::Done) << out.error;
        // One warning: a note without a second one after "; ".
        EXPECT_NE(out.note.find(c.warning), std::string::npos) << out.note;
        EXPECT_EQ(out.note.find("; "), std::string::npos) << out.note;
        // Asserted, so that the first entry exists when its kind is read next.
        ASSERT_EQ(out.warnings.size(), 1u);
        EXPECT_EQ(out.warnings[0].Kind, c.kind);
        EXPECT_EQ(DecodeAny(OutputOf(source, c.target)).width, kW);
    }
    // vorlix-cli says so on the file's status line.
    WriteFile(dir / "bad.jpg", cases[0].file);
    // Standard error goes to a file, because that is where the status line is looked for.
    const std::string cmd = std::string("'") + VORLIX_CLI + "' --to png " + Quoted(dir / "bad.jpg") + " 2>" +
                            Quoted(dir / "status") + " >/dev/null";
    // A dropped block must not make the command fail: the exit status stays 0.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string status = ReadFile(dir / "status");
    // The status line names the file as it was given.
    EXPECT_NE(status.find("[1/1] 成功:" + (dir / "bad.jpg") + " (EXIF block dropped: "), std::string::npos) << status;
}

}  // namespace
}  // namespace vorlix::testing
