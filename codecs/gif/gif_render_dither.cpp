// The dithered kind of frame rendering: every pixel's colour mapped to the 216-colour cube
// with Floyd-Steinberg error diffusion, for palette displays.
#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_image.h"
#include "codecs/gif/render_parts.h"
#include "reduce/color_lookup.h"
#include "reduce/dither.h"
#include "reduce/reduce_colors.h"

namespace vorlix {

std::unique_ptr<Bitmap> TGIFSubImage::RenderFrameDithered() {
    using namespace render_parts;
    const int w = Width(), h = Height();
    const TPalette cube = MakeCubePalette();
    TNetscapeColorLookup lookup(cube);
    TFloydSteinbergDitherer engine(w, lookup);
    auto bmp = NewIndexed(w, h, TableOf(cube));

    // Colours of the effective map; an index past its entries counts as black.
    TGIFColorMap& map = EffectiveColorMap();
    RGBColor colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = i < map.Count() ? map.RGBAt(i) : kBlack;

    const bool makeMask = maskPending_ && isTransparent_;
    maskPending_ = false;
    const int transparent = makeMask && controlExtension_ ? controlExtension_->TransparentIndex() : -1;
    uint8_t fill = 0;
    if (transparent >= 0) {
        const RGBColor t = colors[transparent];
        fill = static_cast<uint8_t>(MulDiv(6, t.g, 51) + t.b / 51 + MulDiv(36, t.r, 51) + 1);
    }
    std::unique_ptr<TFrameMask> mask = makeMask ? NewMask(w, h) : nullptr;
    bool anySet = false;
    for (int y = 0; y < h; ++y) {
        if (y % 32 == 0 && image_)
            image_->Progress(this, TProgressStage::Running, MulDiv(y, 100, h), false, kRendering);
        const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * w;
        uint8_t* dst = bmp->Row(y);
        if (makeMask) std::memset(dst, fill, static_cast<size_t>(w));
        uint8_t* bits = mask ? mask->Bits.data() + static_cast<size_t>(y) * mask->RowBytes : nullptr;
        while (engine.Cursor() >= 0 && engine.Cursor() < engine.Columns()) {
            const int x = engine.Cursor();
            if (src[x] == transparent) {
                bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                anySet = true;
                engine.AdvanceColumn();  // a transparent pixel leaves the error cells where they are
                continue;
            }
            const RGBColor c = colors[src[x]];
            dst[x] = engine.DitherPixel(c.r, c.g, c.b);
        }
        engine.EndRow();
    }
    frameMask_ = anySet ? std::move(mask) : nullptr;
    return bmp;
}

}  // namespace vorlix
