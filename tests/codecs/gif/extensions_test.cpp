/*
 * Checks how GIF extension blocks are read, resolved to classes and written back. Most tests put
 * an extension's raw bytes into a tiny file, load it, look at the object hung on the first frame,
 * and compare what it saves with the bytes that went in. Others cut or falsify blocks to fix which
 * damage is a warning, which is an error and which is tolerated. The last test changes the class
 * registry, which all loading shares, and has to restore it before it ends.
 */
#include <gtest/gtest.h>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"

using namespace vorlix;
using namespace giftest;

namespace {
// A file whose first frame is the given extensions and a 1x1 image.
Bytes WithExtensions(const Bytes& extensions) {
    // Extensions belong to the image that follows them, so they go between the header and the
    // image descriptor.
    Bytes b = Header(1, 1, 1);
    Append(b, extensions);
    Append(b, ImageDescriptor(0, 0, 1, 1));
    Append(b, SimpleImageData({0}, 2));
    // The trailer byte that ends a GIF.
    b.push_back(0x3B);
    return b;
}

// The frame owns the extension, so the pointer is good only while the image lives and the
// extension stays in its list.
TGIFExtension* FirstExtension(TGIFImage& img) { return img.Frames()[0].FrameExtensions().Item(0); }

Bytes ExtensionBytes(TGIFExtension& e) {
    TMemoryStream s;
    e.SaveToStream(s);
    return s.Bytes();
}

// Takes blockSize characters from ident, which must be at least that long. The payload brings its
// own sub-block lengths and the closing zero.
Bytes AppExt(const char* ident, int blockSize, const Bytes& payload) {
    Bytes b(ident, ident + blockSize);
    b.insert(b.begin(), {0x21, 0xFF, static_cast<uint8_t>(blockSize)});
    Append(b, payload);
    return b;
}
}  // namespace

// The first extension has no transparent flag and the second has. ControlExtension answers the
// first, while IsTransparent looks at both.
TEST(GifExtensions, TwoControlExtensionsAreKeptAndEitherMakesTheFrameTransparent) {
    Bytes ext = GraphicControl(2, 10, false, 0);
    Append(ext, GraphicControl(1, 20, true, 1));
    auto img = LoadGif(WithExtensions(ext));
    TGIFSubImage& f = img->Frames()[0];
    ASSERT_EQ(f.FrameExtensions().Count(), 2);
    EXPECT_EQ(f.ControlExtension(), f.FrameExtensions().Item(0));
    EXPECT_EQ(f.ControlExtension()->DelayTime(), 10);
    EXPECT_TRUE(f.IsTransparent());
    // Destroying the first one hands no control to the second; the flag of the second stays.
    f.FrameExtensions().Delete(0);
    EXPECT_EQ(f.ControlExtension(), nullptr);
    EXPECT_TRUE(f.IsTransparent());
    f.FrameExtensions().Delete(0);
    EXPECT_FALSE(f.IsTransparent());
}

TEST(GifExtensions, ControlExtensionIsAlwaysSixBytesAndItsSettersGuardTheFrame) {
    Bytes ext = GraphicControl(3, 0x1234, true, 1);
    // The size byte is not used to find the fields: the values below are still read correctly, and
    // the 7 is written back as it came.
    ext[2] = 7;  // a block size that lies
    auto img = LoadGif(WithExtensions(ext));
    auto* gce = img->Frames()[0].ControlExtension();
    ASSERT_NE(gce, nullptr);
    EXPECT_EQ(gce->DisposalMethod(), GIFDisposalMethod::RestoreToPrevious);
    EXPECT_EQ(gce->DelayTime(), 0x1234);
    EXPECT_EQ(ExtensionBytes(*gce), ext);

    std::vector<std::string> warnings;
    img->WarningHandler = [&](const void*, int, const std::string& m) { warnings.push_back(m); };
    // Valid indices are 0 and 1, so 2 is replaced by 0 with a warning rather than an exception.
    gce->SetTransparentIndex(2);  // the global table has 2 entries
    EXPECT_EQ(gce->TransparentIndex(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
    gce->SetTransparentFlag(false);
    EXPECT_FALSE(img->Frames()[0].IsTransparent());
    // The disposal field is three bits wide: of 9, binary 1001, the low bits 001 remain, which is
    // DoNotDispose.
    gce->SetDisposalMethod(GIFDisposalMethod(9));
    EXPECT_EQ(gce->DisposalMethod(), GIFDisposalMethod::DoNotDispose);

    // Cut short: a warning, not an error.
    Bytes shortFile = Header(1, 1, 1);
    // The block announces four bytes but the file ends after one.
    Append(shortFile, {0x21, 0xF9, 4, 1});
    warnings.clear();
    auto cut = LoadGif(shortFile, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"Premature end of data"});
}

// A sub-block holds at most 255 bytes, so the line of 300 is split into 255 and 45. The empty line
// writes nothing, since a length of zero would end the extension. Reading makes one line of each
// sub-block, so the split line comes back as two.
TEST(GifExtensions, CommentLinesTravelAsSubBlocks) {
    TGIFImage img;
    auto frame = std::make_unique<TGIFSubImage>(&img);
    auto comment = std::make_unique<TGIFCommentExtension>(frame.get());
    comment->TextLines = {std::string(300, 'a'), "", "b"};
    Bytes bytes = ExtensionBytes(*comment);
    Bytes want{0x21, 0xFE, 255};
    want.insert(want.end(), 255, 'a');
    want.push_back(45);
    want.insert(want.end(), 45, 'a');
    Append(want, {1, 'b', 0});
    EXPECT_EQ(bytes, want);
    auto img2 = LoadGif(WithExtensions(bytes));
    auto* back = dynamic_cast<TGIFCommentExtension*>(FirstExtension(*img2));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->TextLines, (std::vector<std::string>{std::string(255, 'a'), std::string(45, 'a'), "b"}));
}

TEST(GifExtensions, PlainTextKeepsItsThirteenBytes) {
    // After the size 12 come left 1, top 2, grid 30 by 40 as little-endian words, cell 8 by 16 and
    // colour indices 3 and 4. Then follow the text as a sub-block of 5 bytes and the terminator.
    Bytes ext{0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 40, 0, 8, 16, 3, 4, 5, 'h', 'e', 'l', 'l', 'o', 0};
    auto img = LoadGif(WithExtensions(ext));
    auto* text = dynamic_cast<TGIFTextExtension*>(FirstExtension(*img));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GridWidth(), 30);
    EXPECT_EQ(text->CharCellHeight(), 16);
    EXPECT_EQ(text->TextLines, std::vector<std::string>{"hello"});
    EXPECT_EQ(ExtensionBytes(*text), ext);
}

TEST(GifExtensions, ApplicationBlocksResolveAndWriteBack) {
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;  // empty: the same bytes
        const char* cls;
    };
    // A sub-block of 3 bytes: id 1 and the loop count 5, low byte first. The second array adds a
    // sub-block of 5 bytes: id 2 and a four-byte buffer size.
    const Bytes loop{3, 1, 5, 0, 0};
    const Bytes loopWithBuffering{3, 1, 5, 0, 5, 2, 0x10, 0, 0, 0, 0};
    // Two identifiers lead to the loop class, and they must match in case and in length. Anything
    // else of 10 to 12 bytes here is kept as an unknown block with its data.
    std::vector<Case> cases = {
        {"netscape", AppExt("NETSCAPE2.0", 11, loop), {}, "TGIFAppExtNSLoop"},
        {"animexts", AppExt("ANIMEXTS1.0", 11, loop), {}, "TGIFAppExtNSLoop"},
        {"buffering", AppExt("NETSCAPE2.0", 11, loopWithBuffering), {}, "TGIFAppExtNSLoop"},
        {"case matters", AppExt("netscape2.0", 11, {3, 1, 5, 0, 0}), {}, "TGIFUnknownAppExtension"},
        {"unknown", AppExt("XMP DataXMP", 11, {4, 'a', 'b', 'c', 'd', 1, 0, 0}), {}, "TGIFUnknownAppExtension"},
        // Blocks of 10 and 12 bytes come back with the header they had: rewritten with 11, the
        // last two would turn into loop blocks whose 1-byte sub-block the loop reader refuses.
        {"long block", AppExt("ABCDEFGHIJKL", 12, {2, 9, 9, 0}), {}, "TGIFUnknownAppExtension"},
        {"ten", AppExt("ABCDEFGHIJ", 10, {2, 7, 7, 0}), {}, "TGIFUnknownAppExtension"},
        {"twelve like a loop", AppExt("NETSCAPE2.0!", 12, {1, 1, 0}), {}, "TGIFUnknownAppExtension"},
    };
    Bytes tenLikeALoop(1, '0');  // the identifier's eleventh byte: a 48-byte sub-block
    // The character '0' is 48, so read as a length it needs 48 data bytes after it: 49 in all.
    tenLikeALoop.resize(49, 7);
    Append(tenLikeALoop, {1, 1, 0});
    cases.push_back({"ten like a loop", AppExt("NETSCAPE2.", 10, tenLikeALoop), {}, "TGIFUnknownAppExtension"});
    for (const Case& c : cases) {
        auto img = LoadGif(WithExtensions(c.in));
        TGIFExtension* e = FirstExtension(*img);
        EXPECT_STREQ(e->Class().Name, c.cls) << c.name;
        Bytes written = ExtensionBytes(*e);
        EXPECT_EQ(written, c.out.empty() ? c.in : c.out) << c.name;
        // Loading the written bytes again shows that the block still resolves to the same class.
        auto again = LoadGif(WithExtensions(written));
        EXPECT_STREQ(FirstExtension(*again)->Class().Name, c.cls) << c.name;
    }
    // The sub-block is two bytes longer than id and count need; the extra bytes do not disturb the
    // count of 7.
    auto img = LoadGif(WithExtensions(AppExt("NETSCAPE2.0", 11, {5, 1, 7, 0, 9, 9, 0})));
    auto* nsloop = dynamic_cast<TGIFAppExtNSLoop*>(FirstExtension(*img));
    ASSERT_NE(nsloop, nullptr);
    EXPECT_EQ(nsloop->LoopCount, 7);
}

// Id 1 needs a sub-block of at least 3 bytes and id 2 one of at least 5; the two short cases give
// 2 and 4. Unlike a cut control extension, a cut comment is an error.
TEST(GifExtensions, BadBlocksAreErrors) {
    struct Case {
        const char* name;
        Bytes ext;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"label 2", {0x21, 0x02, 0}, "Unknown extension type"},
        {"app size 9", AppExt("ABCDEFGHI", 9, {0}), "Unsupported Application Extension block size"},
        {"loop id 1 too short", AppExt("NETSCAPE2.0", 11, {2, 1, 0, 0}), "Invalid GIF data"},
        {"loop id 2 too short", AppExt("NETSCAPE2.0", 11, {4, 2, 0, 0, 0, 0}), "Invalid GIF data"},
        {"cut comment", {0x21, 0xFE, 10, 'a'}, "Premature end of data"},
    };
    for (const Case& c : cases) {
        Bytes file = Header(1, 1, 1);
        Append(file, c.ext);
        try {
            LoadGif(file);
            ADD_FAILURE() << c.name;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

TEST(GifExtensions, CutApplicationDataEndsTheLoopAtTheEndOfTheFile) {
    // A loop extension cut after every byte: reading stops at the end of the file, with an error where announced
    // bytes are missing, and with the extension as far as it was read where a length or id byte is missing.
    const Bytes ext = AppExt("NETSCAPE2.0", 11, {3, 1, 7, 0, 0});
    struct Case {
        size_t from, to;  // bytes of the extension left in the file
        const char* error;
        int loopCount;
    };
    const std::vector<Case> cases = {
        {3, 13, "Premature end of data", 0},   // the identifier is cut
        {14, 15, nullptr, 0},                  // no first length byte, or no id byte after it
        {16, 17, "Premature end of data", 0},  // the loop count is cut
        {18, 18, nullptr, 7},                  // no terminator
    };
    ASSERT_EQ(ext.size(), 19u);
    for (const Case& c : cases) {
        for (size_t cut = c.from; cut <= c.to; ++cut) {
            Bytes file = Header(1, 1, 1);
            Append(file, Bytes(ext.begin(), ext.begin() + static_cast<long>(cut)));
            std::unique_ptr<TGIFImage> img;
            try {
                img = LoadGif(file);
                // Fails when a cut that should raise an error loads; the comparison in the handler
                // fails for the opposite case, where error is null.
                EXPECT_EQ(c.error, nullptr) << "cut " << cut << " loaded";
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), c.error) << "cut " << cut;
            }
            if (!img) continue;
            ASSERT_EQ(img->Frames().Count(), 1) << "cut " << cut;
            // No image data followed, so the extension hangs on a frame without pixels.
            EXPECT_TRUE(img->Frames()[0].Empty()) << "cut " << cut;
            ASSERT_EQ(img->Frames()[0].FrameExtensions().Count(), 1) << "cut " << cut;
            auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(FirstExtension(*img));
            ASSERT_NE(loop, nullptr) << "cut " << cut;
            EXPECT_EQ(loop->LoopCount, c.loopCount) << "cut " << cut;
        }
    }
}

namespace {
// A comment extension with a class record of its own, so that the test can tell which registration
// the loader used.
struct TMarkerComment : TGIFCommentExtension {
    using TGIFCommentExtension::TGIFCommentExtension;
    const TGIFExtensionClass& Class() const override { return StaticClass(); }
    static const TGIFExtensionClass& StaticClass() {
        // The registry is given this record's address, so there has to be a single one that
        // outlives the registration. The last function chooses the class for a block; here it
        // answers the record itself without reading the stream.
        static const TGIFExtensionClass cls{
            "TMarkerComment", kCommentLabel,
            [](TGIFSubImage* f) -> std::unique_ptr<TGIFExtension> { return std::make_unique<TMarkerComment>(f); },
            [](const TGIFExtensionClass& self, TStream&) { return &self; }};
        return cls;
    }
};
}  // namespace

TEST(GifExtensions, RegistriesAnswerTheLastRegisteredClass) {
    EXPECT_EQ(FindExtensionClass(0xFE), &TGIFCommentExtension::StaticClass());
    EXPECT_EQ(FindExtensionClass(0x02), nullptr);
    EXPECT_EQ(FindAppExtensionClass(MakeAppIdent("ANIMEXTS1.0")), &TGIFAppExtNSLoop::StaticClass());
    // Both classes now stand for the comment label, and the one registered later wins.
    RegisterExtensionClass(kCommentLabel, &TMarkerComment::StaticClass());
    auto img = LoadGif(WithExtensions({0x21, 0xFE, 1, 'x', 0}));
    EXPECT_STREQ(FirstExtension(*img)->Class().Name, "TMarkerComment");
    // Must run before the test ends, or later tests would load comments as TMarkerComment. The
    // checks above are EXPECTs, so a failed one does not skip it. Afterwards the earlier class
    // answers again.
    UnregisterExtensionClass(&TMarkerComment::StaticClass());
    EXPECT_EQ(FindExtensionClass(0xFE), &TGIFCommentExtension::StaticClass());
}
