// The TIFF codec against libtiff's own tools (ppm2tiff, tiffcp, tiff2bw, tiffmedian,
// tiffdither, tiffset, tiffinfo) and ImageMagick, on files made from a real photograph.
#include "codecs/tiff/tiff_codec.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include "fixtures/address_space_limit.h"
#include "fixtures/codec_checks.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

// Drives the TIFF codec in both directions and lets other programs judge the result. The fixture
// makes one set of files from a single photograph; the tests decode them and compare the pixels
// with what ImageMagick, Little CMS or the photograph itself gives. For writing, a decoded or
// generated picture goes through Encoded to a new file, which tiffinfo, exiftool, ImageMagick or
// the codec then reads back. Files the tools do not make, such as odd palette depths and lying
// directories, are built in the tests by libtiff calls or byte by byte.
const CodecUnderTest kTiff(TiffCodec());

// The first page as ImageMagick (through libtiff) shows it, over white, 8 bits.
RgbImage Oracle(const std::string& path) {
    // The suffix [0] picks the first page, since a file of several pages would otherwise give
    // several pictures. Alpha is blended over white first and the channel dropped afterwards, to
    // match the codec's default of a picture without alpha.
    return ReadPpmFrom("/usr/bin/convert " + Quoted(path + "[0]") +
                       " -background white -alpha remove -alpha off -depth 8 ppm:- 2>/dev/null");
}

// The files are shared by the tests of the suite, which also write their own results beside them.
// A test that adds a file must pick a new name, or it changes the input of another test.
class TiffFiles : public FilesMadeOnce<TiffFiles> {
protected:
    // The order matters: rgb.tif comes first because most later commands read it, and gray.tif
    // must exist before it is tiled, dithered or joined into pages.tif.
    static void SetUpTestSuite() {
        const TempFolder& d = Dir();
        // A failed ASSERT_EQ returns from this lambda alone, so the commands after it still run
        // and may report failures that follow from the first one.
        auto make = [&](const std::string& command) { ASSERT_EQ(RunTool(command), 0) << command; };
        const std::string rgb = Quoted(d / "rgb.tif");
        make("ppm2tiff " + Quoted(kPhotoPpm) + " " + rgb);
        // The output is named by the first letter of the scheme: lzw:2 gives rgb-l.tif, zip:2
        // rgb-z.tif. Another scheme with one of the letters l, z, p or j would overwrite a file.
        // The :2 asks for the horizontal predictor.
        for (const char* c : {"lzw:2", "zip:2", "packbits", "jpeg"})
            make(std::string("tiffcp -c ") + c + " " + rgb + " " + Quoted(d / (std::string("rgb-") + c[0] + ".tif")));
        // The photograph is 227 x 149, so tiles of 64 x 48 make a grid of 4 x 4 whose right and
        // bottom tiles reach past the picture. This covers the clipping of edge tiles.
        make("tiffcp -t -w 64 -l 48 -c zip " + rgb + " " + Quoted(d / "tiled.tif"));
        make("tiffcp -p separate " + rgb + " " + Quoted(d / "planar.tif"));
        make("tiff2bw " + rgb + " " + Quoted(d / "gray.tif"));
        make("tiffcp -t -w 32 -l 32 " + Quoted(d / "gray.tif") + " " + Quoted(d / "gray-tiled.tif"));
        make("tiffdither " + Quoted(d / "gray.tif") + " " + Quoted(d / "bilevel.tif"));
        make("tiffmedian " + rgb + " " + Quoted(d / "palette.tif"));
        make("/usr/bin/convert " + Quoted(kPhotoPpm) + " -colorspace gray -depth 16 " + Quoted(d / "gray16.tif"));
        make("/usr/bin/convert " + Quoted(kPhotoPpm) + " -depth 16 -compress zip " + Quoted(d / "rgb16.tif"));
        // The photograph with a soft alpha from left to right.
        make(
            "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "im.putalpha(Image.linear_gradient('L').rotate(90).resize(im.size)); im.save(sys.argv[2], "
            "compression='tiff_lzw')\" " +
            Quoted(kPhotoPpm) + " " + Quoted(d / "rgba.tif"));
        // The colour page goes first and the gray one second, so that the layout of the decoded
        // picture tells which page was taken.
        make("tiffcp " + rgb + " " + Quoted(d / "gray.tif") + " " + Quoted(d / "pages.tif"));
        // Tag 274 is the orientation. The rows are left as they are; just the tag says 6.
        make("cp " + rgb + " " + Quoted(d / "turned.tif") + " && tiffset -s 274 6 " + Quoted(d / "turned.tif"));
        // The string serves twice: as the rest of the command's option, -depth included, and as
        // the source of the file name, made of its first letter and last two characters.
        // "floating-point -depth 16" gives f16.tif, "signed -depth 16" gives s16.tif.
        for (const char* kind : {"floating-point -depth 16", "floating-point -depth 32", "signed -depth 16"})
            make("/usr/bin/convert " + Quoted(kPhotoPpm) + " -compress zip -define quantum:format=" + kind + " " +
                 Quoted(d / (std::string(kind).substr(0, 1) + std::string(kind).substr(std::string(kind).size() - 2) +
                             ".tif")));
    }
};

TEST_F(TiffFiles, EveryLayoutAndCompressionReadsAsLibtiffShowsIt) {
    struct Case {
        // The layouts are those of default options: 16-bit samples come down to 8 bits, alpha is
        // flattened, and gray pages arrive as indexed pictures.
        const char* name;
        PixelLayout layout;
    } cases[] = {{"rgb.tif", PixelLayout::Bgr24},           {"rgb-l.tif", PixelLayout::Bgr24},
                 {"rgb-z.tif", PixelLayout::Bgr24},         {"rgb-p.tif", PixelLayout::Bgr24},
                 {"rgb-j.tif", PixelLayout::Bgr24},         {"tiled.tif", PixelLayout::Bgr24},
                 {"planar.tif", PixelLayout::Bgr24},        {"gray.tif", PixelLayout::Indexed8},
                 {"gray-tiled.tif", PixelLayout::Indexed8}, {"bilevel.tif", PixelLayout::Indexed1},
                 {"palette.tif", PixelLayout::Indexed8},    {"gray16.tif", PixelLayout::Indexed8},
                 {"rgb16.tif", PixelLayout::Bgr24},         {"rgba.tif", PixelLayout::Bgr24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedPicture decoded = kTiff.DecodeFile(At(c.name));
        EXPECT_EQ(decoded.Picture.Layout(), c.layout);
        EXPECT_EQ(decoded.Frames, 1);
        const RgbImage oracle = Oracle(At(c.name));
        ASSERT_FALSE(oracle.Empty());
        // A mean with some slack, because a JPEG page and samples reduced from 16 bits may round
        // differently in the two readers.
        EXPECT_LE(Compare(RgbOf(decoded.Picture), oracle).mean, 1.5);
    }
    // Held against the photograph and not against ImageMagick, so an error that both readers share
    // would still be seen. No sample may differ.
    const RgbImage photo = ReadPpmFrom("cat " + Quoted(kPhotoPpm));
    for (const char* lossless : {"rgb.tif", "rgb-l.tif", "tiled.tif", "planar.tif"})
        EXPECT_EQ(Compare(RgbOf(kTiff.DecodeFile(At(lossless)).Picture), photo).max, 0) << lossless;
}

// Callers use the returned string as the path of the file written. The picture is taken by value,
// so a caller's own bitmap is still there to compare with afterwards.
std::string Encoded(Bitmap picture, const TPictureMetadata& meta, const std::string& path) {
    return kTiff.Encoded(std::move(picture), meta, {}, path);
}

// The samples ImageMagick reads, 16 bits each: "rgb" and "rgba" raw, "gray" as a PGM (whose
// raw gray output is of another colour space), big-endian both.
std::vector<uint16_t> Samples16(const std::string& path, const std::string& map) {
    const std::string format = map == "gray" ? "pgm" : map;
    std::string raw =
        ToolOutput("/usr/bin/convert " + Quoted(path + "[0]") + " -depth 16 " + format + ":- 2>/dev/null");
    if (format == "pgm") {
        // P5, width, height, maxval, each followed by one white space.
        size_t at = 0;
        // A step finds the next separator and moves one past it. For "P5\n227 149\n65535\n" the
        // position goes 3, 7, 11, 17, and 17 bytes are cut off. The count must stop at four, since
        // sample bytes may look like white space too.
        for (int fields = 0; fields < 4 && at < raw.size(); ++fields) at = raw.find_first_of(" \n", at) + 1;
        raw.erase(0, at);
    }
    std::vector<uint16_t> v;
    // The high byte comes first: 0x12 0x34 becomes 0x1234. Without the casts to uint8_t, a byte
    // from 0x80 up could be taken as negative where char is signed and spoil the other half. An
    // odd last byte is left out.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) v.push_back(uint16_t((uint8_t(raw[i]) << 8) | uint8_t(raw[i + 1])));
    return v;
}

std::vector<uint16_t> Samples16Of(const Bitmap& b, int perPixel) {
    std::vector<uint16_t> v;
    for (int y = 0; y < b.Height(); ++y) {
        // Taken row by row, so that padding at the end of a row does not get among the samples. An
        // Rgb48 row of 227 pixels gives 227 * 3 = 681 values, in the machine's own byte order.
        const uint16_t* row = reinterpret_cast<const uint16_t*>(b.Row(y));
        v.insert(v.end(), row, row + size_t(b.Width()) * perPixel);
    }
    return v;
}

// Alpha and 16-bit samples are kept where they are asked for, exactly as stored, and
// written again as they are.
TEST_F(TiffFiles, AlphaAndDepthAreKeptWhereAskedFor) {
    TDecodeOptions keep;
    keep.KeepAlpha = true;
    keep.KeepDepth = true;
    struct Case {
        const char* name;
        PixelLayout layout;
        const char* map;
        int perPixel;
    } cases[] = {{"rgb16.tif", PixelLayout::Rgb48, "rgb", 3}, {"gray16.tif", PixelLayout::Gray16, "gray", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedPicture decoded = kTiff.DecodeBytes(FileBytes(At(c.name)), keep);
        ASSERT_EQ(decoded.Picture.Layout(), c.layout);
        const std::vector<uint16_t> samples = Samples16Of(decoded.Picture, c.perPixel);
        // Exact equality, with no slack: a detour through 8 bits on the way in would lose the low
        // byte and fail here.
        EXPECT_EQ(samples, Samples16(At(c.name), c.map));
        const std::string out = Encoded(decoded.Picture, {}, At(std::string("again-") + c.name));
        EXPECT_NE(ToolOutput("tiffinfo " + Quoted(out) + " 2>&1").find("Bits/Sample: 16"), std::string::npos);
        // The new file is read by ImageMagick and not by the codec, so a mistake made alike in
        // writing and reading cannot cancel out.
        EXPECT_EQ(Samples16(out, c.map), samples);
    }
    const TDecodedPicture rgba = kTiff.DecodeBytes(FileBytes(At("rgba.tif")), keep);
    ASSERT_EQ(rgba.Picture.Layout(), PixelLayout::Bgra32);
    const std::string out = Encoded(rgba.Picture, {}, At("again-rgba.tif"));
    // Unassociated alpha means that the colours are stored without being multiplied by it. The tag
    // has to say so, or readers would treat the colours of soft pixels wrongly.
    EXPECT_NE(ToolOutput("tiffinfo " + Quoted(out) + " 2>&1").find("unassoc-alpha"), std::string::npos);
    EXPECT_EQ(Samples16(out, "rgba"), Samples16(At("rgba.tif"), "rgba"));
    // Without asking, the same pages come over white at 8 bits, as before.
    EXPECT_EQ(kTiff.DecodeFile(At("rgba.tif")).Picture.Layout(), PixelLayout::Bgr24);
    EXPECT_EQ(kTiff.DecodeFile(At("rgb16.tif")).Picture.Layout(), PixelLayout::Bgr24);
}

TEST_F(TiffFiles, AMultiPageFileGivesItsFirstPageAndCountsThem) {
    TPictureShape shape;
    const std::vector<uint8_t> bytes = FileBytes(At("pages.tif"));
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(kTiff->Probe(stream, shape));
    EXPECT_EQ(shape.Width, 227);
    EXPECT_EQ(shape.Height, 149);
    EXPECT_EQ(shape.Frames, 2);
    // Probe must put the stream back, even though counting pages means following directories
    // through the file.
    EXPECT_EQ(stream.Position(), 0);
    const TDecodedPicture decoded = kTiff.DecodeBytes(bytes);
    EXPECT_EQ(decoded.Frames, 2);
    EXPECT_EQ(decoded.Picture.Layout(), PixelLayout::Bgr24);  // the colour page, not the gray one
}

TEST_F(TiffFiles, TheOrientationTagIsTheOrientationToApply) {
    const TDecodedPicture decoded = kTiff.DecodeFile(At("turned.tif"));
    EXPECT_EQ(decoded.Meta.Orientation, 6);
    // The rows as stored: turning is the route's, as for an EXIF orientation.
    EXPECT_EQ(Compare(RgbOf(decoded.Picture), ReadPpmFrom("cat " + Quoted(kPhotoPpm))).max, 0);
}

// CMYK samples are turned through the file's own profile, as Little CMS turns them.
TEST_F(TiffFiles, CmykIsReadThroughItsProfile) {
    const std::vector<uint8_t> profile = CmykProfile();
    // The profile goes to disk so that the Python command can embed it in the TIFF. The same
    // command writes the bare CMYK samples to cmyk.raw, which gives the reference below the same
    // input as the codec.
    WriteFile(At("press.icc"), Text(profile));
    ASSERT_EQ(RunTool("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                      "im = Image.open(sys.argv[1]).convert('CMYK'); "
                      "im.save(sys.argv[2], icc_profile=open(sys.argv[3], 'rb').read()); "
                      "open(sys.argv[4], 'wb').write(im.tobytes())\" " +
                      Quoted(kPhotoPpm) + " " + Quoted(At("cmyk.tif")) + " " + Quoted(At("press.icc")) + " " +
                      Quoted(At("cmyk.raw"))),
              0);
    const std::vector<uint8_t> cmyk = FileBytes(At("cmyk.raw"));
    cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    // The expected picture is made here by Little CMS from the raw samples, with the perceptual
    // intent and sRGB as the target. The codec's own result must come from an equal transform to
    // pass.
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_CMYK_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    RgbImage expected;
    expected.width = 227;
    expected.height = 149;
    expected.rgb.resize(227 * 149 * 3);
    // The last argument counts pixels, not bytes: 227 * 149 = 33823 pixels read 4 bytes and write
    // 3 each, which is why the target was sized to 227 * 149 * 3 beforehand.
    cmsDoTransform(t, cmyk.data(), expected.rgb.data(), 227 * 149);
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    const TDecodedPicture decoded = kTiff.DecodeFile(At("cmyk.tif"));
    // One level of difference is allowed for rounding.
    EXPECT_LE(Compare(RgbOf(decoded.Picture), expected).max, 1);
    EXPECT_TRUE(decoded.Meta.Icc.empty());  // the profile did its work on the samples
}

// Floating-point samples (from 0 to 1) read as ImageMagick shows them, at 16 bits where
// the depth is kept; signed samples, which libtiff's readers would take for unsigned ones,
// are refused as what is not read.
TEST_F(TiffFiles, FloatingPointSamplesReadAndSignedOnesRefused) {
    TDecodeOptions deep;
    deep.KeepDepth = true;
    for (const char* name : {"f16.tif", "f32.tif"}) {
        SCOPED_TRACE(name);
        const TDecodedPicture decoded = kTiff.DecodeFile(At(name));
        EXPECT_EQ(decoded.Picture.Layout(), PixelLayout::Bgr24);
        EXPECT_LE(Compare(RgbOf(decoded.Picture), Oracle(At(name))).mean, 1.5);
        EXPECT_EQ(kTiff.DecodeBytes(FileBytes(At(name)), deep).Picture.Layout(), PixelLayout::Rgb48);
    }
    try {
        // A try block in place of EXPECT_THROW, because the kind of the error is checked as well:
        // a page refused as damaged would not do. The line after this one is reached if nothing
        // was thrown.
        kTiff.DecodeFile(At("s16.tif"));
        ADD_FAILURE() << "a page of signed samples was read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::Unsupported) << e.what();
    }
}

// A palette page of 16 x 4 pixels whose indexes take bits bits each (written by libtiff,
// since the tools write none of 3, 5, 6 or 7 bits): index (x + y) % entries, from red to blue.
std::string PalettePage(const std::string& path, int bits) {
    // An empty string tells the caller that the file could not be opened.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return {};
    const int entries = 1 << bits;
    const size_t n = size_t(1) << bits;
    std::vector<uint16_t> r(n), g(n, 0), b(n);
    for (int i = 0; i < entries; ++i) {
        // The ramp spans the full 16 bits. With 2 bits there are 4 entries, red is 0, 21845,
        // 43690, 65535, and blue runs the other way.
        r[size_t(i)] = uint16_t(i * 65535 / (entries - 1));
        b[size_t(i)] = uint16_t(65535 - r[size_t(i)]);
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(16));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(4));
    // Has to be set before the colour map, since libtiff takes the length of the three arrays from
    // it as 1 << bits.
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    for (uint32_t y = 0; y < 4; ++y) {
        // Sixteen bytes are enough up to 8 bits an index; at 7 bits the row fills 16 * 7 = 112
        // bits, or 14 bytes. It starts at zero because the loop below just sets bits.
        uint8_t line[16] = {};
        for (int x = 0; x < 16; ++x) {
            // The shift by y makes the rows differ. With 3 bits the index wraps at 8; from 5 bits
            // on the largest, 15 + 3 = 18, stays below the number of entries.
            const int v = (x + int(y)) % entries;
            // Packs the index with its highest bit first, across byte borders. With 3 bits, x = 5
            // and y = 0, the value 5 (101) takes bits 15 to 17: the first sets 0x01 in byte 1, the
            // last 0x40 in byte 2.
            for (int k = 0; k < bits; ++k)
                if (v & (1 << (bits - 1 - k))) line[(x * bits + k) / 8] |= uint8_t(0x80 >> ((x * bits + k) % 8));
        }
        TIFFWriteScanline(t, line, y, 0);
    }
    // Closing writes the directory, so the file can be read from here on and not before.
    TIFFClose(t);
    return path;
}

TEST_F(TiffFiles, PalettePagesOfEveryDepthReadAsLibtiffShowsThem) {
    for (int bits : {2, 3, 5, 6, 7}) {
        SCOPED_TRACE(bits);
        const std::string path = PalettePage(At("palette" + std::to_string(bits) + ".tif"), bits);
        ASSERT_FALSE(path.empty());
        // Within the level by which a 16-bit colour map's entries may round either way.
        EXPECT_LE(Compare(RgbOf(kTiff.DecodeFile(path).Picture), Oracle(path)).max, 1);
    }
}

TEST_F(TiffFiles, DamagedAndLyingFilesAreRefused) {
    const std::vector<uint8_t> zip = FileBytes(At("rgb-z.tif"));
    const std::vector<uint8_t> plain = FileBytes(At("rgb.tif"));
    // The length n must not be larger than the buffer.
    auto cut = [](const std::vector<uint8_t>& b, size_t n) {
        return std::vector<uint8_t>(b.begin(), b.begin() + long(n));
    };
    // A header and one directory claiming 100000 x 100000 pixels, in 100 bytes.
    std::vector<uint8_t> huge(100, 0);
    // Little-endian mark, the number 42, the first directory at offset 8, and there a count of 4
    // entries. The entries follow from byte 10 and end at byte 58; the zeros after them say that
    // no further directory comes.
    const uint8_t header[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 4, 0};
    std::copy(std::begin(header), std::end(header), huge.begin());
    size_t at = sizeof header;
    // Appends one 12-byte entry: tag, type, a count of 1 and the value, low byte first. The value
    // 100000 is 0x186A0 and is stored as A0 86 01 00.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        const uint8_t e[12] = {
            uint8_t(tag),        uint8_t(tag >> 8),    uint8_t(type),       0, 1, 0, 0, 0, uint8_t(value),
            uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        std::copy(std::begin(e), std::end(e), huge.begin() + std::ptrdiff_t(at));
        at += sizeof e;
    };
    // Width, height, strip offset and strip length, in the ascending order of tags that TIFF asks
    // for. The strip from 90 with 10 bytes ends exactly at byte 100, inside the file, so the size
    // claimed is what is wrong with it.
    entry(256, 4, 100000);
    entry(257, 4, 100000);
    entry(273, 4, 90);
    entry(279, 4, 10);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"empty", {}},
                 {"the header only", cut(zip, 8)},
                 {"cut in the deflated rows", cut(zip, zip.size() / 2)},
                 {"cut in the plain rows", cut(plain, plain.size() / 2)},
                 {"a directory past the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}},
                 {"a lying header", huge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(kTiff.DecodeBytes(c.bytes), Exception);
    }
    // The loop accepts any Exception; this file must be refused for its size in particular.
    EXPECT_THROW(kTiff.DecodeBytes(huge), EOutOfResources);
    // An Exif directory that is the first directory itself: the picture reads, the EXIF is
    // dropped with a warning.
    ASSERT_EQ(RunTool("cp " + Quoted(At("rgb.tif")) + " " + Quoted(At("loop.tif")) + " && tiffset -s 34665 8 " +
                      Quoted(At("loop.tif"))),
              0);
    // The 8 given to tiffset is a placeholder: the tool may move the directory as it rewrites it.
    // The bytes are therefore read back, and the Exif entry is pointed at the offset the header
    // now names.
    std::vector<uint8_t> loop = FileBytes(At("loop.tif"));
    const auto le32 = [&](size_t at) {
        return uint32_t(loop[at] | loop[at + 1] << 8 | loop[at + 2] << 16 | loop[at + 3] << 24);
    };
    const uint32_t first = le32(4);
    // A directory is a 2-byte count followed by entries of 12 bytes. The first condition keeps the
    // whole entry inside the file, the second stops after the last one; the value sits at byte 8
    // of the entry.
    for (size_t e = first + 2; e + 12 <= loop.size() && e < first + 2 + 12 * size_t(loop[first] | loop[first + 1] << 8);
         e += 12)
        if ((loop[e] | loop[e + 1] << 8) == 34665)
            for (int i = 0; i < 4; ++i) loop[e + 8 + size_t(i)] = uint8_t(first >> (8 * i));
    WriteFile(At("loop.tif"), Text(loop));
    const TDecodedPicture looped = kTiff.DecodeFile(At("loop.tif"));
    EXPECT_EQ(looped.Picture.Width(), 227);
    // Fatal unless there is exactly one warning, since the next line reads the first.
    ASSERT_EQ(looped.Warnings.size(), 1u);
    EXPECT_EQ(looped.Warnings[0].Kind, WarningKind::ExifDropped);
    // The photograph has 33823 pixels, far above this limit, so an intact file is refused too.
    TDecodeOptions small;
    small.MaxPixels = 1000;
    EXPECT_THROW(kTiff.DecodeBytes(zip, small), EOutOfResources);
    // Tiles of 16 x 2^27 pixels (6 GB each) claimed for the small photograph: refused before
    // any of that memory is made.
    ASSERT_EQ(RunTool("tiffcp -t -w 16 -l 16 " + Quoted(At("rgb.tif")) + " " + Quoted(At("tall-tiles.tif")) +
                      " && tiffset -s 323 134217728 " + Quoted(At("tall-tiles.tif"))),
              0);
    // Read before the limit is in force, so that the decoding alone is measured against it.
    const std::vector<uint8_t> tall = FileBytes(At("tall-tiles.tif"));
    // True is returned for an ETiff whose message mentions tiles. A failed allocation would be
    // caught by the general handler and give false, which tells a refusal made beforehand from
    // memory that ran out.
    EXPECT_TRUE(HoldsUnderAddressSpaceLimit([&](uint64_t) {
        try {
            kTiff.DecodeBytes(tall);
        } catch (const ETiff& e) {
            return std::string(e.what()).find("tiles") != std::string::npos;
        } catch (...) {
        }
        return false;
    }));
}

TEST_F(TiffFiles, WrittenWithoutLossAndPaletteAndGrayKept) {
    struct Case {
        const char* source;
        const char* photometric;
        const char* bits;
    } cases[] = {{"rgb-j.tif", "RGB color", "Bits/Sample: 8"},
                 {"palette.tif", "palette color (RGB from colormap)", "Bits/Sample: 8"},
                 {"gray.tif", "min-is-black", "Bits/Sample: 8"},
                 {"bilevel.tif", "min-is-black", "Bits/Sample: 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const TDecodedPicture source = kTiff.DecodeFile(At(c.source));
        // The reference is the decoded source, not the photograph: the JPEG, palette, gray and
        // bilevel versions have lost something already, and here just the writing has to be
        // without loss.
        const RgbImage pixels = RgbOf(source.Picture);
        const std::string out = Encoded(source.Picture, {}, At(std::string("out-") + c.source));
        const std::string info = ToolOutput("tiffinfo " + Quoted(out) + " 2>&1");
        EXPECT_NE(info.find("Compression Scheme: AdobeDeflate"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric), std::string::npos) << info;
        EXPECT_NE(info.find(c.bits), std::string::npos) << info;
        EXPECT_EQ(Compare(Oracle(out), pixels).max, 0);
    }
    // The predictor goes with samples of a byte; a two-colour picture is written in bits.
    Bitmap bw = Pattern(33, 7, PixelLayout::Indexed1);
    bw.SetPaletteEntries({kBlack, kWhite});
    const RgbImage bwPixels = RgbOf(bw);
    const std::string info = ToolOutput("tiffinfo " + Quoted(Encoded(bw, {}, At("bw.tif"))) + " 2>&1");
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    EXPECT_EQ(info.find("Predictor"), std::string::npos) << info;
    EXPECT_EQ(Compare(Oracle(At("bw.tif")), bwPixels).max, 0);
    // Reads the file that the loop above wrote for rgb-j.tif, so it has to come after it.
    const std::string rgbInfo = ToolOutput("tiffinfo " + Quoted(At("out-rgb-j.tif")) + " 2>&1");
    EXPECT_NE(rgbInfo.find("Predictor: horizontal differencing"), std::string::npos) << rgbInfo;
}

TEST_F(TiffFiles, ProfilePacketAndOrientationAreWritten) {
    TPictureMetadata meta;
    meta.Icc = RgbProfile();
    meta.Xmp = Bytes("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    meta.Orientation = 8;
    const std::string out = Encoded(kTiff.DecodeFile(At("rgb.tif")).Picture, meta, At("meta.tif"));
    const TDecodedPicture back = kTiff.DecodeFile(out);
    EXPECT_EQ(back.Meta.Icc, meta.Icc);
    EXPECT_EQ(back.Meta.Xmp, meta.Xmp);
    EXPECT_EQ(back.Meta.Orientation, 8);
    // A second reader confirms the tag, as the codec alone could write and read it wrongly in the
    // same way. The options ask for the bare number.
    EXPECT_EQ(ToolOutput("exiftool -s3 -n -Orientation " + Quoted(out)), "8\n");
    // The orientation stays 8 in the metadata, but the rows now count as already turned. The file
    // must say 1, or a viewer would turn them a second time.
    meta.OrientationApplied = true;
    EXPECT_EQ(
        kTiff.DecodeFile(Encoded(kTiff.DecodeFile(At("rgb.tif")).Picture, meta, At("upright.tif"))).Meta.Orientation,
        1);
}

}  // namespace
}  // namespace vorlix
