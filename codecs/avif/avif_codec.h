#pragma once
// AVIF behind the codec interface, through libavif (dav1d decodes, aom encodes).
#include "codecs/codec.h"
#include "platform/exceptions.h"

namespace vorlix {

// What libavif says of a file it cannot read or a picture it cannot write, in its words.
class EAvifError : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

const TCodec& AvifCodec();

// The quantizer (0 best .. 63 worst) libavif is given for a quality of 0 .. 100: the scale
// libheif gives the same AV1 coder, so that a quality means what it means elsewhere.
int AvifQuantizerFor(int quality);

}  // namespace vorlix
