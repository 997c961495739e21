// The routes' content-sniffing entry point on arbitrary bytes: the decoder is the one the
// signature names, else the one of the name (taken from the input's length), and the
// picture is drawn onto a working Bitmap as a route would; and the signatures of the kinds
// that are not read, asked of the same bytes.
#include <cstddef>
#include <cstdint>

#include "codecs/foreign_kinds.h"
#include "convert/routes.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    constexpr PictureKind kNames[] = {PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif, PictureKind::Bmp};
    if (const TForeignKind* foreign = ForeignKindOf(data, size); foreign && !*foreign->Name) __builtin_trap();
    TReadOnlyMemoryStream stream(data, size);
    try {
        bool endedEarly = false;
        Bitmap working = DecodeWorking(stream, kNames[size % 4], endedEarly);
        if (working.Empty()) __builtin_trap();  // the routes never hand on a picture without pixels
    } catch (const Exception&) {
    }
    return 0;
}
