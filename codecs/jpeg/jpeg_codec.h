#pragma once
// JPEG behind the codec interface, through TJPEGImage and libjpeg.
#include "codecs/codec.h"

namespace vorlix {

const TCodec& JpegCodec();

}  // namespace vorlix
