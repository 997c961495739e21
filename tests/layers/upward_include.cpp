// Built against the platform's headers alone: the Bitmap lives a floor above, so this
// include must not be found. The test that builds this file passes only on that error.
#include "pixels/bitmap.h"

int UpwardIncludeProbe() { return vorlix::Bitmap().Width(); }
