// Feeds arbitrary bytes to the HEIF box reader, the header probe and libheif's decoding with
// the metadata read around it, then encodes a small picture it gives.
#include <cstddef>
#include <cstdint>

#include "codecs/heif/heif_codec.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    const TCodec& codec = HeifCodec();
    TReadOnlyMemoryStream head(data, size);
    TPictureShape shape;
    const bool probed = codec.Probe(head, shape);
    if (probed && (shape.Width <= 0 || shape.Height <= 0)) __builtin_trap();
    try {
        TReadOnlyMemoryStream in(data, size);
        TDecodeOptions options;
        options.Metadata = size % 2 == 0;
        options.KeepAlpha = size % 3 == 0;
        options.KeepDepth = size % 5 == 0;
        TDecodedPicture decoded = codec.Decode(in, options);
        if (decoded.Picture.Empty()) __builtin_trap();
        if (int64_t(decoded.Picture.Width()) * decoded.Picture.Height() <= 64 * 64) {
            TWarnings warnings;
            TEncodeOptions encode;
            encode.Quality = int(size % 101);
            codec.Encode(std::move(decoded.Picture), decoded.Meta, encode, warnings);
        }
    } catch (const Exception&) {
    }
    return 0;
}
