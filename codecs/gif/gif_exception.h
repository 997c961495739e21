#pragma once
// The error class of the GIF codec.
#include "platform/exceptions.h"

namespace vorlix {

class GIFException : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

}  // namespace vorlix
