#include "codecs/library_rows.h"

#include <string>

#include "platform/exceptions.h"
#include "platform/limits.h"

namespace vorlix {

Bitmap BitmapFromRgbRows(const uint8_t* first, ptrdiff_t stride, int width, int height, int channels) {
    Bitmap picture;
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
            const int a = in[3], white = 255 * (255 - a) + 127;
            out[0] = uint8_t((in[2] * a + white) / 255);
            out[1] = uint8_t((in[1] * a + white) / 255);
            out[2] = uint8_t((in[0] * a + white) / 255);
        }
    }
    return picture;
}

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
    const TPixelLimit inForce(limit);
    CheckPixelLimit(width, height);
}

}  // namespace vorlix
