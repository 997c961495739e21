// The WebP reader's glue on arbitrary bytes: the header probe, the chunk walk that counts
// frames, the metadata chunks and the decoders behind them. A file may be refused, never
// crash, hang or overrun; a picture that reads is written again without loss and read back
// the same size.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz.h"
#include "codecs/webp/webp_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorlix::TEncodeOptions lossless;
    lossless.Lossless = true;
    return vorlix::FuzzDecodeAndRoundTrip(vorlix::WebPCodec(), data, size, lossless);
}
