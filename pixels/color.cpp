/*
 * Supplies fixed palettes and finds the palette entry closest to a colour. The palettes are
 * function-local statics, built on first call and returned by reference, and the larger ones are
 * assembled from the smaller helpers. Nearest colour search comes in two forms: a plain scan, and
 * a finder that sorts the palette into cells of colour space as they are first needed and
 * remembers recent answers. Both compare squared RGB distance and give ties to the lowest index,
 * so they agree for palettes of up to 256 entries.
 */
#include "pixels/color.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vorlix {

// Computes a * b / c through a 64-bit product, so the multiplication cannot overflow. A zero
// divisor or a quotient outside 32 bits gives -1, which is also a possible ordinary result.
// MulDiv(7, 1, 2) truncates to 3 with remainder 1, and 2 * 1 >= 2 moves it to 4; -7 gives -4.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = int64_t(a) * b;
    int64_t q = p / c, r = p % c;
    // Round halves away from zero.
    if (2 * std::llabs(r) >= std::llabs(int64_t(c))) q += ((p < 0) != (c < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int32_t>(q);
}

const TPalette& Vga16Palette() {
    static const TPalette p = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                               {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                               {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    return p;
}

const TPalette& StaticColors20() {
    static const TPalette p = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                               {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                               {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                               {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    return p;
}

// Index order is fixed: ten static colours at 0-9, the 6x6x6 cube at 10-225, twenty grays at
// 226-245 and the other ten static colours at 246-255. A cube colour therefore sits at 10 + 36r +
// 6g + b.
const TPalette& HalftonePalette() {
    static const TPalette p = [] {
        TPalette h;
        const TPalette& s = StaticColors20();
        h.insert(h.end(), s.begin(), s.begin() + 10);
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) h.push_back(RGBColor(uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b)));
        // Grays that the cube lacks, evenly between its levels.
        for (int i = 1; i <= 20; ++i) {
            int v = i * 255 / 21;
            if (v % 51 == 0) ++v;
            h.push_back(RGBColor(uint8_t(v), uint8_t(v), uint8_t(v)));
        }
        h.insert(h.end(), s.begin() + 10, s.end());
        return h;
    }();
    return p;
}

TPalette GrayRamp(int entries, const std::array<uint8_t, 256>& gamma) {
    TPalette ramp(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        // Spreads the entries over the whole gamma table, ends included: four entries sample
        // positions 0, 85, 170 and 255.
        const uint8_t g = gamma[size_t(MulDiv(i, 255, entries - 1))];
        ramp[size_t(i)] = RGBColor(g, g, g);
    }
    return ramp;
}

const TPalette& GrayRampPalette() {
    static const TPalette p = [] {
        std::array<uint8_t, 256> identity;
        for (int i = 0; i < 256; ++i) identity[size_t(i)] = uint8_t(i);
        return GrayRamp(256, identity);
    }();
    return p;
}

int NearestPaletteIndex(const TPalette& palette, RGBColor c) {
    int best = 0;
    int bestD = INT_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int dr = int(palette[i].r) - c.r, dg = int(palette[i].g) - c.g, db = int(palette[i].b) - c.b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

namespace {
constexpr int kCellBits = 4;  // 16 levels per channel in a cell
constexpr int kCellsPerAxis = 256 >> kCellBits;
constexpr int kCacheSize = 1 << 14;
}  // namespace

// Keeps at most 256 entries because candidates are stored as single bytes. A start of -1 marks a
// cell not yet built, and the initial cache key cannot match a real one, which has only 24 bits.
TNearestColorFinder::TNearestColorFinder(const TPalette& palette)
    : palette_(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), 256)),
      cellStart_(kCellsPerAxis * kCellsPerAxis * kCellsPerAxis, -1),
      cellCount_(cellStart_.size(), 0),
      cacheKey_(kCacheSize, 0xFFFFFFFFu),
      cacheValue_(kCacheSize, 0) {}

void TNearestColorFinder::BuildCell(int cell) {
    int cr = cell / (kCellsPerAxis * kCellsPerAxis), cg = (cell / kCellsPerAxis) % kCellsPerAxis,
        cb = cell % kCellsPerAxis;
    int r0 = cr << kCellBits, g0 = cg << kCellBits, b0 = cb << kCellBits;
    int r1 = r0 + (1 << kCellBits) - 1, g1 = g0 + (1 << kCellBits) - 1, b1 = b0 + (1 << kCellBits) - 1;
    // An entry can be nearest somewhere in the cell only if its smallest distance to the
    // cell does not exceed the largest distance of the best entry.
    int bound = INT_MAX;
    std::vector<int> minD(palette_.size());
    for (size_t i = 0; i < palette_.size(); ++i) {
        const RGBColor& p = palette_[i];
        int a = AxisNear(p.r, r0, r1), b = AxisNear(p.g, g0, g1), c = AxisNear(p.b, b0, b1);
        minD[i] = a * a + b * b + c * c;
        int x = AxisFar(p.r, r0, r1), y = AxisFar(p.g, g0, g1), z = AxisFar(p.b, b0, b1);
        bound = std::min(bound, x * x + y * y + z * z);
    }
    // Stored as an offset, since later cells append to the same vector and may move its memory.
    cellStart_[cell] = static_cast<int32_t>(candidates_.size());
    uint16_t n = 0;
    for (size_t i = 0; i < palette_.size(); ++i)
        if (minD[i] <= bound) {
            // Ascending order here is what preserves the lowest-index tie rule in Nearest.
            candidates_.push_back(static_cast<uint8_t>(i));
            ++n;
        }
    cellCount_[cell] = n;
}

int TNearestColorFinder::Nearest(uint8_t r, uint8_t g, uint8_t b) {
    if (palette_.empty()) return 0;
    uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    // Multiplicative hash whose top 14 bits pick the slot; the shift must match kCacheSize.
    // Colliding colours simply overwrite each other.
    uint32_t slot = (key * 2654435761u) >> (32 - 14);
    if (cacheKey_[slot] == key) return cacheValue_[slot];
    // Must mirror the split in BuildCell: (200, 100, 50) gives levels 12, 6, 3 and cell (12 * 16 +
    // 6) * 16 + 3 = 3171.
    int cell = ((r >> kCellBits) * kCellsPerAxis + (g >> kCellBits)) * kCellsPerAxis + (b >> kCellBits);
    if (cellStart_[cell] < 0) BuildCell(cell);
    // Taken only after BuildCell, which can reallocate candidates_.
    const uint8_t* cand = candidates_.data() + cellStart_[cell];
    int best = cand[0], bestD = INT_MAX;
    for (int i = 0; i < cellCount_[cell]; ++i) {
        const RGBColor& p = palette_[cand[i]];
        int dr = int(p.r) - r, dg = int(p.g) - g, db = int(p.b) - b;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = cand[i];
        }
    }
    cacheKey_[slot] = key;
    cacheValue_[slot] = static_cast<uint8_t>(best);
    return best;
}

}  // namespace vorlix
