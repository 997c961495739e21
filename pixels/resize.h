#pragma once
// Resampling a picture to a new size: by nearest pixel, as the Bitmap stretches, or by a
// filter (box, triangle, Lanczos-3) applied separably in 8-bit sRGB, the way other
// converters do, so that a reduced photograph is smooth where nearest pixel leaves it jagged.
#include <cstddef>
#include <cstdint>

#include "pixels/bitmap.h"

namespace vorlix {

enum class ResizeFilter : uint8_t { Nearest, Box, Triangle, Lanczos3 };

// A fresh picture of the given size in model's pixel layout, white; an indexed model's
// colour table comes along, since a standard one would posterise its pixels.
Bitmap BlankPictureLike(const Bitmap& model, int width, int height);

// source scaled to width x height (both at least 1; the pixel limit holds).
// Nearest: the Bitmap's own stretch onto BlankPictureLike(source): the layout, palette and
// pixels every resize by nearest pixel has always given.
// Box, Triangle, Lanczos3: each target pixel is the weighted mean of the source pixels under
// the filter, its reach widened by the reduction factor when shrinking, its weights made to
// add up to one where the picture's edge cuts it off; results are clamped to 0..255. The
// result keeps a Bgr24, Bgrx32 or DeviceFormat layout; any other becomes Bgr24 (its colours
// are no longer those of a table).
Bitmap ResizePicture(Bitmap& source, int width, int height, ResizeFilter filter);

// The resampler on rows of 8-bit samples, whatever holds them.
enum class PlaneFormat : uint8_t {
    Bgr24,   // three samples a pixel
    Bgrx32,  // four, the fourth unused (written as 0)
    Bgra32,  // four, the fourth straight alpha: filtered premultiplied, so that the colour
             // of a transparent pixel never bleeds into its neighbours
};
struct TPlane {
    uint8_t* Pixels = nullptr;  // row 0
    ptrdiff_t Stride = 0;       // bytes from one row to the next (negative: bottom-up)
    int Width = 0, Height = 0;
};
// Scales source into target (same format, any sizes of at least 1) by a filter other than
// Nearest.
void ResamplePlane(const TPlane& source, const TPlane& target, PlaneFormat format, ResizeFilter filter);

}  // namespace vorlix
