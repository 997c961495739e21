/*
 * Returns each fixed palette by value, so callers own their copy; pixel indexes depend on the
 * entry order.
 */
#include "reduce/fixed_palettes.h"

namespace vorlix {

TPalette MakeCubePalette() {
    TPalette p;
    p.reserve(216);
    // Five steps of 51 reach 255 exactly; r=1, g=2, b=3 lands at entry 36+12+3 = 51 as (51, 102,
    // 153).
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) p.emplace_back(uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b));
    return p;
}

TPalette MakeGrayRampPalette() { return GrayRampPalette(); }

TPalette MakeSystemGray4Palette() { return {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}; }

TPalette MakeBlackWhitePalette() { return {kBlack, kWhite}; }

TPalette MakeHalftonePalette() { return HalftonePalette(); }

}  // namespace vorlix
