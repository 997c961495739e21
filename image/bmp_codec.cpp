#include "image/bitmap.h"
#include "platform/exceptions.h"

namespace vorlix {

// BMP reading and writing land with the BMP codec.
void Bitmap::LoadFromStream(TStream&) { throw EInvalidGraphic("Bitmap image is not valid"); }
void Bitmap::SaveToStream(TStream&) { throw EInvalidOperation("BMP writing is not available"); }

}  // namespace vorlix
