#pragma once
// GIF behind the codec interface, through TGIFImage; and the GIF source as the routes that
// carry an animation over take it.
#include <memory>

#include "codecs/codec.h"
#include "codecs/gif/gif_image.h"

namespace vorlix {

const TCodec& GifCodec();

// A GIF source: the working picture of its first frame and, for an animation, a copy of
// the whole image to carry over.
struct TGifSource {
    Bitmap Working;
    std::unique_ptr<TGIFImage> Animation;  // set for two or more frames
    bool Warned = false;                   // loading reported lost or doubtful data
    int Frames = 0;
};

// What is taken of a GIF: the animation to carry over (Keep), the first frame drawn
// (Draw: always for a single frame), or both.
enum class TGifUse { Keep, Draw, KeepAndDraw };

// Raises for a file that holds no image. With keepAlpha the first frame's picture is Bgra32
// where any pixel of the screen is transparent (of the transparent index, or outside the
// frame), those pixels clear: over white it is the very picture it is without.
TGifSource LoadGifSource(TStream& stream, TGifUse use, bool keepAlpha = false);
// Whether any frame of image holds pixels.
bool HasImage(const TGIFImage& image);

}  // namespace vorlix
