// The metadata blocks of a photograph: the EXIF block fitted to the written picture, and
// the colour profile spread over JPEG segments.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/jpeg/jpeg_markers.h"
#include "pixels/little_endian.h"
#include "pixels/meta/exif.h"

namespace vorlix {
namespace {

// A little-endian EXIF block: IFD0 (Orientation 8, the Exif IFD link), the Exif IFD
// (PixelXDimension LONG, PixelYDimension SHORT), then the thumbnail's IFD and its bytes.
std::vector<uint8_t> BlockWithThumbnail() {
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        u32(value);
    };
    // IFD0 at 8: 2 entries -> 8 + 2 + 24 + 4 = 38.
    u16(2);
    entry(0x0112, 3, 8);
    entry(0x8769, 4, 38);
    u32(68);  // IFD1
    // Exif IFD at 38: 2 entries -> 38 + 30 = 68.
    u16(2);
    entry(0xA002, 4, 4000);
    entry(0xA003, 3, 3000);
    u32(0);
    // IFD1 at 68: the thumbnail's place and length -> 98, thumbnail of 16 bytes.
    u16(2);
    entry(0x0201, 4, 98);
    entry(0x0202, 4, 16);
    u32(0);
    b.insert(b.end(), 16, 0xD8);
    return b;
}

TEST(ExifBlock, FittedBlockLosesItsThumbnailAndTellsTheWrittenSize) {
    const std::vector<uint8_t> block = BlockWithThumbnail();
    ASSERT_EQ(ReadExif(block.data(), block.size()).Orientation, 8);
    for (bool applied : {true, false}) {
        const std::vector<uint8_t> fitted = FitExif(block, applied, 300, 400);
        EXPECT_EQ(fitted.size(), 68u);
        const TExifInfo info = ReadExif(fitted.data(), fitted.size());
        EXPECT_EQ(info.Orientation, applied ? 1 : 8);
        EXPECT_EQ(LE32(fitted.data() + info.NextIfdLink), 0u);
        EXPECT_EQ(LE32(fitted.data() + info.PixelWidth.Offset), 300u);
        EXPECT_EQ(LE16(fitted.data() + info.PixelHeight.Offset), 400u);
    }
}

// An IFD0 of Orientation tags only, SHORT values (LONG where asked), little-endian.
std::vector<uint8_t> OrientationBlock(const std::vector<uint32_t>& values, bool asLong = false) {
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, uint8_t(values.size()), 0};
    for (const uint32_t v : values) {
        const uint8_t entry[12] = {0x12,
                                   0x01,
                                   uint8_t(asLong ? 4 : 3),
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   uint8_t(v),
                                   uint8_t(v >> 8),
                                   uint8_t(v >> 16),
                                   uint8_t(v >> 24)};
        b.insert(b.end(), entry, entry + 12);
    }
    b.insert(b.end(), 4, 0);
    return b;
}
std::vector<uint32_t> OrientationTags(const std::vector<uint8_t>& block) {
    const TExifInfo info = ReadExif(block.data(), block.size());
    std::vector<uint32_t> values;
    for (const TExifValueAt& at : info.OrientationValues)
        values.push_back(at.Type == 3 ? LE16(block.data() + at.Offset) : LE32(block.data() + at.Offset));
    return values;
}

// A block read as viewers read it (the first of two Orientation tags), and written so that
// every reader sees one orientation: 1 once the pixels were turned; a value out of range
// is not taken, and written as 1.
TEST(ExifBlock, OrientationTagsDoubledOrOutOfRange) {
    struct Case {
        std::vector<uint32_t> tags;
        bool asLong;
        int read;
        bool outOfRange;
        std::vector<uint32_t> turned, kept;  // written after the pixels were turned, and without
    } cases[] = {
        {{6, 8}, false, 6, false, {1, 1}, {6, 6}},
        {{1, 6}, false, 1, false, {1, 1}, {1, 1}},
        {{3}, false, 3, false, {1}, {3}},
        {{5}, true, 5, false, {1}, {5}},
        {{9}, false, 1, true, {1}, {1}},
        {{0}, false, 1, true, {1}, {1}},
        {{65535, 6}, false, 1, true, {1, 1}, {1, 1}},
        {{7, 7}, false, 7, false, {1, 1}, {7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tags));
        const std::vector<uint8_t> block = OrientationBlock(c.tags, c.asLong);
        const TExifInfo info = ReadExif(block.data(), block.size());
        EXPECT_EQ(info.Orientation, c.read);
        EXPECT_EQ(info.OrientationOutOfRange, c.outOfRange);
        EXPECT_EQ(OrientationTags(FitExif(block, true, 4, 4)), c.turned);
        EXPECT_EQ(OrientationTags(FitExif(block, false, 4, 4)), c.kept);
    }
}

TEST(ExifBlock, WhatWritersLeaveOutOrAddIsTakenAsItIs) {
    // An Exif IFD that ends the block without a link to a next IFD.
    std::vector<uint8_t> unlinked = BlockWithThumbnail();
    unlinked.resize(64);
    std::fill_n(unlinked.begin() + 34, 4, 0);
    EXPECT_EQ(FitExif(unlinked, true, 1, 1).size(), 64u);
    // A value of a type this reader does not know the size of: nothing is cut off.
    std::vector<uint8_t> later = BlockWithThumbnail();
    later[40 + 2] = 16;
    EXPECT_EQ(FitExif(later, true, 1, 1).size(), later.size());
}

TEST(ExifBlock, BlocksThatCannotBeWhatTheyClaimAreRefused) {
    auto cut = [](size_t n) {
        std::vector<uint8_t> b = BlockWithThumbnail();
        b.resize(n);
        return b;
    };
    auto patched = [](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = BlockWithThumbnail();
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> block;
    } cases[] = {
        {"too short", {'I', 'I', 42, 0}},
        {"not TIFF", patched(0, {'X', 'X'})},
        {"IFD0 beyond the end", patched(4, {0xF0, 0, 0, 0})},
        {"more entries than bytes", patched(8, {0xFF, 0x0F})},
        {"Exif IFD back at IFD0", patched(30, {8, 0, 0, 0})},
        {"thumbnail IFD back at IFD0", patched(34, {8, 0, 0, 0})},
        {"value beyond the end", patched(38 + 2 + 4, {0xFF, 0xFF, 0, 0})},  // a count of 65535 LONGs
        {"Exif IFD link of a text type", patched(24, {2, 0})},
        {"cut in the Exif IFD", cut(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadExif(c.block.data(), c.block.size()), EBadMetadata);
    }
}

TEST(IccSegments, AProfileSplitAndPutTogetherInAnyOrderIsWhole) {
    std::vector<uint8_t> profile(150000);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7 + i / 256);
    std::vector<TJpegMarker> pieces = SplitIccProfile(profile);
    ASSERT_EQ(pieces.size(), 3u);
    for (const TJpegMarker& m : pieces) EXPECT_LE(m.Data.size(), kMaxMarkerData);
    std::reverse(pieces.begin(), pieces.end());
    pieces.insert(pieces.begin() + 1, TJpegMarker{kJpegCom, {'h', 'i'}});
    EXPECT_EQ(AssembleIccProfile(pieces), profile);
    EXPECT_TRUE(AssembleIccProfile({}).empty());
}

TEST(IccSegments, PiecesThatDoNotMakeOneProfileAreRefused) {
    auto piece = [](int sequence, int count) {
        TJpegMarker m{kJpegApp2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0}};
        m.Data.push_back(uint8_t(sequence));
        m.Data.push_back(uint8_t(count));
        m.Data.push_back('x');
        return m;
    };
    const struct {
        const char* name;
        std::vector<TJpegMarker> markers;
    } cases[] = {
        {"one of two missing", {piece(1, 2)}},
        {"given twice", {piece(1, 2), piece(1, 2), piece(2, 2)}},
        {"numbered 0", {piece(0, 1)}},
        {"beyond the count", {piece(3, 2), piece(1, 2)}},
        {"counts disagree", {piece(1, 2), piece(2, 3)}},
        {"a count of 0", {piece(1, 0)}},
        {"no header", {TJpegMarker{kJpegApp2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(AssembleIccProfile(c.markers), EBadMetadata);
    }
}

}  // namespace
}  // namespace vorlix
