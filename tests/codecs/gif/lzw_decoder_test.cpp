#include <gtest/gtest.h>

#include "codecs/gif/gif_exception.h"
#include "gif_test_util.h"

using namespace vorlix;
using namespace giftest;

namespace {
// A one-frame file of w x h, 2-bit global table, with the given image data bytes.
Bytes OneFrame(int w, int h, const Bytes& data, uint8_t flags = 0, const Bytes& before = {}) {
    Bytes b = Header(w, h, 2);
    Append(b, before);
    Append(b, ImageDescriptor(0, 0, w, h, flags));
    Append(b, data);
    return b;
}

Bytes Packed(int minCodeSize, const std::vector<std::pair<int, int>>& codes, bool terminate = true,
             size_t block = 255) {
    CodePacker p;
    for (auto [code, bits] : codes) p.Put(code, bits);
    Bytes out{static_cast<uint8_t>(minCodeSize)};
    Append(out, SubBlocks(p.Data(), block, terminate));
    return out;
}

std::vector<uint8_t> Pixels(TGIFImage& img, int frame = 0) { return img.Frames()[frame].PixelData(); }

const Bytes kCommentFrame = {0x21, 0xFE, 3, 'e', 'n', 'd', 0};
}  // namespace

TEST(GifDecoder, FirstCodeAfterClearIsTakenAsAPixelWithoutCheck) {
    // m = 2: clear 4, end 5; the end code right after the clear is pixel 5.
    auto img = LoadGif(OneFrame(2, 1, Packed(2, {{4, 3}, {5, 3}, {1, 3}, {5, 3}})));
    EXPECT_EQ(Pixels(*img), (std::vector<uint8_t>{5, 1}));
}

TEST(GifDecoder, DataWithoutLeadingClearDecodes) {
    auto img = LoadGif(OneFrame(3, 1, Packed(2, {{1, 3}, {2, 3}, {3, 3}, {5, 3}})));
    EXPECT_EQ(Pixels(*img), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(GifDecoder, FullTableKeepsDecodingTwelveBitCodesLikeGiflib) {
    // m = 8; literal codes fill the table to 4096 entries, then more codes follow without a clear.
    CodePacker p;
    int size = 9, next = 258;
    p.Put(256, size);
    std::vector<int> codes;
    for (int i = 0; i < 4000; ++i) codes.push_back(i % 251);
    for (int i = 0; i < 50; ++i) codes.push_back(300 + i * 7);  // strings from the full table
    bool first = true;
    for (int c : codes) {
        p.Put(c, size);
        if (!first && next < 4096) {
            ++next;
            if (next >= (1 << size) && size < 12) ++size;
        }
        first = false;
    }
    p.Put(257, size);
    Bytes data{8};
    Append(data, SubBlocks(p.Data()));
    Bytes file = Header(100, 1, 8);
    Append(file, ImageDescriptor(0, 0, 4100, 1));
    Append(file, data);
    file.push_back(0x3B);
    GiflibFile ref(file);
    ASSERT_TRUE(ref.gif);
    std::vector<std::string> warnings;
    auto img = LoadGif(file, &warnings);
    ASSERT_TRUE(ref.Ok()) << ref.gif->Error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(0, std::memcmp(img->Frames()[0].PixelData().data(), ref.gif->SavedImages[0].RasterBits, 4100));
}

TEST(GifDecoder, InterlacedFramesOfEveryShortHeightFillEachRowOnce) {
    const std::vector<std::vector<int>> order = {{0}, {0, 1}, {0, 2, 1}, {0, 2, 1, 3}, {0, 4, 2, 1, 3}};
    for (int h = 1; h <= 5; ++h) {
        Bytes px;
        for (int row : order[h - 1])
            for (int x = 0; x < 2; ++x) px.push_back(static_cast<uint8_t>(row));
        auto img = LoadGif(OneFrame(2, h, SimpleImageData(px, 3), 0x40));
        std::vector<uint8_t> want;
        for (int y = 0; y < h; ++y) want.insert(want.end(), {uint8_t(y), uint8_t(y)});
        EXPECT_EQ(Pixels(*img), want) << "height " << h;
    }
}

TEST(GifDecoder, TruncatedTransparentFrameShowsTheTransparentIndex) {
    // The file ends after two bytes; a code that would end exactly at the last bit is not
    // taken without a following sub-block.
    Bytes data = Packed(3, {{8, 4}, {1, 4}, {1, 4}, {1, 4}}, false);
    auto img = LoadGif(OneFrame(4, 1, data, 0, GraphicControl(0, 0, true, 3)));
    EXPECT_EQ(Pixels(*img), (std::vector<uint8_t>{1, 1, 3, 3}));
}

TEST(GifDecoder, LeavesTheStreamRightAfterTheDataSoTheNextBlockLoads) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<uint8_t> pixels;
        std::vector<std::string> warnings;
    };
    // A row a case, as the cases are read.
    // clang-format off
    const std::vector<Case> cases = {
        // End code in the last bits of the last sub-block.
        {"exact end", Packed(2, {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}, {5, 4}}), {1, 2, 3, 1}, {}},
        // The end code comes before all pixels.
        {"early end", Packed(2, {{4, 3}, {1, 3}, {5, 3}}), {1, 0, 0, 0}, {}},
        // More codes than pixels, spread over several sub-blocks: the rest is skipped.
        {"extra codes", Packed(2, {{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3},
                                   {1, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 3}, {5, 4}}, true, 1),
         {1, 1, 1, 1}, {}},
        // A frame that ends in the middle of a string.
        {"mid string", Packed(2, {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {5, 3}}, true, 1), {1, 1, 1, 1}, {}},
        // The zero-length block before the end code and before all pixels.
        {"under-run", Packed(2, {{4, 3}, {2, 3}}), {2, 0, 0, 0}, {"Decoder bit buffer under-run"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Bytes file = OneFrame(4, 1, c.data);
        Append(file, kCommentFrame);
        file.push_back(0x3B);
        std::vector<std::string> warnings;
        auto img = LoadGif(file, &warnings);
        ASSERT_EQ(img->Frames().Count(), 2) << c.name;
        EXPECT_EQ(Pixels(*img), c.pixels) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
        auto* comment = dynamic_cast<TGIFCommentExtension*>(img->Frames()[1].FrameExtensions().Item(0));
        ASSERT_NE(comment, nullptr) << c.name;
        EXPECT_EQ(comment->TextLines, std::vector<std::string>{"end"});
    }
}

TEST(GifDecoder, ShortOrMissingDataKeepsTheFillValue) {
    std::vector<std::string> warnings;
    Bytes noCodeSize = OneFrame(3, 1, {});
    auto a = LoadGif(noCodeSize, &warnings);
    EXPECT_EQ(Pixels(*a), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_TRUE(warnings.empty());

    // A sub-block announcing more bytes than the file holds.
    Bytes data = Packed(2, {{4, 3}, {3, 3}, {2, 3}, {5, 3}}, false);
    data[1] = 200;
    auto b = LoadGif(OneFrame(3, 1, data), &warnings);
    EXPECT_EQ(Pixels(*b), (std::vector<uint8_t>{3, 2, 0}));
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings[0], "Premature end of data");
}

TEST(GifDecoder, CodeAboveTheNextFreeIsDecodedLikeTheOneBeingDefined) {
    // m = 3: clear 8, next free 10; code 13 is beyond it and repeats the previous string.
    auto img = LoadGif(OneFrame(4, 1, Packed(3, {{8, 4}, {2, 4}, {13, 4}, {1, 4}, {9, 4}})));
    EXPECT_EQ(Pixels(*img), (std::vector<uint8_t>{2, 2, 2, 1}));
}

TEST(GifDecoder, ImpossibleTablesAreErrors) {
    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    };
    const std::vector<Case> cases = {
        // Entry 11 gets itself as prefix.
        {"self", Packed(3, {{8, 4}, {0, 4}, {11, 4}, {0, 4}, {11, 4}, {9, 4}}), "Circular decoder table entry"},
        // Entries 11 and 12 name each other: the expansion would run past the stack.
        {"cycle", Packed(3, {{8, 4}, {0, 4}, {12, 4}, {11, 4}, {0, 4}, {11, 4}, {9, 4}}),
         "Circular decoder table entry"},
        {"code size 12", Bytes{12, 1, 0, 0}, "Invalid LZW minimum code size"},
    };
    for (const Case& c : cases) {
        try {
            LoadGif(OneFrame(40, 1, c.data));
            ADD_FAILURE() << c.name;
        } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
    // The largest code size that fits the tables still decodes.
    auto img = LoadGif(OneFrame(2, 1, Packed(11, {{2048, 12}, {3, 12}, {1, 12}, {2049, 12}})));
    EXPECT_EQ(Pixels(*img), (std::vector<uint8_t>{3, 1}));
}
