#pragma once
// What the plain and the dithered frame rendering share: the rendered picture, its colour
// table, the empty mask and the progress message.
#include <memory>
#include <optional>

#include "codecs/gif/gif_image.h"

namespace vorlix::render_parts {

inline constexpr const char* kRendering = "Rendering...";

// The colour table of a rendering: the palette's first 256 entries, black for the rest.
inline TPalette TableOf(const std::optional<TPalette>& palette) {
    TPalette table = palette ? *palette : TPalette{};
    table.resize(256, kBlack);
    return table;
}

inline std::unique_ptr<Bitmap> NewIndexed(int w, int h, const TPalette& table) {
    auto bmp = std::make_unique<Bitmap>();
    bmp->SetPixelLayout(PixelLayout::Indexed8);
    bmp->SetPaletteEntries(table);
    bmp->SetSize(w, h);
    return bmp;
}

// No pixel transparent yet.
inline std::unique_ptr<TFrameMask> NewMask(int w, int h) {
    auto mask = std::make_unique<TFrameMask>();
    mask->Width = w;
    mask->Height = h;
    mask->RowBytes = ((w + 15) / 16) * 2;
    mask->Bits.assign(static_cast<size_t>(mask->RowBytes) * h, 0);
    return mask;
}

}  // namespace vorlix::render_parts
