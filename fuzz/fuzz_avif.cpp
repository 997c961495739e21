// Feeds arbitrary bytes to the HEIF box reader the AVIF codec shares, its header probe and
// libavif's decoding with the metadata and turns around it, then encodes a small picture it
// gives.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz.h"
#include "codecs/avif/avif_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vorlix::FuzzDecodeThenEncodeSmall(vorlix::AvifCodec(), data, size);
}
