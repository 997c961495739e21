#pragma once
// Small pictures made in code for the colour reduction tests.
#include <cstdint>
#include <random>
#include <vector>

#include "pixels/bitmap.h"

namespace vorlix::testing_util {

// A Bgr24 picture of width x height whose pixels come from colors, row by row.
inline Bitmap MakeBgr24(int width, int height, const std::vector<RGBColor>& colors) {
    Bitmap b;
    b.SetPixelLayout(PixelLayout::Bgr24);
    b.SetSize(width, height);
    size_t i = 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b.Row(y);
        for (int x = 0; x < width; ++x, ++i) {
            const RGBColor& c = colors[i % colors.size()];
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
        }
    }
    return b;
}

inline std::vector<RGBColor> RandomColors(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<RGBColor> v(n);
    for (auto& c : v) c = RGBColor(uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
    return v;
}

inline uint8_t IndexAt(const Bitmap& b, int x, int y) { return b.Row(y)[x]; }

}  // namespace vorlix::testing_util
