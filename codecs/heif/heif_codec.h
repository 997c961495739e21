#pragma once
// HEIC and HEIF behind the codec interface, through libheif and its HEVC coders.
#include "codecs/codec.h"
#include "platform/exceptions.h"

namespace vorlix {

// What libheif says of a file it cannot read or a picture it cannot write, in its words.
class EHeifError : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

const TCodec& HeifCodec();

}  // namespace vorlix
