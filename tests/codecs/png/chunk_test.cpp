// The file framework and the header: signature, chunk framing, CRC, chunk order, the
// registry's treatment of unknown chunks, header checks, the store, copying.
#include <gtest/gtest.h>

#include "platform/limits.h"
#include "png_test_util.h"

using namespace vorlix;
using namespace pngtest;

namespace {

// Builds small PNG files in memory, damages or varies single bytes, and checks how TPNGObject
// loads, saves, copies and resizes them. Gray8 supplies the plain file several tests start from,
// ChunkTypes makes the loaded chunk list comparable, and LoadError turns a failed load into a name
// for the header table. Some tests load fuller pictures from the corpus directory instead. Offsets
// rest on PNG framing: 8 signature bytes, then chunks of 4 length bytes, 4 type bytes, payload and
// a 4-byte CRC, so IHDR takes 25 bytes and an empty IEND 12.
std::vector<uint8_t> Gray8(int w, int h, const std::vector<RawChunk>& before = {}) {
    // The sample x * 16 + y differs for neighbouring pixels, so a shifted or swapped pixel shows:
    // (2, 1) holds 33 and (1, 2) holds 18.
    return SimplePng(w, h, 8, 0, RawLines(w, h, [](int x, int y) { return x * 16 + y; }), before);
}

// Gives the chunk types in list order, so one comparison checks presence, order and count
// together.
std::vector<std::string> ChunkTypes(const TPNGObject& png) {
    std::vector<std::string> out;
    for (int i = 0; i < png.ChunkList.Count(); ++i) out.push_back(TypeCodeString(png.ChunkList.Item(i)->TypeCode));
    return out;
}

TEST(PngFile, BrokenFramesAreRefusedWithTheirErrors) {
    const std::vector<uint8_t> sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The whole signature with nothing after it counts as a file that ends too soon, while a wrong
    // or shortened signature counts as no PNG header at all.
    EXPECT_TRUE(LoadThrows<EPngUnexpectedEnd>(sig));
    std::vector<uint8_t> badSig = Gray8(2, 2);
    badSig[7] = 0x0B;
    EXPECT_TRUE(LoadThrows<EPNGInvalidFileHeader>(badSig));
    EXPECT_TRUE(LoadThrows<EPNGInvalidFileHeader>(std::vector<uint8_t>(sig.begin(), sig.begin() + 5)));
    // The tEXt chunk is well formed, so its place before IHDR is what gets refused.
    EXPECT_TRUE(LoadThrows<EPNGIHDRNotFirst>(PngBuilder().Chunk("tEXt", {'a', 0, 'b'}).Ihdr(1, 1, 8, 0).bytes));

    // No image data: refused after IEND has been read.
    TPNGObject png;
    // Passing the object in lets the test look at it after the throw: the chunks read before the
    // refusal are still in its list.
    EXPECT_TRUE(LoadThrows<EPNGNoImageData>(PngBuilder().Ihdr(1, 1, 8, 0).Iend().bytes, &png));
    EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "IEND"}));

    // A flipped payload byte in a critical chunk, and in the image data.
    std::vector<uint8_t> palette =
        SimplePng(2, 2, 8, 3, RawLines(2, 2, [](int, int) { return 0; }), {{"PLTE", {1, 2, 3}}});
    // 8 signature bytes, 25 of IHDR and 8 of PLTE's length and type lead to its payload; the 1
    // picks the second byte, the green of entry 0. The stored CRC then no longer fits.
    palette[8 + 25 + 8 + 1] ^= 1;
    EXPECT_TRUE(LoadThrows<EPngInvalidCRC>(palette));
    // Image data: a changed data byte is mostly a zlib error first, so the stored CRC changes.
    std::vector<uint8_t> data = Gray8(2, 2);
    // The last 12 bytes are IEND, so this is the final byte of the CRC that closes IDAT.
    data[data.size() - 12 - 1] ^= 1;
    EXPECT_TRUE(LoadThrows<EPngInvalidCRC>(data));
}

// Where nothing of the picture is lost, a file is read as libpng and Pillow read it, and
// what was let pass is told: an ancillary chunk whose bytes do not match its CRC is dropped,
// and a file that ends after its image data without (all of) its IEND is read.
TEST(PngFile, AncillaryChunksWithBadCrcsAndAMissingEndAreLetPass) {
    const std::vector<uint8_t> clean =
        Gray8(3, 2, {{"tEXt", {'k', 0, 'v', 'v'}}, {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}}});
    // The tEXt chunk takes 12 + 4 = 16 bytes, which pushes the pHYs payload back by that much. The
    // offsets come to 42 and 58, the second payload byte of each chunk.
    const size_t text = 8 + 25 + 8 + 1, phys = 8 + 25 + 16 + 8 + 1;  // a payload byte of each
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> dropped;
        bool endMissing;
    };
    std::vector<Case> cases = {{"whole", clean, {}, false},
                               {"tEXt's CRC", clean, {"tEXt"}, false},
                               {"pHYs's CRC", clean, {"pHYs"}, false},
                               {"both", clean, {"tEXt", "pHYs"}, false},
                               {"no IEND", clean, {}, true},
                               {"IEND without its CRC", clean, {}, true},
                               {"half an IEND", clean, {}, true},
                               {"no IEND and tEXt's CRC", clean, {"tEXt"}, true}};
    // Flipping the bit changes the payload but not the length, so the chunks that follow are still
    // found at their places.
    cases[1].bytes[text] ^= 1;
    cases[2].bytes[phys] ^= 1;
    cases[3].bytes[text] ^= 1, cases[3].bytes[phys] ^= 1;
    // IEND is 4 length bytes, 4 type bytes and 4 CRC bytes. Cutting 12 removes it whole, 4 leaves
    // length and type, and 6 leaves the length and two letters of the type.
    cases[4].bytes.resize(clean.size() - 12);
    cases[5].bytes.resize(clean.size() - 4);
    cases[6].bytes.resize(clean.size() - 6);
    // The flip sits near the start and the cut at the end, so both kinds of damage must be
    // reported from one load.
    cases[7].bytes[text] ^= 1, cases[7].bytes.resize(clean.size() - 12);
    // Loaded from the undamaged bytes; the pixels of the damaged files are compared with these.
    TPNGObject reference;
    Load(reference, clean);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPNGObject png;
        Load(png, c.bytes);
        // The dropped types are compared as a list, so their order in the file counts too: tEXt
        // before pHYs.
        EXPECT_EQ(png.DroppedChunks, c.dropped);
        EXPECT_EQ(png.EndMissing, c.endMissing);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(png.PixelAt(x, y), reference.PixelAt(x, y));
        // A dropped chunk must be named in DroppedChunks and also be gone from the chunk list.
        for (const std::string& type : c.dropped)
            for (const std::string& kept : ChunkTypes(png)) EXPECT_NE(kept, type);
    }
    // Cut inside the image data the file still fails as it always has.
    std::vector<uint8_t> cut = clean;
    // 14 bytes take away the 12 of IEND and the last two of the CRC after the image data. Either
    // error is accepted, since the test fixes the refusal and not which check meets the cut first.
    cut.resize(clean.size() - 14);
    EXPECT_TRUE(LoadThrows<EPngUnexpectedEnd>(cut) || LoadThrows<EPngInvalidCRC>(cut));
}

// Every kind starts with its own type code; the generic chunk with none.
TEST(PngChunks, KindsStartWithTheirTypeCode) {
    for (const char* code : {"IEND", "IHDR", "IDAT", "PLTE", "gAMA", "tRNS", "pHYs", "tIME", "tEXt", "zTXt"}) {
        // The registry maps a type code to a factory; a null result would mean the kind is not
        // registered, and the ASSERT stops before it is called.
        const TChunkFactory make = ChunkKindFor(MakeTypeCode(code));
        ASSERT_NE(make, nullptr) << code;
        TPNGObject png;
        const std::unique_ptr<TChunk> chunk = make(&png);
        EXPECT_EQ(TypeCodeString(chunk->TypeCode), code);
        EXPECT_EQ(chunk->KindCode(), code);
        // CreateSameKind must give a chunk that carries the type code from the start, without a
        // copy being made first.
        EXPECT_EQ(TypeCodeString(chunk->CreateSameKind(&png)->TypeCode), code);
    }
    TPNGObject png;
    EXPECT_EQ(TChunk(&png).TypeCode, TChunkTypeCode{});
    EXPECT_EQ(TChunk(&png).KindCode(), "");
}

// Saving writes what the image holds and changes none of it: a 2-bit gray picture, written
// with 4 bits and its key to match, stays 2-bit; an empty compressed text stays empty.
TEST(PngChunks, SavingLeavesTheImageAsItWas) {
    // A zTXt payload is the keyword, a zero that ends it, and the compression method 0; the zlib
    // stream follows. Here that stream is valid but inflates to nothing.
    std::vector<uint8_t> ztxt = {'k', 0, 0};
    const std::vector<uint8_t> z = Zlib({});
    ztxt.insert(ztxt.end(), z.begin(), z.end());
    TPNGObject png;
    // 0x24 is 00 10 01 00 in binary, so the three 2-bit samples are 0, 2 and 1, and the key 2
    // names the middle pixel.
    Load(png, SimplePng(3, 1, 2, 0, {0, 0x24}, {{"tRNS", {0, 2}}, {"zTXt", ztxt}}));
    const std::vector<uint8_t> first = Save(png);
    // These look at the image after the first save: the file got 4 bits and a key of 10, but depth
    // and key in memory must still be the loaded ones.
    EXPECT_EQ(png.HeaderChunk().BitDepth, 2);
    EXPECT_EQ(png.ChunkList.Find<TChunktRNS>()->KeySample(0), 2);
    EXPECT_EQ(png.ChunkList.Find<TChunkzTXt>()->TextValue, "");
    // Had the first save scaled the key in place, the second would scale it again and the bytes
    // would differ.
    EXPECT_EQ(Save(png), first) << "a second save writes the same file";
    const auto chunks = SplitChunks(first);
    EXPECT_EQ(chunks[0].payload[8], 4) << "written with the store's 4 bits";
    // Going from 2 to 4 bits multiplies a sample by 15 / 3 = 5, so key 2 becomes 10.
    EXPECT_EQ(chunks[1].payload, (std::vector<uint8_t>{0, 10})) << "the key as a 4-bit sample";
}

TEST(PngFile, LengthsBeyondTheStreamAreRefusedBeforeAllocating) {
    // The first two lengths have the top bit set and would turn negative in a signed 32-bit
    // integer; 5000 is an ordinary length that merely exceeds the 3 payload bytes present.
    for (uint32_t length : {0x80000000u, 0xFFFFFFF0u, 5000u}) {
        std::vector<uint8_t> b = PngBuilder().Ihdr(1, 1, 8, 0).bytes;
        PutBE32(b, length);
        b.insert(b.end(), {'t', 'E', 'X', 't', 1, 2, 3});
        EXPECT_TRUE(LoadThrows<EPngUnexpectedEnd>(b)) << length;
        // The same in the image data run.
        std::vector<uint8_t> d = PngBuilder().Ihdr(1, 1, 8, 0).bytes;
        // Image data may be read along another path than a text chunk, so the same lengths are
        // tried on IDAT.
        PutBE32(d, length);
        d.insert(d.end(), {'I', 'D', 'A', 'T', 1, 2, 3});
        EXPECT_TRUE(LoadThrows<EPngUnexpectedEnd>(d)) << length;
    }
}

// The case of the first letter of a type is PNG's critical bit: lower case as in prVt means a
// reader may pass over the chunk, upper case as in PRVT means it must understand it.
TEST(PngFile, UnknownChunksAreKeptOrRefusedByTheirCriticalBit) {
    const std::vector<uint8_t> payload = {1, 2, 3, 250, 0, 7};
    TPNGObject png;
    Load(png, Gray8(3, 2, {{"prVt", payload}}));
    std::vector<uint8_t> saved = Save(png);
    auto chunks = SplitChunks(saved);
    // IHDR, prVt, IDAT and IEND. The ASSERT guards the indexing below.
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].type, "prVt");
    EXPECT_EQ(chunks[1].payload, payload);
    // Byte for byte, CRC included.
    std::vector<uint8_t> original = Gray8(3, 2, {{"prVt", payload}});
    // The chunk starts at 8 + 25 = 33 and is 12 + 6 = 18 bytes long, so the search covers length,
    // type, payload and CRC.
    EXPECT_TRUE(std::search(saved.begin(), saved.end(), original.begin() + 33, original.begin() + 33 + 18) !=
                saved.end());

    TPNGObject critical;
    EXPECT_TRUE(LoadThrows<EPNGUnknownCriticalChunk>(Gray8(3, 2, {{"PRVT", payload}}), &critical));
    // The refused chunk is already in the list when the exception leaves, as its last entry.
    EXPECT_EQ(ChunkTypes(critical).back(), "PRVT");
}

TEST(PngFile, ASecondDataRunIsDroppedAndCHRMKept) {
    // Pixel (1, 1) is 40 + 100 = 140 in the first run and 255 in the second, so the check on it
    // tells which run was decoded.
    std::vector<uint8_t> raw = RawLines(2, 2, [](int x, int y) { return 40 * x + 100 * y; });
    std::vector<uint8_t> z = Zlib(raw);
    PngBuilder b;
    b.Ihdr(2, 2, 8, 0).Chunk("cHRM", std::vector<uint8_t>(32, 1)).Idat(z).Chunk("tEXt", {'a', 0, 'b'});
    b.Idat(Zlib(RawLines(2, 2, [](int, int) { return 255; }))).Iend();
    TPNGObject png;
    Load(png, b.bytes);
    EXPECT_EQ(ChunkTypes(png), (std::vector<std::string>{"IHDR", "cHRM", "IDAT", "tEXt", "IEND"}));
    EXPECT_EQ(png.PixelAt(1, 1), RGBColor(140, 140, 140));  // from the first run
}

TEST(PngFile, IdatLimitKeepsAtLeast65535) {
    TPNGObject png;
    // A limit below 65535 is raised to it rather than refused; a larger one is taken as given.
    png.SetIdatLimit(1000);
    EXPECT_EQ(png.IdatLimit(), 65535);
    png.SetIdatLimit(100000);
    EXPECT_EQ(png.IdatLimit(), 100000);
}

TEST(PngFile, CopyFromAnotherImageTakesChunksSettingsAndPixels) {
    TPNGObject a;
    a.LoadFromPath(std::string(VORLIX_CORPUS_DIR) + "/pngsuite/png/ct1n0g04.png");
    // The three settings are changed before the copy, so their arrival in b shows they were copied
    // and not just left at a default.
    a.FilterSet = 0x1F;
    a.DeflateLevel = 9;
    a.SetIdatLimit(70000);
    TPNGObject b;
    b.CopyPictureFrom(a);
    EXPECT_EQ(ChunkTypes(b), ChunkTypes(a));
    EXPECT_EQ(b.FilterSet, 0x1F);
    EXPECT_EQ(b.DeflateLevel, 9);
    EXPECT_EQ(b.IdatLimit(), 70000);
    EXPECT_EQ(b.InterlaceKind, a.InterlaceKind);
    EXPECT_EQ(b.HeaderChunk().PixelRows(), a.HeaderChunk().PixelRows());
    auto* ta = a.ChunkList.Find<TChunktEXt>();
    auto* tb = b.ChunkList.Find<TChunktEXt>();
    ASSERT_TRUE(ta && tb);
    EXPECT_EQ(tb->TextValue, ta->TextValue);
    // Equal saved bytes cover whatever the single checks above leave out.
    EXPECT_EQ(Save(b), Save(a));
    // Copying from null empties the image instead of throwing.
    b.CopyPictureFrom(nullptr);
    EXPECT_TRUE(b.Empty());
}

TEST(PngFile, CopyKeepsTheLowBytesOfSixteenBitSamples) {
    // Two pixels that differ only in low bytes, the first one the whole-sample key.
    TPNGObject a;
    // The pixels are 0x0101, 0x0202, 0x0303 and 0x0109, 0x0208, 0x0307. Their high bytes agree, so
    // a copy that lost the low bytes would make both equal to the key.
    Load(a, SimplePng(2, 1, 16, 2, {0, 1, 1, 2, 2, 3, 3, 1, 9, 2, 8, 3, 7}, {{"tRNS", {1, 1, 2, 2, 3, 3}}}));
    TPNGObject b;
    b.CopyPictureFrom(a);
    EXPECT_EQ(b.HeaderChunk().LowBytes(), a.HeaderChunk().LowBytes());
    EXPECT_EQ(Save(b), Save(a));
}

// ---------------------------------------------------------------- header

struct IhdrCase {
    // Unsigned 32-bit, as in the file, so that a size such as 0x80000001 can be written.
    uint32_t w, h;
    int depth, colorType, interlace, compression;
    const char* error;  // nullptr: loads
};

// Returns an empty string when the load succeeds. Handlers are tried in order, so the general
// std::exception one has to stay last; it passes the message on, which shows up in the failed
// comparison.
std::string LoadError(const std::vector<uint8_t>& bytes) {
    TPNGObject png;
    try {
        Load(png, bytes);
    } catch (const EPNGSizeExceeds&) {
        return "SizeExceeds";
    } catch (const EPngInvalidIHDR&) {
        return "InvalidIHDR";
    } catch (const EPNGUnknownCompression&) {
        return "UnknownCompression";
    } catch (const EPNGUnknownInterlace&) {
        return "UnknownInterlace";
    } catch (const EOutOfResources&) {
        return "OutOfResources";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

TEST(PngHeader, ValuesAreCheckedOnReading) {
    // Cases in columns, as they are read.
    // clang-format off
    const IhdrCase cases[] = {
        {65535, 1, 1, 0, 0, 0, nullptr},        {65536, 1, 1, 0, 0, 0, "SizeExceeds"},
        {1, 0x80000001u, 1, 0, 0, 0, "SizeExceeds"}, {0, 5, 8, 0, 0, 0, "InvalidIHDR"},
        {5, 0, 8, 0, 0, 0, "InvalidIHDR"},      {4, 4, 8, 1, 0, 0, "InvalidIHDR"},
        {4, 4, 8, 5, 0, 0, "InvalidIHDR"},      {4, 4, 8, 7, 0, 0, "InvalidIHDR"},
        {4, 4, 3, 0, 0, 0, "InvalidIHDR"},      {4, 4, 4, 2, 0, 0, "InvalidIHDR"},
        {4, 4, 16, 3, 0, 0, "InvalidIHDR"},     {4, 4, 2, 6, 0, 0, "InvalidIHDR"},
        {4, 4, 8, 0, 0, 1, "UnknownCompression"}, {4, 4, 8, 0, 2, 0, "UnknownInterlace"},
    };
    // clang-format on
    for (const IhdrCase& c : cases) {
        PngBuilder b;
        b.Ihdr(c.w, c.h, c.depth, c.colorType, c.interlace, c.compression);
        int64_t line = PngLineLength(c.colorType, c.depth, c.w);
        // At most 4 lines of data are built, whatever height the header claims; otherwise the case
        // with 0x80000001 rows would need them all in memory.
        b.Idat(Zlib(RawLines(int(line), int(std::min<uint32_t>(c.h, 4)), [](int, int) { return 0; }))).Iend();
        EXPECT_EQ(LoadError(b.bytes), c.error ? c.error : "")
            << c.w << "x" << c.h << " depth " << c.depth << " type " << c.colorType;
    }
    // Shorter than 13 bytes.
    PngBuilder s;
    // One byte short of the 13 that IHDR holds.
    s.Chunk("IHDR", std::vector<uint8_t>(12, 1)).Iend();
    EXPECT_EQ(LoadError(s.bytes), "InvalidIHDR");
}

TEST(PngHeader, PicturesAboveThePixelLimitAreRefusedBeforeTheStore) {
    const TPixelLimit limit(100);
    // 20 x 20 is 400 pixels against a limit of 100. The 10 x 10 picture meets the limit exactly
    // and must still load.
    EXPECT_EQ(LoadError(Gray8(20, 20)), "OutOfResources");
    EXPECT_EQ(LoadError(Gray8(10, 10)), "");
}

TEST(PngHeader, SavingWritesTheInterlaceKindAndBitDepth2As4) {
    TPNGObject png;
    png.LoadFromPath(std::string(VORLIX_CORPUS_DIR) + "/pngsuite/png/basi0g02.png");
    auto chunks = SplitChunks(Save(png));
    ASSERT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].payload[8], 4);   // bit depth
    EXPECT_EQ(chunks[0].payload[12], 1);  // interlaced stays interlaced
    // The interlace byte written follows this setting, not the way the file was loaded.
    png.InterlaceKind = 0;
    EXPECT_EQ(SplitChunks(Save(png))[0].payload[12], 0);
}

TEST(PngHeader, ResizeKeepsTheTopLeftPixels) {
    TPNGObject png;
    png.LoadFromPath(std::string(VORLIX_CORPUS_DIR) + "/pngsuite/png/basn6a16.png");
    // The reference is taken before the resize and read after it, so the header chunk must stay
    // the same object while its rows are replaced.
    const TChunkIHDR& h = png.HeaderChunk();
    const RGBColor c = png.PixelAt(5, 7);
    // Low bytes are stored three to a pixel, so index 15 is the first sample of pixel 5.
    const uint8_t alpha = h.AlphaRow(7)[5], low = h.LowRow(7)[15];
    // One side grows from 32 to 40 and the other shrinks from 32 to 20, so a single result checks
    // both directions. Pixel (5, 7) lies inside the old and the new size.
    png.SetWidth(40);
    png.SetHeight(20);
    EXPECT_EQ(png.Width(), 40);
    EXPECT_EQ(png.Height(), 20);
    EXPECT_EQ(png.PixelAt(5, 7), c);
    EXPECT_EQ(h.AlphaRow(7)[5], alpha);
    EXPECT_EQ(h.LowRow(7)[15], low);
    EXPECT_EQ(h.AlphaRow(19)[39], 255);  // new alpha is opaque
    EXPECT_EQ(h.LowRow(19)[3 * 39], 0);
    EXPECT_THROW(png.SetWidth(0), EPNGInvalidNewSize);
    EXPECT_TRUE(PngcheckAccepts(Save(png), "resized"));
}

TEST(PngHeader, CopyingAChunkFromAnotherKindIsRefused) {
    TPNGObject png;
    Load(png, Gray8(2, 2));
    // An IEND chunk is the source in all three attempts; header, palette and gamma are tried
    // separately because each kind may have its own CopyChunk.
    TChunkIEND other(&png);
    EXPECT_THROW(png.HeaderChunk().CopyChunk(other), EPngError);
    TChunkPLTE plte(&png);
    EXPECT_THROW(plte.CopyChunk(other), EPngError);
    TChunkgAMA gama(&png);
    // Caught by hand because the message text is checked as well; FAIL ends the test if nothing is
    // thrown.
    try {
        gama.CopyChunk(other);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "The chunks must be compatible to be assigned.");
    }
    // A new image has no IHDR yet, so asking for it throws instead of giving a null reference.
    EXPECT_THROW(TPNGObject().HeaderChunk(), EPNGHeaderNotPresent);
}

}  // namespace
