#pragma once
// The error class of the GIF codec and of colour reduction; it lives here so that the
// colour reduction can raise it without depending on the GIF codec.
#include "platform/exceptions.h"

namespace vorlix {

class GIFException : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

}  // namespace vorlix
