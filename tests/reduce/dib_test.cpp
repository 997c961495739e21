/*
 * Checks the two classes through which bitmaps are written and read row by row. A TDIBWriter makes
 * its header and pixel block at the first TargetRow call and hands the picture to the target
 * bitmap when it is destroyed. That is why the writers live in inner scopes: the blocks are
 * examined inside, the target after the closing brace. A TDIBReader instead converts the source
 * bitmap itself and gives access to its rows.
 */
#include "reduce/dib.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/limits.h"
#include "reduce/reduce_error.h"
#include "reduce_test_util.h"

namespace vorlix {
namespace {

// Reads four bytes, lowest first, whatever the byte order of the machine. Each byte is widened
// before its shift, as a top byte of 128 or more would not fit a signed int when shifted by 24.
// The caller must keep at + 3 inside the vector, since the index is not checked.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(DIBWriter, RowsAreStoredBottomUpAndArriveTopFirst) {
    Bitmap target;
    {
        TDIBWriter w(target, PixelLayout::Indexed8, 3, 2, nullptr);
        EXPECT_EQ(w.PixelBlock(), nullptr);  // nothing made before the first row
        uint8_t* top = w.TargetRow(0);
        uint8_t* bottom = w.TargetRow(1);
        EXPECT_EQ(w.RowSize(), 4);
        // Three one-byte pixels are padded to a row of 4 bytes. Row y starts at (height - 1 - y) *
        // 4, so the top row of two lies at offset 4 and the bottom one at 0.
        EXPECT_EQ(top - w.PixelBlock(), 4);
        EXPECT_EQ(bottom - w.PixelBlock(), 0);
        for (int x = 0; x < 3; ++x) {
            top[x] = uint8_t(1 + x);
            bottom[x] = uint8_t(10 + x);
        }
        EXPECT_TRUE(target.Empty());  // the target is untouched until release
    }
    // The writer is gone by now, so the target has received the picture, and its rows count from
    // the top again.
    ASSERT_EQ(target.Layout(), PixelLayout::Indexed8);
    ASSERT_EQ(target.Width(), 3);
    ASSERT_EQ(target.Height(), 2);
    EXPECT_EQ(target.Row(0)[0], 1);
    EXPECT_EQ(target.Row(0)[2], 3);
    EXPECT_EQ(target.Row(1)[1], 11);
    // No palette: the full table is black.
    ASSERT_EQ(target.Palette().size(), 256u);
    for (const RGBColor& c : target.Palette()) EXPECT_EQ(c, kBlack);
}

TEST(DIBWriter, ColourTableHoldsThePaletteThenBlack) {
    TPalette p;
    for (int i = 0; i < 16; ++i) p.emplace_back(uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2));
    Bitmap target;
    {
        TDIBWriter w(target, PixelLayout::Indexed8, 5, 1, &p);
        // Asking for a row comes first because the info block is empty until then.
        w.TargetRow(0)[0] = 15;
        const auto& info = w.InfoBlock();
        // A header of 40 bytes and 256 table entries of 4 bytes each make 1064.
        ASSERT_EQ(info.size(), 1064u);
        EXPECT_EQ(Le32(info, 0), 40u);
        EXPECT_EQ(Le32(info, 4), 5u);
        EXPECT_EQ(Le32(info, 8), 1u);
        EXPECT_EQ(info[12] | info[13] << 8, 1);
        EXPECT_EQ(info[14] | info[15] << 8, 8);
        EXPECT_EQ(Le32(info, 16), 0u);
        EXPECT_EQ(Le32(info, 32), 256u);      // colours used stays 256
        EXPECT_EQ(Le32(info, 36), 16u);       // important: the entries copied
        // Entry 3 is (30, 31, 32) and starts at byte 40 + 4 * 3 = 52, with its blue value 32
        // first.
        EXPECT_EQ(info[40 + 4 * 3 + 0], 32);  // blue, green, red, 0
        EXPECT_EQ(info[40 + 4 * 3 + 1], 31);
        EXPECT_EQ(info[40 + 4 * 3 + 2], 30);
        for (size_t i = 40 + 16 * 4; i < info.size(); ++i) ASSERT_EQ(info[i], 0) << i;
    }
    ASSERT_EQ(target.Palette().size(), 256u);
    EXPECT_EQ(target.Palette()[15], p[15]);
    EXPECT_EQ(target.Palette()[16], kBlack);
    // The pixel holds index 15, so this reads through the table the target received and gives
    // (150, 151, 152).
    EXPECT_EQ(target.PixelColor(0, 0), p[15]);
}

TEST(DIBWriter, TwentyFourBitRows) {
    Bitmap target;
    {
        TDIBWriter w(target, PixelLayout::Bgr24, 2, 2, nullptr);
        EXPECT_EQ(w.InfoBlock().size(), 0u);
        uint8_t* r = w.TargetRow(1);
        // With 24 bits a pixel there is no colour table, so the block is the bare header. Two
        // pixels take 6 bytes, padded to 8.
        EXPECT_EQ(w.InfoBlock().size(), 40u);
        EXPECT_EQ(w.RowSize(), 8);
        r[0] = 1;
        r[1] = 2;
        r[2] = 3;
        w.TargetRow(0);
    }
    EXPECT_EQ(target.Layout(), PixelLayout::Bgr24);
    // The bytes 1, 2, 3 were stored as blue, green, red, so they read back as RGB (3, 2, 1).
    EXPECT_EQ(target.PixelColor(0, 1), RGBColor(3, 2, 1));
}

TEST(DIBWriter, ReleasedWithoutRowsLeavesTheTargetAlone) {
    // The target differs from the writer in both layout and size, so a writer that replaced it
    // without any row being asked for would show.
    Bitmap target = testing_util::MakeBgr24(2, 2, {{9, 9, 9}});
    { TDIBWriter w(target, PixelLayout::Indexed8, 4, 4, nullptr); }
    EXPECT_EQ(target.Layout(), PixelLayout::Bgr24);
    EXPECT_EQ(target.Width(), 2);
    EXPECT_EQ(target.PixelColor(1, 1), RGBColor(9, 9, 9));
}

TEST(DIBWriter, Errors) {
    Bitmap target;
    // Runs f and returns the kind of exception together with its text, so each check below covers
    // both. A call that throws nothing gives "none" and fails the comparison.
    auto message = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const EColorReduction& e) {
            return "reduce:" + e.Message();
        } catch (const EOutOfMemory& e) {
            return "memory:" + e.Message();
        } catch (const EInvalidOperation& e) {
            return "operation:" + e.Message();
        }
        return "none";
    };
    // A bad layout or size is refused by the constructor itself, before any row is asked for.
    EXPECT_EQ(message([&] { TDIBWriter(target, PixelLayout::Bgrx32, 1, 1, nullptr); }),
              "reduce:Unsupported PixelFormat");
    EXPECT_EQ(message([&] { TDIBWriter(target, PixelLayout::Indexed4, 1, 1, nullptr); }),
              "reduce:Unsupported PixelFormat");
    EXPECT_EQ(message([&] { TDIBWriter(target, PixelLayout::Indexed8, 0, 3, nullptr); }),
              "reduce:Invalid image dimensions");
    EXPECT_EQ(message([&] { TDIBWriter(target, PixelLayout::Bgr24, 3, 0, nullptr); }),
              "reduce:Invalid image dimensions");
    EXPECT_EQ(message([&] { TDIBWriter(target, PixelLayout::Bgr24, -3, 2, nullptr); }),
              "reduce:Invalid image dimensions");
    EXPECT_EQ(message([&] {
                  // Here construction succeeds and the row request throws; for a height of 2 the
                  // valid rows are 0 and 1.
                  TDIBWriter w(target, PixelLayout::Indexed8, 3, 2, nullptr);
                  w.TargetRow(2);
              }),
              "operation:Scan line index out of range");
    EXPECT_EQ(message([&] {
                  TDIBWriter w(target, PixelLayout::Indexed8, 3, 2, nullptr);
                  w.TargetRow(-1);
              }),
              "operation:Scan line index out of range");
    const TPixelLimit limit(100);
    Bitmap untouched;
    // The picture needs 400 pixels against a limit of 100, so making the block fails. The writer
    // is then destroyed during unwinding and must leave its target empty.
    EXPECT_EQ(message([&] {
                  TDIBWriter w(untouched, PixelLayout::Indexed8, 20, 20, nullptr);
                  w.TargetRow(0);
              }),
              "memory:Failed to allocate memory for GIF DIB");
    EXPECT_TRUE(untouched.Empty());
}

TEST(DIBReader, ConvertsTheBitmapForGood) {
    Bitmap b;
    b.SetSize(3, 2);  // DeviceFormat, white
    {
        TDIBReader r(b, PixelLayout::Bgr24);
        // Byte 5 is the red of the second pixel, 255 because the bitmap began white.
        EXPECT_EQ(r.SourceRow(1)[5], 255);
        // Equal pointers show that the reader hands out the bitmap's own memory, not a copy.
        EXPECT_EQ(r.ScanLine(0), b.Row(0));
    }
    // The new layout outlasts the reader, so a caller that still needs the old one must keep a
    // copy beforehand.
    EXPECT_EQ(b.Layout(), PixelLayout::Bgr24);
}

}  // namespace
}  // namespace vorlix
