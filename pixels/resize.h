#pragma once
// Resampling a picture to a new size: by nearest pixel, as the Bitmap stretches, or by a
// filter (box, triangle, Lanczos-3) applied separably in 8-bit sRGB, the way other
// converters do, so that a reduced photograph is smooth where nearest pixel leaves it jagged.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pixels/bitmap.h"

namespace vorlix {

enum class ResizeFilter : uint8_t { Nearest, Box, Triangle, Lanczos3 };

// source scaled to width x height (both at least 1; the pixel limit holds).
// Nearest: the Bitmap's own stretch onto BlankLike(source): the layout, palette and pixels
// every resize by nearest pixel has always given.
// Box, Triangle, Lanczos3: each target pixel is the weighted mean of the source pixels under
// the filter, its reach widened by the reduction factor when shrinking, its weights made to
// add up to one where the picture's edge cuts it off; results are clamped to the samples'
// range. Alpha is filtered premultiplied. The result keeps a direct layout of 8-bit samples
// (Bgr24, Bgrx32, DeviceFormat, Bgra32, GrayAlpha16) and the 16-bit ones (resampled in
// floating point, every bit kept); indexed, 16-bit-pixel and bit-field pictures become Bgr24
// (their colours are no longer those of a table).
Bitmap ResizePicture(Bitmap& source, int width, int height, ResizeFilter filter);

// The resampler on rows of 8-bit samples, whatever holds them.
enum class PlaneFormat : uint8_t {
    Bgr24,        // three samples a pixel
    Bgrx32,       // four, the fourth unused (written as 0)
    Bgra32,       // four, the fourth straight alpha
    GrayAlpha16,  // gray and straight alpha
};
struct TPlane {
    uint8_t* Pixels = nullptr;  // row 0
    ptrdiff_t Stride = 0;       // bytes from one row to the next (negative: bottom-up)
    int Width = 0, Height = 0;
};
// Scales source into target (same format, any sizes of at least 1) by a filter other than
// Nearest.
void ResamplePlane(const TPlane& source, const TPlane& target, PlaneFormat format, ResizeFilter filter);

// The same for a source that comes a row at a time, as a decoder gives it: each target row
// is made as soon as the source rows under it have come, so the source is never held whole,
// only the last few of its rows.
class TRowResampler {
public:
    TRowResampler(int srcWidth, int srcHeight, PlaneFormat format, int dstWidth, int dstHeight, ResizeFilter filter);
    ~TRowResampler();
    // The bytes of source rows such a resampler holds.
    static size_t RingBytes(int srcWidth, int srcHeight, PlaneFormat format, int dstHeight, ResizeFilter filter);
    // Where the next source row goes: srcWidth pixels of the format, written before Push.
    uint8_t* NextRow();
    void Push();
    // The picture (Bgr24, Bgrx32, Bgra32 or GrayAlpha16, as the format), once every source
    // row has come.
    Bitmap Take();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorlix
