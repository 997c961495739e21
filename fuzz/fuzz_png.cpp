// LoadFromStream on arbitrary bytes, then drawing whatever was loaded onto a Bitmap; then
// loading again with the samples kept whole and taking the working picture that keeps
// transparency and depth. A failed load keeps the chunks read so far, so the drawing runs
// on those too.
#include <cstddef>
#include <cstdint>

#include "codecs/png/png_image.h"
#include "pixels/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorlix::TPNGObject png;
    vorlix::TReadOnlyMemoryStream stream(data, size);
    try {
        png.LoadFromStream(stream);
    } catch (const vorlix::Exception&) {
    }
    try {
        if (png.Width() > 0 && png.Height() > 0) {
            vorlix::Bitmap canvas;
            canvas.SetSize(png.Width(), png.Height());
            canvas.DrawGraphic(0, 0, &png);
            // A scaled draw exercises the nearest-pixel mapping as well.
            canvas.StretchDrawGraphic(vorlix::TRect(3, 2, 1, png.Height() / 2 + 1), &png);
        }
    } catch (const vorlix::Exception&) {
    }
    vorlix::TPNGObject deep;
    deep.KeepDeepSamples = true;
    vorlix::TReadOnlyMemoryStream again(data, size);
    try {
        deep.LoadFromStream(again);
    } catch (const vorlix::Exception&) {
    }
    try {
        vorlix::Bitmap kept;
        deep.CopyToWorking(kept, true, true);
    } catch (const vorlix::Exception&) {
    }
    return 0;
}
