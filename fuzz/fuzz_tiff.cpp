// The TIFF reader's glue on arbitrary bytes: libtiff reading through the stream, the
// directory probe, the readers of stored rows and tiles, palettes, CMYK and the metadata
// tags. A file may be refused, never crash, hang or overrun; a picture that reads is written
// again and read back the same size.
#include <cstddef>
#include <cstdint>

#include "codec_fuzz.h"
#include "codecs/tiff/tiff_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vorlix::FuzzDecodeAndRoundTrip(vorlix::TiffCodec(), data, size, {});
}
