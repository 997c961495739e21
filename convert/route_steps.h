#pragma once
// The settings steps the codec routes share: how a working Bitmap is prepared for a PNG
// file and how a GIF target is told to reduce the colours of what it takes in.
#include <cstdint>

#include "convert/conversion_run.h"
#include "reduce/reduce_colors.h"

namespace vorlix {

class Bitmap;

// The items of the PNG colour list, as the window and vorlix-cli show them: item i is
// what PngDepthFor(i) does.
inline constexpr const char* kPngDepthItems[] = {"真彩色",   "彩色256色", "彩色128色", "彩色64色",
                                                 "彩色32色", "彩色16色",  "彩色8色",   "彩色4色",
                                                 "彩色2色",  "黑白256色", "黑白4色",   "黑白2色"};

// What one item of the PNG colour list does to the working Bitmap.
struct PngDepthAction {
    enum Kind : uint8_t { Keep, TrueColor, Reduce } kind = Keep;
    ReductionMethod method = ReductionMethod::ReduceNone;
    int bits = 8;
};
PngDepthAction PngDepthFor(int32_t pngDepthIndex);

// Applies PngDepthIndex to the working Bitmap: true colour turns it into Bgr24 in place;
// the colour and gray items replace it by its colour-reduced copy (the old pixels are freed
// at once); any other index leaves it as it is.
void ApplyPngDepth(Bitmap& working, const ConversionSettings& settings);

// The items of the GIF colour list, as the window and vorlix-cli show them: item i is
// what GifColorsFor(i) sets.
inline constexpr const char* kGifColorItems[] = {"彩色256色", "彩色216色", "彩色128色", "彩色64色", "彩色32色",
                                                 "彩色20色",  "彩色16色",  "彩色8色",   "彩色4色",  "彩色2色",
                                                 "黑白256色", "黑白4色",   "黑白2色"};

// What one item of the GIF colour list sets; a depth of 0 leaves ReductionDepth as it is.
struct GifColorChoice {
    bool set = false;
    ReductionMethod reduction = ReductionMethod::ReduceNone;
    int depth = 0;
};
GifColorChoice GifColorsFor(int32_t gifColorIndex);

}  // namespace vorlix
