#pragma once
// Pictures handed to and taken from the picture libraries (libheif, libavif, libjxl and
// the like), which speak in rows of interleaved 8-bit samples, red first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/bitmap.h"
#include "platform/stream.h"

namespace vorlix {

// A Bgr24 picture from rows of R, G, B (channels 3) or R, G, B, A samples (channels 4, the
// colours drawn over white as their alpha says), stride bytes apart.
Bitmap BitmapFromRgbRows(const uint8_t* first, ptrdiff_t stride, int width, int height, int channels);

// Row y of picture as R, G, B samples: out holds Width() * 3 bytes.
void RgbRowOf(const Bitmap& picture, int y, uint8_t* out);

// Every byte from the stream's position to its end, in one block of exactly that size.
std::vector<uint8_t> ReadRemainingBytes(TStream& stream);

// Raises EOutOfResources, as the pixel limit does, for a picture of more pixels than limit
// (0: the limit in force) or of no pixels at all.
void CheckDecodeSize(int64_t width, int64_t height, int64_t limit);

}  // namespace vorlix
