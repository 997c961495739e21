#pragma once
// The error class of colour reduction. The GIF codec, which reduces every picture it takes
// in, raises the same messages as its own GIFException.
#include "platform/exceptions.h"

namespace vorlix {

class EColorReduction : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

}  // namespace vorlix
