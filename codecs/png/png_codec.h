#pragma once
// PNG behind the codec interface, through TPNGObject.
#include "codecs/codec.h"

namespace vorlix {

const TCodec& PngCodec();

}  // namespace vorlix
