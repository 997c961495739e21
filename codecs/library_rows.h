#pragma once
// What the codecs built on picture libraries (libheif, libavif, libjxl, libwebp, libtiff)
// share: the libraries' objects freed on every way out, and pictures handed to and taken
// from them in rows of interleaved samples, red first.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/bitmap.h"
#include "platform/stream.h"

namespace vorlix {

// A library's object, freed by the library's own function however the scope is left:
// TLibraryPtr<avifDecoder, avifDecoderDestroy>.
template <auto Free>
struct TFreedBy {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};
template <class T, auto Free>
using TLibraryPtr = std::unique_ptr<T, TFreedBy<Free>>;

// A picture from rows of R, G, B (channels 3) or R, G, B, A samples (channels 4), stride
// bytes apart: Bgr24, or for four channels Bgra32 where keepAlpha asks, else Bgr24 with the
// colours drawn over white as their alpha says.
Bitmap BitmapFromRgbRows(const uint8_t* first, ptrdiff_t stride, int width, int height, int channels,
                         bool keepAlpha = false);

// Row y of picture as R, G, B samples: out holds Width() * 3 bytes.
void RgbRowOf(const Bitmap& picture, int y, uint8_t* out);

// A 16-bit picture from rows of R, G, B or R, G, B, A samples of bits bits each (in 16-bit
// words, stride words apart), widened to 16 bits: Rgb48, or Rgba64 where keepAlpha asks
// (else the colours over white).
Bitmap BitmapFromRgb16Rows(const uint16_t* first, ptrdiff_t stride, int width, int height, int channels, int bits,
                           bool keepAlpha);

// Row y of picture as R, G, B, A samples (alpha 255 where the picture has none): out holds
// Width() * 4 bytes.
void RgbaRowOf(const Bitmap& picture, int y, uint8_t* out);

// Rows top .. top + rows - 1 of picture as R, G, B samples, or as R, G, B, A where alpha
// asks, into rows stride bytes apart from first.
void RgbRowsOf(const Bitmap& picture, int top, int rows, bool alpha, uint8_t* first, ptrdiff_t stride);

// Every byte from the stream's position to its end, in one block of exactly that size.
std::vector<uint8_t> ReadRemainingBytes(TStream& stream);

// Raises EOutOfResources, as the pixel limit does, for a picture of more pixels than limit
// (0: the limit in force) or of no pixels at all.
void CheckDecodeSize(int64_t width, int64_t height, int64_t limit);

}  // namespace vorlix
