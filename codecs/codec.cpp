#include "codecs/codec.h"

#include "platform/exceptions.h"

namespace vorlix {

void RequirePicture(const Bitmap& picture) {
    if (picture.Empty()) throw EInvalidGraphic("The picture has no pixels; nothing is written", ErrorKind::NoPixels);
}

Bitmap DrawnOnWhite(TGraphic& graphic) {
    // A source without a picture (a GIF with no image in it) would come out as a blank
    // white page that was never in the file.
    if (graphic.Empty()) throw EInvalidGraphic("The file holds no picture", ErrorKind::NoPicture);
    const int width = graphic.Width(), height = graphic.Height();
    CheckPixelLimit(width, height);
    Bitmap working;
    working.SetSize(width, height);
    RequirePicture(working);
    working.DrawGraphic(0, 0, &graphic);
    return working;
}

}  // namespace vorlix
