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
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixels/color.h"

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
    uint8_t Map(int r, int g, int b, RGBColor& chosen) { return MapColor(uint8_t(r), uint8_t(g), uint8_t(b), chosen); }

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
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override { return Map(r, g, b, chosen); }
    inline uint8_t Map(int r, int g, int b, RGBColor& chosen);
    // The indexes of count pixels, the first at src (blue, green, red first, bytesPerPixel
    // bytes each) going to dst; each next pixel lies step pixels on (1 or -1), in src and
    // dst alike. The same answers as Map, without the chosen colours.
    void MapRow(const uint8_t* src, uint8_t* dst, int count, int step, int bytesPerPixel);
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
    // Four candidates side by side, laid out for a 4-wide distance computation. key is
    // the entry's smallest squared distance to the cell << 8 | index.
    struct alignas(16) Quad {
        int32_t key[4];
        int16_t rg[8];  // r0, g0, r1, g1, ...
        int16_t b0[8];  // b0, 0, b1, 0, ...
    };
    void BuildCell(int cell);
    void Survivors(int r0, int g0, int b0, int span, const uint8_t* from, size_t count,
                   std::vector<int32_t>& out) const;
    const std::vector<uint8_t>& CoarseList(int coarse);
    // Appends keys (ascending) as quads, the last one padded with copies of the first key;
    // returns the slot word: first quad << 9 | number of quads.
    uint32_t AppendQuads(const std::vector<int32_t>& keys);

    // Answers already found, 0 when empty. Photographs repeat their colours, so most pixels
    // end in one of them. Map's memo comes with the lookup, so the per-pixel path asks
    // nothing before it; MapRow's is allocated by its first row.
    // Map's memo serves the diffusions, whose colours wander close around the last ones:
    // direct-mapped on the low six bits of each channel, near colours share its lines. An
    // entry holds 1 << 14 | the high two bits of each channel << 8 | index.
    static constexpr int kMemoBits = 6;
    static uint32_t MemoSlot(int r, int g, int b) {
        constexpr int m = (1 << kMemoBits) - 1;
        return uint32_t((r & m) << (2 * kMemoBits) | (g & m) << kMemoBits | (b & m));
    }
    static uint32_t MemoTag(int r, int g, int b) {
        return 1u << 14 | uint32_t(r >> kMemoBits) << 12 | uint32_t(g >> kMemoBits) << 10 |
               uint32_t(b >> kMemoBits) << 8;
    }
    // MapRow's memo sees the picture's own colours, from all over it: keyed on the low bits,
    // colours that differ only in their high bits would evict each other. The colour is
    // multiplied by an odd number modulo 2^24 (a one-to-one mix of its 24 bits): the top 18
    // bits of the product pick the slot and the low 6 bits are the tag, so slot and tag
    // together still name exactly one colour. An entry holds 1 << 14 | tag << 8 | index.
    static constexpr int kRowMemoBits = 18;
    static constexpr uint32_t kRowMemoMix = 0x9E3779u;
    static uint32_t RowMemoMix(uint32_t color) { return color * kRowMemoMix & 0xFFFFFFu; }
    static uint32_t RowMemoSlot(uint32_t mix) { return mix >> (24 - kRowMemoBits); }
    static uint32_t RowMemoTag(uint32_t mix) { return 1u << 14 | (mix & ((1u << (24 - kRowMemoBits)) - 1)) << 8; }
    // The nearest entry by the cell's candidates, without the memo; the palette is not empty.
    inline unsigned Search(int r, int g, int b);
    // Map's memo, then MapRow's.
    std::vector<uint16_t> memo_ = std::vector<uint16_t>(size_t(1) << (3 * kMemoBits), 0);
    std::vector<uint16_t> rowMemo_;
    TPalette entries_;                // at most 256: the outputs
    std::vector<uint8_t> distinct_;   // first index of every distinct colour, ascending
    std::vector<uint32_t> cellSlot_;  // per cell: first quad << 9 | quads, or kUnbuilt
    std::vector<Quad> quads_;         // per cell, nearest-to-the-cell first
    uint32_t fullSlot_ = 0;           // the whole palette, for cells past the budget
    std::vector<int32_t> scratch_;
    std::vector<int32_t> misses_;  // MapRow's pixels the memo did not answer
    std::vector<std::vector<uint8_t>> coarse_ = std::vector<std::vector<uint8_t>>(kCoarseCount);
    std::vector<bool> coarseBuilt_ = std::vector<bool>(kCoarseCount, false);
};

// The 6x6x6 cube of MakeCubePalette: each component rounds to the nearest multiple of 51.
class TNetscapeColorLookup final : public TColorLookup {
public:
    explicit TNetscapeColorLookup(const TPalette& palette) : TColorLookup(palette) {
        colorCount_ = 216;
        kind_ = LookupKind::Netscape;
    }
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override { return Map(r, g, b, chosen); }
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
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override { return Map(r, g, b, chosen); }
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
    uint8_t MapColor(uint8_t r, uint8_t g, uint8_t b, RGBColor& chosen) override { return Map(r, g, b, chosen); }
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
    uint16_t& memo = memo_[MemoSlot(r, g, b)];
    const uint32_t tag = MemoTag(r, g, b);
    if ((memo & ~255u) == tag) {
        chosen = entries_[memo & 255u];
        return uint8_t(memo);
    }
    if (distinct_.empty()) {  // an empty palette: nothing to choose from
        chosen = kBlack;
        return 0;
    }
    const unsigned best = Search(r, g, b);
    memo = uint16_t(tag | best);
    chosen = entries_[best];
    return uint8_t(best);
}

inline unsigned TSlowColorLookup::Search(int r, int g, int b) {
    const int cell = CellOf(r, g, b);
    uint32_t slot = cellSlot_[cell];
    if (slot == kUnbuilt) {
        BuildCell(cell);
        slot = cellSlot_[cell];
    }
    const Quad* q = quads_.data() + (slot >> 9);
    const unsigned n = slot & 511u;
    // Distance and index in one key: the smallest key is the nearest entry, the lowest
    // index among equals. Quads come nearest-to-the-cell first: once a quad's first entry
    // is beyond the best found (or equal with a higher index), no later entry can win.
    int bestKey = INT32_MAX;
#if defined(__SSE2__)
    const __m128i prg =
        _mm_set_epi16(int16_t(g), int16_t(r), int16_t(g), int16_t(r), int16_t(g), int16_t(r), int16_t(g), int16_t(r));
    const __m128i pb = _mm_set_epi16(0, int16_t(b), 0, int16_t(b), 0, int16_t(b), 0, int16_t(b));
    const __m128i low = _mm_set1_epi32(255);
    for (unsigned k = 0; k < n; ++k) {
        if (q[k].key[0] > bestKey) break;
        __m128i d1 = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(q[k].rg)), prg);
        __m128i d2 = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(q[k].b0)), pb);
        __m128i dist = _mm_add_epi32(_mm_madd_epi16(d1, d1), _mm_madd_epi16(d2, d2));
        __m128i index = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(q[k].key)), low);
        __m128i key = _mm_or_si128(_mm_slli_epi32(dist, 8), index);
        __m128i other = _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2));
        __m128i less = _mm_cmplt_epi32(key, other);
        key = _mm_or_si128(_mm_and_si128(less, key), _mm_andnot_si128(less, other));
        other = _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1));
        less = _mm_cmplt_epi32(key, other);
        key = _mm_or_si128(_mm_and_si128(less, key), _mm_andnot_si128(less, other));
        const int m = _mm_cvtsi128_si32(key);
        bestKey = m < bestKey ? m : bestKey;
    }
#else
    for (unsigned k = 0; k < n; ++k) {
        if (q[k].key[0] > bestKey) break;
        for (int j = 0; j < 4; ++j) {
            int dr = q[k].rg[2 * j] - r, dg = q[k].rg[2 * j + 1] - g, db = q[k].b0[2 * j] - b;
            int key = ((dr * dr + dg * dg + db * db) << 8) | (q[k].key[j] & 255);
            bestKey = key < bestKey ? key : bestKey;
        }
    }
#endif
    return unsigned(bestKey & 255);
}

}  // namespace vorlix
