#pragma once
// Colours, palettes and rectangles shared by every picture type.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vorlix {

struct RGBColor {
    uint8_t r = 0, g = 0, b = 0;
    constexpr RGBColor() = default;
    constexpr RGBColor(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    constexpr bool operator==(const RGBColor&) const = default;
    constexpr uint32_t Packed() const { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }
};

constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{255, 255, 255};

// An ordered list of at most 256 entries.
using TPalette = std::vector<RGBColor>;

// Left and top inclusive, right and bottom exclusive.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int l, int t, int r, int b) : Left(l), Top(t), Right(r), Bottom(b) {}
    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool operator==(const TRect&) const = default;
};

// a * b / c rounded to the nearest integer, halves away from zero, without overflow;
// a zero divisor gives -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The 16 colours of the standard 4-bit table.
const TPalette& Vga16Palette();
// The 20 static system colours.
const TPalette& StaticColors20();
// The fixed 256-entry halftone palette: the 20 static colours at 0..9 and 246..255, a
// 6x6x6 colour cube and 20 extra grays between them.
const TPalette& HalftonePalette();
// entries grays from black to white, evenly spaced, each through the gamma table.
TPalette GrayRamp(int entries, const std::array<uint8_t, 256>& gamma);
// 256 grays: entry i is (i, i, i).
const TPalette& GrayRampPalette();

// Along one axis, the smallest and the largest distance from v to the cell lo..hi: the
// bounds that decide which palette entries can be nearest anywhere in a cell.
inline int AxisNear(int v, int lo, int hi) {
    if (v < lo) return lo - v;
    if (v > hi) return v - hi;
    return 0;
}
inline int AxisFar(int v, int lo, int hi) { return std::max(std::abs(v - lo), std::abs(v - hi)); }

// A colour sample v with its alpha a premultiplied into it (both out of top), straight again,
// rounded; no colour where nothing shows.
inline uint32_t StraightSample(uint32_t v, uint32_t a, uint32_t top) {
    return a ? std::min(top, (v * top + a / 2) / a) : 0;
}

// Exact nearest-entry search: squared RGB distance, the lowest index wins a tie. Builds,
// lazily, per cell of a 16x16x16 grid the few entries that can be nearest there, so a
// lookup never scans the whole palette. Not thread-safe; make one per thread.
class TNearestColorFinder {
public:
    explicit TNearestColorFinder(const TPalette& palette);
    int Nearest(uint8_t r, uint8_t g, uint8_t b);
    int Nearest(RGBColor c) { return Nearest(c.r, c.g, c.b); }
    const TPalette& Palette() const { return palette_; }

private:
    void BuildCell(int cell);
    TPalette palette_;
    std::vector<int32_t> cellStart_;  // -1 while not built
    std::vector<uint16_t> cellCount_;
    std::vector<uint8_t> candidates_;
    // Small direct-mapped cache of recent answers.
    std::vector<uint32_t> cacheKey_;
    std::vector<uint8_t> cacheValue_;
};

// Brute-force form of the same rule, for small palettes and tests.
int NearestPaletteIndex(const TPalette& palette, RGBColor c);

}  // namespace vorlix
