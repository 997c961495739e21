#pragma once
// BMP behind the codec interface: the files Bitmap reads and writes itself.
#include "codecs/codec.h"

namespace vorlix {

const TCodec& BmpCodec();

}  // namespace vorlix
