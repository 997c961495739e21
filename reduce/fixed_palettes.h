#pragma once
// The methods of colour reduction, and the fixed palettes that some of them map to: what
// the reduction of opaque pictures and the one of pictures with alpha both choose from.
#include <cstdint>

#include "pixels/color.h"

namespace vorlix {

enum class ReductionMethod : uint8_t {
    ReduceNone = 0,           // a 24-bit copy
    ReduceToSystem20 = 1,     // the 20 static colours
    ReduceToHalftone256 = 2,  // the halftone palette
    ReduceToSystemGray4 = 3,  // black, two grays, white
    ReduceToBlackWhite = 4,
    ReduceToGrayRamp = 5,      // 256 grays whatever the bit count
    ReduceToWebSafe216 = 6,    // the 6x6x6 cube
    ReduceByOctree = 7,        // 2^bits colours of the picture
    ReduceByOctreeSystem = 8,  // 236 colours of the picture between the 20 static ones
    ReduceToGivenPalette = 9,  // a copy of the caller's palette
};

// Entry 36r + 6g + b is (51r, 51g, 51b): black first, white last, blue fastest.
TPalette MakeCubePalette();
// Entry i is (i, i, i).
TPalette MakeGrayRampPalette();
// Black, (128,128,128), (192,192,192), white.
TPalette MakeSystemGray4Palette();
// Black, white.
TPalette MakeBlackWhitePalette();
// The fixed 256-entry halftone palette (the one an Indexed8 format change installs).
TPalette MakeHalftonePalette();
// StaticColors20() (pixels/color.h) is the 20-entry table of the static colours.

}  // namespace vorlix
