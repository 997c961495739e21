#pragma once
// JPEG XL behind the codec interface, through libjxl: pictures from pixels, and JPEG files
// recompressed without loss.
#include "codecs/codec.h"
#include "platform/exceptions.h"

namespace vorlix {

// A file libjxl cannot read, or a picture it cannot write.
class EJxlError : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

const TCodec& JxlCodec();

// The distance (libjxl's measure of loss: 0 none, 1 visually none, up to 25) for a quality
// of 0 .. 100, on the scale of libjxl's own cjxl.
float JxlDistanceFor(int quality);

}  // namespace vorlix
