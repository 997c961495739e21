/*
 * Converts between the RGB-ordered rows that image libraries use and the Bitmap, whose 8-bit
 * layouts hold blue first. The functions that build a Bitmap lay the picture over white where
 * alpha is not kept; those that read one go a row at a time, with RgbRowsOf choosing between three
 * and four bytes a pixel. ReadRemainingBytes and CheckDecodeSize serve the start of a decode: the
 * file in memory, and the size test.
 */
#include "codecs/library_rows.h"

#include <algorithm>
#include <string>

#include "platform/exceptions.h"
#include "platform/limits.h"

namespace vorlix {

// stride is in bytes and signed, so rows stored bottom up can be read with first at the last row
// and a negative stride. Any channels value but 3 is read as four bytes a pixel.
Bitmap BitmapFromRgbRows(const uint8_t* first, ptrdiff_t stride, int width, int height, int channels, bool keepAlpha) {
    Bitmap picture;
    if (channels == 4 && keepAlpha) {
        picture.SetPixelLayout(PixelLayout::Bgra32);
        picture.SetSize(width, height);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = first + stride * y;
            uint8_t* out = picture.Row(y);
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
        }
        return picture;
    }
    picture.SetPixelLayout(PixelLayout::Bgr24);
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = first + stride * y;
        uint8_t* out = picture.Row(y);
        if (channels == 3) {
            for (int x = 0; x < width; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
            continue;
        }
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            // white is the white background's share plus 127 for rounding. A sample of 100 at
            // alpha 128 gives (12800 + 32512) / 255 = 177; alpha 255 leaves the sample as it is
            // and alpha 0 gives 255.
            const int a = in[3], white = 255 * (255 - a) + 127;
            out[0] = uint8_t((in[2] * a + white) / 255);
            out[1] = uint8_t((in[1] * a + white) / 255);
            out[2] = uint8_t((in[0] * a + white) / 255);
        }
    }
    return picture;
}

// out needs three bytes for each pixel. A Bgr24 row is read in place; other layouts go through a
// temporary row.
void RgbRowOf(const Bitmap& picture, int y, uint8_t* out) {
    const int width = picture.Width();
    if (picture.Layout() == PixelLayout::Bgr24) {
        const uint8_t* in = picture.Row(y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    }
    std::vector<uint8_t> bgrx(size_t(width) * 4);
    picture.ReadRowBgrx(y, bgrx.data());
    const uint8_t* in = bgrx.data();
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

// stride counts 16-bit samples here, not bytes.
Bitmap BitmapFromRgb16Rows(const uint16_t* first, ptrdiff_t stride, int width, int height, int channels, int bits,
                           bool keepAlpha) {
    const bool alpha = channels == 4 && keepAlpha;
    const uint32_t top = (1u << bits) - 1;
    // Widened as x * 65535 / top, rounded: every sample's 16-bit value is the nearest one.
    auto widen = [top](uint32_t v) { return uint16_t((std::min(v, top) * 65535u + top / 2) / top); };
    Bitmap picture;
    picture.SetPixelLayout(alpha ? PixelLayout::Rgba64 : PixelLayout::Rgb48);
    picture.SetSize(width, height);
    std::vector<uint16_t> row(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const uint16_t* in = first + stride * y;
        for (int x = 0; x < width; ++x, in += channels) {
            uint16_t* out = &row[size_t(x) * 4];
            // Three-channel pixels count as opaque, which makes the blend with white below give
            // back the sample itself.
            const uint32_t a = channels == 4 ? widen(in[3]) : 65535;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = widen(in[c]);
                out[c] = alpha ? uint16_t(v) : uint16_t((uint64_t(v) * a + 65535ull * (65535 - a) + 32767) / 65535);
            }
            out[3] = uint16_t(a);
        }
        picture.WriteRowRgba64(y, 0, width, row.data());
    }
    return picture;
}

void RgbaRowOf(const Bitmap& picture, int y, uint8_t* out) {
    const int width = picture.Width();
    std::vector<uint8_t> bgra(size_t(width) * 4);
    picture.ReadRowBgra(y, bgra.data());
    for (int x = 0; x < width; ++x) {
        out[4 * x] = bgra[size_t(x) * 4 + 2];
        out[4 * x + 1] = bgra[size_t(x) * 4 + 1];
        out[4 * x + 2] = bgra[size_t(x) * 4];
        out[4 * x + 3] = bgra[size_t(x) * 4 + 3];
    }
}

// top selects the first row of the picture, while first and stride describe the output, whose rows
// start from 0. Each output row must have room for four bytes a pixel with alpha, three without.
void RgbRowsOf(const Bitmap& picture, int top, int rows, bool alpha, uint8_t* first, ptrdiff_t stride) {
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = first + stride * y;
        if (alpha) RgbaRowOf(picture, top + y, row);
        else RgbRowOf(picture, top + y, row);
    }
}

std::vector<uint8_t> ReadRemainingBytes(TStream& stream) {
    const int64_t n = stream.Remaining();
    if (n <= 0) return {};
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources();
    }
    stream.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

void CheckDecodeSize(int64_t width, int64_t height, int64_t limit) {
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height),
                              ErrorKind::BadSize, {std::to_string(width) + " x " + std::to_string(height)});
    // CheckPixelLimit is not handed the limit, so this object has to be alive while it runs; an
    // unnamed temporary would be gone before the call.
    const TPixelLimit inForce(limit);
    CheckPixelLimit(width, height);
}

}  // namespace vorlix
