// Feeds arbitrary bytes to the HEIF box reader, the header probe and libheif's decoding with
// the metadata read around it, then encodes a small picture it gives.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz.h"
#include "codecs/heif/heif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vorlix::FuzzDecodeThenEncodeSmall(vorlix::HeifCodec(), data, size);
}
