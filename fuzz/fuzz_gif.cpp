// TGIFImage::LoadFromStream followed by SaveToStream on arbitrary bytes: any outcome but a
// codec error, a resource refusal or a clean result is a finding.
#include <cstddef>
#include <cstdint>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_image.h"
#include "pixels/bitmap.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    TGIFImage image;
    image.WarningHandler = [](const void*, int, const std::string&) {};
    TReadOnlyMemoryStream in(data, size);
    try {
        image.LoadFromStream(in);
    } catch (const GIFException&) {
    } catch (const EOutOfResources&) {
    }
    if (image.Empty()) return 0;
    // Frame 0 drawn without a painter thread: rendering meets the same damaged data.
    if (static_cast<int64_t>(image.Width()) * image.Height() <= 1 << 20) {
        image.PaintFlags &= static_cast<uint16_t>(~DrawAnimated);
        Bitmap canvas;
        try {
            canvas.SetSize(image.Width(), image.Height());
            canvas.DrawGraphic(0, 0, &image);
        } catch (const GIFException&) {
        }
    }
    TMemoryStream out;
    try {
        image.SaveToStream(out);
    } catch (const GIFException&) {
        return 0;
    }
    // What we wrote must read back.
    TGIFImage again;
    out.SetPosition(0);
    again.LoadFromStream(out);
    return 0;
}
