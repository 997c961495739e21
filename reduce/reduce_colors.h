#pragma once
// Colour reduction: any Bitmap becomes an 8-bit indexed Bitmap whose colours come from
// one palette (fixed, computed by the octree quantizer, or the caller's), each pixel
// mapped by a colour lookup driven by a dither engine.
#include <cstdint>

#include "pixels/bitmap.h"
#include "pixels/color.h"
#include "reduce/alpha_reduce.h"
#include "reduce/color_lookup.h"
#include "reduce/dither.h"
#include "reduce/fixed_palettes.h"

namespace vorlix {

class TDIBReader;

// A new Bitmap: for ReduceNone a Bgr24 copy of bitmap; otherwise an Indexed8 picture of
// bitmap's size with a 256-entry colour table (the method's palette in order, then black).
// Every method but ReduceNone first converts bitmap itself to Bgr24. bits (0..8, more
// counts as 8) sizes ReduceByOctree's palette; palette is used by ReduceToGivenPalette
// only. A method or dither out of range, or ReduceToGivenPalette without entries, gives an
// empty Bitmap. A picture without pixels raises "Invalid image dimensions" (EColorReduction).
// A picture that holds alpha (every method but ReduceNone) is reduced as `alpha` says, by
// ReduceAlphaColors (reduce/alpha_reduce.h), and converted to Bgra32 instead.
Bitmap ReduceBitmapColors(Bitmap& bitmap, ReductionMethod method, DitherMethod dither, int bits,
                          const TPalette* palette = nullptr, AlphaReduction alpha = AlphaReduction::Levels);

// A palette of `colors` entries (1..256), the quantizer's colours from entry 0 and black
// after them; with keepSystemColors 256 entries: the static colours 0..9 at 0..9 and
// 10..19 at 246..255, 236 quantized colours at 10..245. source must give Bgr24 rows.
TPalette MakeOctreePalette(TDIBReader& source, int colors, int depth, bool keepSystemColors);
// The same over a Bitmap, which is converted to Bgr24.
TPalette MakeBitmapOctreePalette(Bitmap& bitmap, int colors, int depth, bool keepSystemColors);

}  // namespace vorlix
