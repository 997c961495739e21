#include "reduce/reduce_colors.h"

#include <algorithm>
#include <memory>

#include "reduce/color_quantizer.h"
#include "reduce/dib.h"

namespace vorlix {

TPalette MakeCubePalette() {
    TPalette p;
    p.reserve(216);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) p.emplace_back(uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b));
    return p;
}

TPalette MakeGrayRampPalette() { return GrayRampPalette(); }

TPalette MakeSystemGray4Palette() { return {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}; }

TPalette MakeBlackWhitePalette() { return {kBlack, kWhite}; }

TPalette MakeHalftonePalette() { return HalftonePalette(); }

TPalette MakeOctreePalette(TDIBReader& source, int colors, int depth, bool keepSystemColors) {
    colors = std::clamp(colors, 1, 256);
    TPalette palette(static_cast<size_t>(colors), kBlack);
    int first = 0, asked = colors;
    if (keepSystemColors) {
        palette.assign(256, kBlack);
        const TPalette& s = StaticColors20();
        std::copy(s.begin(), s.begin() + 10, palette.begin());
        std::copy(s.begin() + 10, s.end(), palette.begin() + 246);
        first = 10;
        asked = 236;
    }
    TColorQuantizer quantizer(asked, depth);
    quantizer.AddImage(source);
    TPalette found = quantizer.CollectColors();
    size_t n = std::min(found.size(), static_cast<size_t>(asked));
    std::copy(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n), palette.begin() + first);
    return palette;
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
                          const TPalette* palette) {
    Bitmap result;
    if (method == ReductionMethod::ReduceNone) {
        result.CopyPictureFrom(bitmap);
        result.SetPixelLayout(PixelLayout::Bgr24);
        return result;
    }
    TDIBReader source(bitmap, PixelLayout::Bgr24);
    if (static_cast<uint8_t>(method) > static_cast<uint8_t>(ReductionMethod::ReduceToGivenPalette)) return result;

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
