#include "reduce/reduce_colors.h"

#include <algorithm>
#include <memory>

#include "reduce/color_quantizer.h"
#include "reduce/dib.h"

namespace vorlix {

namespace {

// The distinct colours of a picture of few colours: open addressing over 24-bit colours,
// a quarter full at most. Gathering notes each pixel's colour by its number in the order
// of first appearance, so the pixels are looked up once.
class FewColors {
public:
    // Gathers source's colours and numbers its pixels; false as soon as there are more
    // than limit (at most 256).
    bool Gather(TDIBReader& source, size_t limit) {
        const int w = source.Width(), h = source.Height();
        numbers_.resize(size_t(w) * size_t(h));
        uint8_t* out = numbers_.data();
        uint32_t last = kEmpty;
        uint8_t lastNumber = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = source.SourceRow(y);
            for (int x = 0; x < w; ++x, p += 3) {
                const uint32_t c = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                if (c != last) {
                    size_t at = (c * 0x9E3779B1u) >> (32 - kBits);
                    while (keys_[at] != c && keys_[at] != kEmpty) at = (at + 1) & (kSlots - 1);
                    if (keys_[at] == kEmpty) {
                        if (colors_.size() == limit) return false;
                        keys_[at] = c;
                        number_[at] = uint8_t(colors_.size());
                        colors_.push_back(c);
                    }
                    last = c;
                    lastNumber = number_[at];
                }
                *out++ = lastNumber;
            }
        }
        return true;
    }

    // The colours in the octree's leaf order: at depth 8 with every colour its own leaf, the
    // tree walk visits them by their bits interleaved red, green, blue from the top bit.
    TPalette InTreeOrder() const {
        auto order = [](uint32_t c) {
            uint32_t key = 0;
            for (int bit = 7; bit >= 0; --bit)
                key = key << 3 | ((c >> (16 + bit)) & 1) << 2 | ((c >> (8 + bit)) & 1) << 1 | ((c >> bit) & 1);
            return key;
        };
        std::vector<uint32_t> sorted = colors_;
        std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return order(a) < order(b); });
        TPalette p;
        p.reserve(sorted.size());
        for (uint32_t c : sorted) p.emplace_back(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
        return p;
    }

    // Writes the picture with palette: each colour's index is the first entry with exactly
    // its colour, which is its nearest entry with the lowest index.
    void Write(const TPalette& palette, TDIBWriter& target, int w, int h) const {
        uint8_t index[256] = {};
        for (size_t n = 0; n < colors_.size(); ++n) {
            const uint32_t c = colors_[n];
            const RGBColor want(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
            index[n] = uint8_t(std::find(palette.begin(), palette.end(), want) - palette.begin());
        }
        const uint8_t* number = numbers_.data();
        for (int y = 0; y < h; ++y) {
            uint8_t* row = target.TargetRow(y);
            for (int x = 0; x < w; ++x) row[x] = index[*number++];
        }
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr int kBits = 10;
    static constexpr size_t kSlots = size_t(1) << kBits;
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(kSlots, kEmpty);
    std::vector<uint8_t> number_ = std::vector<uint8_t>(kSlots, 0);
    std::vector<uint32_t> colors_;  // in the order of first appearance
    std::vector<uint8_t> numbers_;  // per pixel, its colour's place in colors_
};

// The entries the octree fills (at most 256) and where they go in the palette.
struct OctreeLayout {
    int first, asked;
};

OctreeLayout LayoutOf(int colors, bool keepSystemColors) {
    return keepSystemColors ? OctreeLayout{10, 236} : OctreeLayout{0, std::clamp(colors, 1, 256)};
}

// The palette of colours, laid out as MakeOctreePalette lays out the quantizer's.
TPalette OctreePaletteOf(const TPalette& found, int colors, bool keepSystemColors) {
    const OctreeLayout at = LayoutOf(colors, keepSystemColors);
    TPalette palette(static_cast<size_t>(keepSystemColors ? 256 : at.asked), kBlack);
    if (keepSystemColors) {
        const TPalette& s = StaticColors20();
        std::copy(s.begin(), s.begin() + 10, palette.begin());
        std::copy(s.begin() + 10, s.end(), palette.begin() + 246);
    }
    size_t n = std::min(found.size(), static_cast<size_t>(at.asked));
    std::copy(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), palette.begin() + at.first);
    return palette;
}

}  // namespace

TPalette MakeOctreePalette(TDIBReader& source, int colors, int depth, bool keepSystemColors) {
    const OctreeLayout at = LayoutOf(colors, keepSystemColors);
    TColorQuantizer quantizer(at.asked, depth);
    quantizer.AddImage(source);
    return OctreePaletteOf(quantizer.CollectColors(), colors, keepSystemColors);
}

TPalette MakeBitmapOctreePalette(Bitmap& bitmap, int colors, int depth, bool keepSystemColors) {
    TDIBReader source(bitmap, PixelLayout::Bgr24);
    return MakeOctreePalette(source, colors, depth, keepSystemColors);
}

namespace {

std::unique_ptr<TColorLookup> MakeLookup(ReductionMethod method, const TPalette& palette) {
    switch (method) {
        case ReductionMethod::ReduceToBlackWhite: return std::make_unique<TMonochromeLookup>(palette);
        case ReductionMethod::ReduceToGrayRamp: return std::make_unique<TGrayScaleLookup>(palette);
        case ReductionMethod::ReduceToWebSafe216: return std::make_unique<TNetscapeColorLookup>(palette);
        default: return std::make_unique<TSlowColorLookup>(palette);
    }
}

}  // namespace

Bitmap ReduceBitmapColors(Bitmap& bitmap, ReductionMethod method, DitherMethod dither, int bits,
                          const TPalette* palette, AlphaReduction alpha) {
    Bitmap result;
    if (method == ReductionMethod::ReduceNone) {
        result.CopyPictureFrom(bitmap);
        result.SetPixelLayout(PixelLayout::Bgr24);
        return result;
    }
    if (bitmap.HoldsAlpha()) return ReduceAlphaColors(bitmap, method, dither, bits, palette, alpha);
    TDIBReader source(bitmap, PixelLayout::Bgr24);
    if (static_cast<uint8_t>(method) > static_cast<uint8_t>(ReductionMethod::ReduceToGivenPalette)) return result;

    // A picture of no more colours than the octree keeps: each colour is a leaf of its own
    // at depth 8, so the palette is the picture's colours in tree order, and each pixel's
    // nearest entry is its own colour. Both come straight from the colours, without the
    // tree and the nearest-colour search.
    if ((method == ReductionMethod::ReduceByOctree || method == ReductionMethod::ReduceByOctreeSystem) &&
        dither == DitherMethod::DitherNearest && bitmap.Width() > 0 && bitmap.Height() > 0) {
        const bool system = method == ReductionMethod::ReduceByOctreeSystem;
        const int colors = system ? 256 : 1 << std::clamp(bits, 0, 8);
        FewColors few;
        if (few.Gather(source, size_t(LayoutOf(colors, system).asked))) {
            const TPalette palette = OctreePaletteOf(few.InTreeOrder(), colors, system);
            {
                TDIBWriter target(result, PixelLayout::Indexed8, bitmap.Width(), bitmap.Height(), &palette);
                few.Write(palette, target, bitmap.Width(), bitmap.Height());
            }
            return result;
        }
    }

    TPalette colors;
    switch (method) {
        case ReductionMethod::ReduceToSystem20: colors = StaticColors20(); break;
        case ReductionMethod::ReduceToHalftone256: colors = MakeHalftonePalette(); break;
        case ReductionMethod::ReduceToSystemGray4: colors = MakeSystemGray4Palette(); break;
        case ReductionMethod::ReduceToBlackWhite: colors = MakeBlackWhitePalette(); break;
        case ReductionMethod::ReduceToGrayRamp: colors = MakeGrayRampPalette(); break;
        case ReductionMethod::ReduceToWebSafe216: colors = MakeCubePalette(); break;
        case ReductionMethod::ReduceByOctree:
            // More than 8 bits would ask for more entries than an 8-bit picture can index.
            colors = MakeOctreePalette(source, 1 << std::clamp(bits, 0, 8), 8, false);
            break;
        case ReductionMethod::ReduceByOctreeSystem: colors = MakeOctreePalette(source, 256, 8, true); break;
        case ReductionMethod::ReduceToGivenPalette:
            if (palette) colors.assign(palette->begin(), palette->begin() + std::min<size_t>(palette->size(), 256));
            break;
        case ReductionMethod::ReduceNone: break;
    }

    std::unique_ptr<TColorLookup> lookup = MakeLookup(method, colors);
    if (lookup->ColorCount() == 0) return result;
    const int width = bitmap.Width(), height = bitmap.Height();
    std::unique_ptr<TDitherEngine> engine = MakeDitherEngine(dither, width, *lookup);
    if (!engine) return result;

    {
        TDIBWriter target(result, PixelLayout::Indexed8, width, height, &colors);
        for (int y = 0; y < height; ++y) engine->DitherRow(source.SourceRow(y), target.TargetRow(y), 3);
    }  // the writer hands the rows to result here
    return result;
}

}  // namespace vorlix
