// The steps the codecs built on picture libraries share: an EXIF block fitted to the picture
// written or dropped with a warning, an EXIF item of the box formats found by its offset,
// and a picture's rows handed over as interleaved samples.
#include <gtest/gtest.h>

#include "codecs/codec.h"
#include "codecs/library_rows.h"
#include "fixtures/app_fixture.h"
#include "fixtures/photo_fixture.h"
#include "pixels/big_endian.h"
#include "pixels/meta/exif.h"

namespace vorlix {
namespace {

using namespace vorlix::testing;

using Kinds = std::vector<WarningKind>;
Kinds KindsOf(const TWarnings& warnings) {
    Kinds kinds;
    for (const TWarning& w : warnings) kinds.push_back(w.Kind);
    return kinds;
}

// An item of the box formats: the offset, then that many bytes, then the block.
std::vector<uint8_t> Item(uint32_t offset, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> item(4 + offset, 0xEE);
    PutBE32(item.data(), offset);
    item.insert(item.end(), block.begin(), block.end());
    return item;
}

TEST(SharedSteps, AnExifItemIsTakenFromItsOffset) {
    const std::vector<uint8_t> block = ExifWithOrientation(6);
    const struct {
        const char* what;
        std::vector<uint8_t> item;
        bool taken;
    } cases[] = {
        {"right behind the offset", Item(0, block), true},
        {"after bytes of its own", Item(6, block), true},
        {"an offset past the end", Item(uint32_t(block.size()) + 1, {}), false},
        {"an offset of all ones", {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'I', 42, 0}, false},
        {"too short for an offset", {0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPictureMetadata meta;
        TWarnings warnings;
        TakeExifItem(meta, c.item, warnings);
        EXPECT_EQ(meta.Exif, c.taken ? block : std::vector<uint8_t>());
        EXPECT_EQ(meta.Orientation, c.taken ? 6 : 1);
        EXPECT_EQ(KindsOf(warnings), c.taken ? Kinds() : Kinds{WarningKind::ExifDropped});
    }
}

TEST(SharedSteps, TheExifToWriteIsFittedOrDropped) {
    const struct {
        const char* what;
        std::vector<uint8_t> exif;
        bool applied;
        int orientation;  // of the block written; 0: none written
        Kinds warnings;
    } cases[] = {
        {"no block", {}, false, 0, {}},
        {"a block for pixels as stored", ExifWithOrientation(6), false, 6, {}},
        {"a block for pixels turned upright", ExifWithOrientation(6), true, 1, {}},
        {"a block that does not read", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}, false, 0, {WarningKind::ExifDropped}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPictureMetadata meta;
        meta.Exif = c.exif;
        meta.Orientation = 6;
        meta.OrientationApplied = c.applied;
        TWarnings warnings;
        const std::vector<uint8_t> written = ExifToWrite(meta, 40, 30, warnings);
        EXPECT_EQ(written.empty() ? 0 : ReadExif(written.data(), written.size()).Orientation, c.orientation);
        EXPECT_EQ(KindsOf(warnings), c.warnings);
    }
}

// Rows from the middle of a picture, into rows wider than the samples: the samples red
// first, alpha where asked for (opaque where the picture has none), the rest untouched.
TEST(SharedSteps, RowsGoToALibraryRedFirst) {
    Bitmap picture;
    picture.SetPixelLayout(PixelLayout::Bgra32);
    picture.SetSize(2, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = picture.Row(y) + 4 * x;
            p[0] = uint8_t(10 * y + x);  // blue
            p[1] = 100;
            p[2] = uint8_t(200 + x);  // red
            p[3] = uint8_t(50 * y);
        }
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        const size_t channels = alpha ? 4 : 3, stride = 2 * channels + 1;
        std::vector<uint8_t> rows(2 * stride, 0xEE);
        RgbRowsOf(picture, 1, 2, alpha, rows.data(), std::ptrdiff_t(stride));
        for (int y = 0; y < 2; ++y) {
            const uint8_t* row = &rows[size_t(y) * stride];
            for (int x = 0; x < 2; ++x) {
                const uint8_t* p = row + channels * size_t(x);
                EXPECT_EQ(p[0], 200 + x);
                EXPECT_EQ(p[1], 100);
                EXPECT_EQ(p[2], 10 * (y + 1) + x);
                if (alpha) {
                    EXPECT_EQ(p[3], 50 * (y + 1));
                }
            }
            EXPECT_EQ(row[stride - 1], 0xEE);
        }
    }
    Bitmap opaque = Pattern(2, 1, PixelLayout::Bgr24);
    uint8_t rgba[8];
    RgbRowsOf(opaque, 0, 1, true, rgba, 8);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[7], 255);
}

}  // namespace
}  // namespace vorlix
