#pragma once
// Colour lookups: map a wanted colour to a palette index and hand back the colour that
// index stands for. The three arithmetic lookups are exact for the regular palettes they
// belong to; TSlowColorLookup serves any palette.
//
// Every lookup answers through the virtual MapColor, and each concrete class also has an
// inline, non-virtual Map with the same answer that the row loops of the dither engines
// call directly (the classes are final, so an engine picks the right one once per row).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/color.h"

namespace vorlix {

enum class LookupKind : uint8_t { Custom, Slow, Netscape, GrayScale, Monochrome };

class TColorLookup {
public:
    explicit TColorLookup(const TPalette& palette) { (void)palette; }
    virtual ~TColorLookup() = default;
    TColorLookup(const TColorLookup&) = delete;
    TColorLookup& operator=(const TColorLookup&) = delete;

    // The index of the colour chosen for (r, g, b); chosen receives that entry's colour.
    virtual uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) = 0;
    // The number of colours this lookup can produce.
    int ColorCount() const { return colorCount_; }
    LookupKind Kind() const { return kind_; }

    // The generic form of the inline Map of the concrete classes.
    uint8_t Map(int r, int g, int b, RGBColor& chosen) {
        return MapColor(uint8_t(r), uint8_t(g), uint8_t(b), chosen);
    }

protected:
    int colorCount_ = 0;
    LookupKind kind_ = LookupKind::Custom;
};

// The exact nearest entry of any palette: squared RGB distance, the lowest index wins a
// tie, the same answer as a search over every entry. Colour space is cut into 32x32x32
// cells; a cell learns, the first time a colour falls in it, the few entries that can be
// nearest anywhere inside it, so a lookup compares against those alone. The cell table
// has a fixed size whatever the picture.
class TSlowColorLookup final : public TColorLookup {
public:
    explicit TSlowColorLookup(const TPalette& palette);
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override {
        return Map(r, g, b, chosen);
    }
    inline uint8_t Map(int r, int g, int b, RGBColor& chosen);
    const TPalette& Entries() const { return entries_; }

private:
    static constexpr int kCellShift = 3;
    static constexpr int kCellsPerAxis = 256 >> kCellShift;
    static constexpr int kCellCount = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
    static constexpr uint32_t kUnbuilt = 0xFFFFFFFFu;
    // Cells learn their candidates from the enclosing box of a coarser 8x8x8 grid, whose
    // lists come from the whole palette; a cell's build reads a few dozen entries, not 256.
    static constexpr int kCoarseShift = 5;
    static constexpr int kCoarseCount = 1 << (3 * (8 - kCoarseShift));
    static int CellOf(int r, int g, int b) {
        return ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
    }
    void BuildCell(int cell);
    void Survivors(int r0, int g0, int b0, int span, const uint8_t* from, size_t count,
                   std::vector<int32_t>& out) const;
    const std::vector<uint8_t>& CoarseList(int coarse);
    void PadList(size_t start);

    TPalette entries_;                   // at most 256: the outputs
    std::vector<uint8_t> distinct_;      // first index of every distinct colour, ascending
    int16_t er_[256] = {}, eg_[256] = {}, eb_[256] = {};
    std::vector<uint32_t> cellSlot_;   // per cell: start << 9 | count, or kUnbuilt
    // Per cell, ascending: the entry's smallest squared distance to the cell << 8 | index,
    // padded to a multiple of four.
    std::vector<int32_t> candidates_;
    uint32_t fullCount_ = 0;
    std::vector<std::vector<uint8_t>> coarse_ = std::vector<std::vector<uint8_t>>(kCoarseCount);
    std::vector<bool> coarseBuilt_ = std::vector<bool>(kCoarseCount, false);  // the whole palette's list, at the start of candidates_
};

// The 6x6x6 cube of MakeCubePalette: each component rounds to the nearest multiple of 51.
class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(const TPalette& palette) : TColorLookup(palette) {
        colorCount_ = 216;
        kind_ = LookupKind::Netscape;
    }
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override {
        return Map(r, g, b, chosen);
    }
    uint8_t Map(int r, int g, int b, RGBColor& chosen) {
        int R = (r + 3) / 51, G = (g + 3) / 51, B = (b + 3) / 51;
        chosen = RGBColor(uint8_t(51 * R), uint8_t(51 * G), uint8_t(51 * B));
        return uint8_t(36 * R + 6 * G + B);
    }
};

// The 256-level gray ramp of MakeGrayRampPalette.
class TGrayScaleLookup final : public TColorLookup {
public:
    explicit TGrayScaleLookup(const TPalette& palette) : TColorLookup(palette) {
        colorCount_ = 256;
        kind_ = LookupKind::GrayScale;
    }
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override {
        return Map(r, g, b, chosen);
    }
    uint8_t Map(int r, int g, int b, RGBColor& chosen) {
        auto y = uint8_t((77 * r + 150 * g + 29 * b) >> 8);
        chosen = RGBColor(y, y, y);
        return y;
    }
};

// Black (0) and white (1) of MakeBlackWhitePalette, split on weighted brightness.
class TMonochromeLookup final : public TColorLookup {
public:
    explicit TMonochromeLookup(const TPalette& palette) : TColorLookup(palette) {
        colorCount_ = 2;
        kind_ = LookupKind::Monochrome;
    }
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override {
        return Map(r, g, b, chosen);
    }
    uint8_t Map(int r, int g, int b, RGBColor& chosen) {
        if (77 * r + 150 * g + 29 * b > 32512) {
            chosen = kWhite;
            return 1;
        }
        chosen = kBlack;
        return 0;
    }
};

inline uint8_t TSlowColorLookup::Map(int r, int g, int b, RGBColor& chosen) {
    int cell = CellOf(r, g, b);
    uint32_t slot = cellSlot_[cell];
    if (slot == kUnbuilt) {
        BuildCell(cell);
        slot = cellSlot_[cell];
    }
    const int32_t* cand = candidates_.data() + (slot >> 9);
    const unsigned n = slot & 511u;
    if (n == 0) {  // an empty palette: nothing to choose from
        chosen = kBlack;
        return 0;
    }
    // Distance and index in one key: the smallest key is the nearest entry, the lowest
    // index among equals. Lists come nearest-to-the-cell first and padded to fours (with
    // copies of their first entry), so four are compared without a branch between them
    // and the search stops at the first four whose head is already beyond the best found.
    int bestKey = INT32_MAX;
    for (unsigned i = 0; i < n; i += 4) {
        if (cand[i] > bestKey) break;
        for (unsigned j = 0; j < 4; ++j) {
            int c = cand[i + j] & 255;
            int dr = er_[c] - r, dg = eg_[c] - g, db = eb_[c] - b;
            int key = ((dr * dr + dg * dg + db * db) << 8) | c;
            bestKey = key < bestKey ? key : bestKey;
        }
    }
    const unsigned best = unsigned(bestKey & 255);
    chosen = entries_[best];
    return uint8_t(best);
}

}  // namespace vorlix
