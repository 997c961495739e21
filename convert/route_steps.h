#pragma once
// The settings steps the codec routes share: how a working Bitmap is prepared for a PNG
// file and how a GIF target is told to reduce the colours of what it takes in.
#include <cstdint>

#include "convert/settings.h"
#include "reduce/reduce_colors.h"

namespace vorlix {

class Bitmap;

// What a PNG colour choice does to the working Bitmap.
struct PngDepthAction {
    enum Kind : uint8_t { Keep, TrueColor, Reduce } kind = Keep;
    ReductionMethod method = ReductionMethod::ReduceNone;
    int bits = 8;
};
PngDepthAction PngDepthFor(TPngColors colors);

// Applies the PNG colour choice to the working Bitmap: true colour turns it into Bgr24 in
// place; the colour and gray choices replace it by its colour-reduced copy (the old pixels
// are freed at once).
void ApplyPngDepth(Bitmap& working, const ConversionSettings& settings);

// How a GIF colour choice has the colours reduced; a depth of 0 leaves the image's own.
struct GifColorChoice {
    bool set = false;
    ReductionMethod reduction = ReductionMethod::ReduceNone;
    int depth = 0;
};
GifColorChoice GifColorsFor(TGifColors colors);

}  // namespace vorlix
