#pragma once
// Colour reduction of a picture with alpha. The result is an indexed picture whose entries
// carry alpha (Bitmap::PaletteAlpha), in one of two ways:
//  - Levels, for a file whose palette holds an alpha per entry (PNG with tRNS): colour and
//    alpha are reduced together, in the premultiplied space where the eye compares them
//    (a colour at alpha a counts a / 255 as much). Fully transparent pixels share one entry,
//    pixels of alpha 255 only ever get opaque entries and partly transparent pixels only
//    entries of alpha 1 to 254, so what is opaque or clear stays so exactly.
//  - Threshold, for a file with one transparent index (GIF): pixels of alpha below 128 get
//    the one transparent entry; the others are reduced from their colours, by the method's
//    palette less that entry.
#include <cstdint>
#include <vector>

#include "pixels/bitmap.h"
#include "reduce/dither.h"

namespace vorlix {

enum class ReductionMethod : uint8_t;

enum class AlphaReduction : uint8_t { Levels, Threshold };

// The alpha below which a pixel becomes the transparent entry of a Threshold reduction.
inline constexpr int kThresholdAlpha = 128;

// bitmap holds alpha (HoldsAlpha); it is converted to Bgra32 as a side effect. The result,
// for every method but the gray ones under Levels, is an Indexed8 picture with a 256-entry
// colour table (the entries used first, then black) and the alpha of each entry; the
// entries that are not opaque come first, the transparent one (where any pixel is
// transparent) at 0 under Levels. The entries take the method's palette as
// ReduceBitmapColors does: 2^bits of the picture's own for the octree methods (the
// transparent entry among them), the fixed palettes with the transparent entry after them
// (in place of their last entry when they fill all 256). Under Levels the fixed palettes
// behave as under Threshold, and the gray methods (ramp, four grays, black and white) give
// a GrayAlpha16 picture instead: the gray level the method gives the pixel's colour,
// beside its alpha as it was.
Bitmap ReduceAlphaColors(Bitmap& bitmap, ReductionMethod method, DitherMethod dither, int bits, const TPalette* palette,
                         AlphaReduction how);

// The palette of a Levels reduction to at most `entries` entries (1..256) of a Bgra32
// picture, and each pixel's index: what ReduceAlphaColors does for the octree methods.
struct TAlphaPalette {
    TPalette Colors;
    std::vector<uint8_t> Alpha;  // one per entry of Colors
};
TAlphaPalette QuantizeWithAlpha(const Bitmap& bgra, int entries, Bitmap& indexes);

}  // namespace vorlix
