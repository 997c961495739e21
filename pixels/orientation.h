#pragma once
// The eight EXIF orientations: how the stored pixels are turned and mirrored to show the
// picture upright.
#include "pixels/bitmap.h"

namespace vorlix {

// Turns bitmap upright for an EXIF Orientation value (1..8; any other value leaves it
// as it is). For 5 to 8 the width and height change places. The layout, palette and
// transparency stay; a layout of less than a byte per pixel becomes Bgr24.
void ApplyOrientation(Bitmap& bitmap, int orientation);

// Whether an orientation exchanges width and height.
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace vorlix
