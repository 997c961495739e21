#pragma once
// What the fuzz targets of the codecs built on picture libraries do with their bytes, each
// target naming its codec. A file may be refused with an error of Vorlix's; a crash, a hang,
// an overrun or a picture that contradicts its own header traps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/codec.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"

namespace vorlix {

// The header probe (a header that reads gives a size), then the decoder with the metadata,
// alpha and depth read or not as the input's length says; a small picture it gives is
// encoded again at a quality the length gives too.
inline int FuzzDecodeThenEncodeSmall(const TCodec& codec, const uint8_t* data, size_t size) {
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

// The header probe and the decoder under a lowered pixel limit, alpha kept as the last byte
// says: what decodes was probed, to the same size, and is written again with encode and
// read back the same size.
inline int FuzzDecodeAndRoundTrip(const TCodec& codec, const uint8_t* data, size_t size, const TEncodeOptions& encode) {
    TReadOnlyMemoryStream stream(data, size);
    TPictureShape shape;
    const bool probed = codec.Probe(stream, shape);
    stream.SetPosition(0);
    TDecodeOptions options;
    options.MaxPixels = std::min<int64_t>(MaxPixels(), 1 << 20);
    options.KeepAlpha = size > 0 && (data[size - 1] & 1);
    try {
        TDecodedPicture picture = codec.Decode(stream, options);
        if (!probed || shape.Width != picture.Picture.Width() || shape.Height != picture.Picture.Height())
            __builtin_trap();
        const int w = picture.Picture.Width(), h = picture.Picture.Height();
        TWarnings warnings;
        std::unique_ptr<TGraphic> again = codec.Encode(std::move(picture.Picture), picture.Meta, encode, warnings);
        TMemoryStream bytes;
        again->SaveToStream(bytes);
        bytes.SetPosition(0);
        const TDecodedPicture back = codec.Decode(bytes, {});
        if (back.Picture.Width() != w || back.Picture.Height() != h) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}

}  // namespace vorlix
