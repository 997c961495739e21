// The TIFF reader's glue on arbitrary bytes: libtiff reading through the stream, the
// directory probe, the readers of stored rows and tiles, palettes, CMYK and the metadata
// tags. A file may be refused, never crash, hang or overrun; a picture that reads is written
// again and read back the same size.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codecs/tiff/tiff_codec.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    const TCodec& codec = TiffCodec();
    TReadOnlyMemoryStream stream(data, size);
    TPictureShape shape;
    const bool probed = codec.Probe(stream, shape);
    stream.SetPosition(0);
    TDecodeOptions options;
    options.MaxPixels = std::min<int64_t>(MaxPixels(), 1 << 20);
    options.KeepAlpha = size > 0 && (data[size - 1] & 1);
    try {
        TDecodedPicture picture = codec.Decode(stream, options);
        // What decodes was probed, to the same size.
        if (!probed || shape.Width != picture.Picture.Width() || shape.Height != picture.Picture.Height())
            __builtin_trap();
        const int w = picture.Picture.Width(), h = picture.Picture.Height();
        TWarnings warnings;
        std::unique_ptr<TGraphic> again = codec.Encode(std::move(picture.Picture), picture.Meta, {}, warnings);
        TMemoryStream bytes;
        again->SaveToStream(bytes);
        bytes.SetPosition(0);
        const TDecodedPicture back = codec.Decode(bytes, {});
        if (back.Picture.Width() != w || back.Picture.Height() != h) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
