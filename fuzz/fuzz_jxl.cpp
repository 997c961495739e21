// Feeds arbitrary bytes to the JPEG XL header probe and libjxl's decoding with the metadata
// boxes read around it, then encodes a small picture it gives.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz.h"
#include "codecs/jxl/jxl_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vorlix::FuzzDecodeThenEncodeSmall(vorlix::JxlCodec(), data, size);
}
