// Rendering a frame into its cached picture and mask, and drawing frames onto a canvas.
#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_image.h"
#include "codecs/gif/render_parts.h"
#include "reduce/reduce_colors.h"

namespace vorlix {

using render_parts::kRendering;

// Auto-dither dithers only for a palette display; pictures are drawn into memory pictures of
// true colour here, never onto a display, so it never does.
bool TGIFImage::DitherWanted() const { return (PaintFlags & DrawDither) && !(PaintFlags & DrawAutoDither); }

// --- palettes ---

std::optional<TPalette> TGIFImage::Palette() {
    // The mutex has to be recursive: frame 0's Palette() locks it again, and a frame without its
    // own colours calls back into this method.
    std::lock_guard<std::recursive_mutex> lock(renderLock_);
    // The flag is set only while frame 0 is being asked. If that frame has no colour map either,
    // it asks the image again and lands here, and the throw ends what would otherwise be an
    // endless recursion.
    if (paletteQuery_) throw GIFException("No global or local color table defined");
    // An indexed picture that already exists wins over the cached handle, so the answer matches
    // what is drawn.
    if (renderedBitmap_ && IsIndexed(renderedBitmap_->Layout()) && !renderedBitmap_->Palette().empty())
        return renderedBitmap_->Palette();
    if (paletteHandle_) return paletteHandle_;
    std::optional<TPalette> result;
    if (DitherWanted()) {
        result = MakeCubePalette();
    } else if (header_.ColorMap().Count() == 0) {
        // Frame 0's palette, not cached: it follows that frame.
        if (frames_.IsEmpty()) return std::nullopt;
        paletteQuery_ = true;
        // The destructor clears the flag on the throwing path too; otherwise later calls would
        // throw as well.
        struct Guard {
            bool& f;
            ~Guard() { f = false; }
        } guard{paletteQuery_};
        return frames_[0].Palette();
    } else {
        result = header_.ColorMap().MakeSystemPalette();
    }
    paletteHandle_ = result;
    return result;
}

void TGIFImage::SetPalette(const std::optional<TPalette>& palette) {
    bool differs;
    {
        std::lock_guard<std::recursive_mutex> lock(renderLock_);
        paletteHandle_ = palette;
        // Clearing the palette (nullopt) never counts as a difference, so an existing picture is
        // then kept.
        differs = renderedBitmap_ && IsIndexed(renderedBitmap_->Layout()) && palette &&
                  renderedBitmap_->Palette() != *palette;
    }
    // Not under the render lock: dropping the picture may wait for the painter, which
    // renders under that lock.
    if (differs) {
        DropRenderedBitmap();
        // RenderFrame reads this flag to ask for a redraw in its closing progress call and to
        // report a further change.
        paletteChanged_ = true;
        Changed();
    }
}

// A frame without an image gets a lock that holds no mutex. Callers must keep the result in a
// named variable, or the lock ends at once.
std::unique_lock<std::recursive_mutex> TGIFSubImage::LockRender() const {
    if (!image_) return {};
    return std::unique_lock<std::recursive_mutex>(image_->RenderLock());
}

// Sources in order: the rendered picture, the handle, the dither cube, the frame's own map, the
// image's palette. Whatever is found below the handle is stored in it and answers later calls.
std::optional<TPalette> TGIFSubImage::Palette() {
    auto guard = LockRender();
    if (frameBitmap_ && IsIndexed(frameBitmap_->Layout()) && !frameBitmap_->Palette().empty())
        return frameBitmap_->Palette();
    if (paletteHandle_) return paletteHandle_;
    std::optional<TPalette> result;
    if (image_ && image_->DitherWanted()) result = MakeCubePalette();
    else if (colorMap_.Count() > 0) result = colorMap_.MakeSystemPalette();
    else if (image_) result = image_->Palette();
    paletteHandle_ = result;
    return result;
}

void TGIFSubImage::SetPalette(const std::optional<TPalette>& palette) {
    auto guard = LockRender();
    paletteHandle_ = palette;
    // DropCaches leaves the handle alone, so the next plain rendering finds no picture and takes
    // its colours from the palette just set.
    DropCaches();
}

// --- rendering ---

void TGIFSubImage::DropCaches() {
    auto guard = LockRender();
    frameBitmap_.reset();
    frameMask_.reset();
    // Without this the next rendering would build no mask, and a transparent frame would be drawn
    // opaque.
    maskPending_ = true;
}

// The frame keeps ownership of the picture, and DropCaches or HasFrameMask can free it. The lock
// taken here ends on return, so a caller that goes on using the pointer holds the render lock
// itself, as StretchDrawFrame does.
Bitmap* TGIFSubImage::RenderFrame() {
    auto guard = LockRender();
    if (frameBitmap_) return frameBitmap_.get();
    if (Empty()) return nullptr;
    auto progress = [&](TProgressStage stage, int percent, bool redraw) {
        if (image_) image_->Progress(this, stage, percent, redraw, kRendering);
    };
    progress(TProgressStage::Starting, 0, false);
    try {
        frameBitmap_ = image_ && image_->DitherWanted() ? RenderFrameDithered() : RenderFramePlain();
    } catch (...) {
        frameBitmap_.reset();
        progress(TProgressStage::Ending, 0, image_ && image_->PaletteChanged());
        throw;
    }
    progress(TProgressStage::Ending, 100, image_ && image_->PaletteChanged());
    if (image_ && image_->PaletteChanged()) image_->Changed();
    return frameBitmap_.get();
}

std::unique_ptr<Bitmap> TGIFSubImage::RenderFramePlain() {
    using namespace render_parts;
    const int w = Width(), h = Height();
    auto bmp = NewIndexed(w, h, TableOf(Palette()));
    // Read before the flag is cleared on the next line: the mask is built by the first rendering
    // after the caches were dropped.
    const bool makeMask = maskPending_ && isTransparent_;
    maskPending_ = false;
    // Pixels are bytes, so -1 matches none of them.
    const int transparent = controlExtension_ ? controlExtension_->TransparentIndex() : -1;
    std::unique_ptr<TFrameMask> mask = makeMask ? NewMask(w, h) : nullptr;
    bool anySet = false;
    for (int y = 0; y < h; ++y) {
        if (y % 32 == 0 && image_)
            image_->Progress(this, TProgressStage::Running, MulDiv(y, 100, h), false, kRendering);
        const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * w;
        std::memcpy(bmp->Row(y), src, static_cast<size_t>(w));
        if (mask) {
            uint8_t* bits = mask->Bits.data() + static_cast<size_t>(y) * mask->RowBytes;
            for (int x = 0; x < w; ++x)
                if (src[x] == transparent) {
                    // One bit per pixel, leftmost pixel in the high bit: x = 10 sets 0x20 in byte
                    // 1.
                    bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    anySet = true;
                }
        }
    }
    // A mask without a set bit is thrown away, so a frame that never uses its transparent index
    // takes the plain opaque path.
    frameMask_ = anySet ? std::move(mask) : nullptr;
    return bmp;
}

bool TGIFSubImage::HasFrameMask() {
    auto guard = LockRender();
    if (maskPending_ && isTransparent_) {
        // The mask is a by-product of rendering, and RenderFrame returns early while a picture is
        // cached, so the picture must go first. Pointers from an earlier RenderFrame are invalid
        // after this.
        frameBitmap_.reset();
        RenderFrame();
    }
    return frameMask_ != nullptr;
}

// --- drawing ---

TRect ScaleFrameRect(const TGIFSubImage& frame, const TRect& d) {
    const TGIFImage* image = frame.Image();
    const int W = image ? image->Width() : 0, H = image ? image->Height() : 0;
    // A logical screen without width or height gives no scale: the frame keeps its size.
    auto mapX = [&](int v) { return W > 0 ? MulDiv(v, d.Width(), W) : v; };
    auto mapY = [&](int v) { return H > 0 ? MulDiv(v, d.Height(), H) : v; };
    // Both edges are mapped, not the width, so frames that touch on the screen still touch after
    // rounding. With a screen 100 wide drawn into 50 pixels from 10, a frame at 20 of width 30
    // covers 20 to 35.
    return TRect(d.Left + mapX(frame.Left()), d.Top + mapY(frame.Top()), d.Left + mapX(frame.Left() + frame.Width()),
                 d.Top + mapY(frame.Top() + frame.Height()));
}

void DrawFrame(TGIFSubImage& frame, Bitmap& canvas, TRect rect, bool transparent, bool tiled) {
    // When tiling, the rectangle is the area to fill and frames keep their own size, so nothing is
    // scaled.
    if (!tiled) rect = ScaleFrameRect(frame, rect);
    StretchDrawFrame(frame, canvas, rect, transparent, tiled);
}

void StretchDrawFrame(TGIFSubImage& frame, Bitmap& canvas, const TRect& rect, bool transparent, bool tiled) {
    TGIFImage* image = frame.Image();
    // Held for the whole drawing, since picture and mask are borrowed from the frame's caches.
    auto guard = frame.LockRender();
    const int imgW = image ? image->Width() : 0, imgH = image ? image->Height() : 0;
    auto eachTile = [&](auto&& fn) {
        // The screen size is the loop step; a step of zero would never end.
        if (imgW <= 0 || imgH <= 0) return;
        // Tiles are a whole screen apart, not a frame apart. For a screen 100 wide, a rectangle
        // from 0 to 250 and a frame at 10, they start at 10, 110 and 210. The last ones may reach
        // past the right and bottom edges.
        for (int x = rect.Left + frame.Left(); x < rect.Right; x += imgW)
            for (int y = rect.Top + frame.Top(); y < rect.Bottom; y += imgH) fn(x, y);
    };
    // HasFrameMask must come before RenderFrame, because it may replace the cached picture.
    if (transparent && frame.IsTransparent() && frame.HasFrameMask()) {
        Bitmap* picture = frame.RenderFrame();
        const TFrameMask* mask = frame.FrameMask();
        if (!picture || !mask) return;
        if (!tiled) {
            MaskedStretchCopy(canvas, rect, *picture, frame.Width(), frame.Height(), *mask);
        } else {
            eachTile([&](int x, int y) {
                MaskedStretchCopy(canvas, TRect(x, y, x + frame.Width(), y + frame.Height()), *picture, frame.Width(),
                                  frame.Height(), *mask);
            });
        }
        return;
    }
    Bitmap* picture = frame.RenderFrame();
    if (!picture) return;
    if (!tiled) {
        canvas.StretchDrawGraphic(rect, picture);
    } else {
        eachTile([&](int x, int y) {
            canvas.StretchDrawGraphic(TRect(x, y, x + frame.Width(), y + frame.Height()), picture);
        });
    }
}

void MaskedStretchCopy(Bitmap& dst, const TRect& dstRect, const Bitmap& source, int srcWidth, int srcHeight,
                       const TFrameMask& mask) {
    if (dstRect.IsEmpty() || srcWidth <= 0 || srcHeight <= 0 || dst.Empty()) return;
    // Clamped to what picture and mask really hold, so the source positions computed below stay
    // inside both.
    srcWidth = std::min({srcWidth, source.Width(), mask.Width});
    srcHeight = std::min({srcHeight, source.Height(), mask.Height});
    if (srcWidth <= 0 || srcHeight <= 0) return;
    const int64_t dW = dstRect.Width(), dH = dstRect.Height();
    // Only the part of the rectangle inside the destination is touched.
    const int x0 = std::max(dstRect.Left, 0), x1 = std::min(dstRect.Right, dst.Width());
    const int y0 = std::max(dstRect.Top, 0), y1 = std::min(dstRect.Bottom, dst.Height());
    if (x0 >= x1 || y0 >= y1) return;
    const int n = x1 - x0;
    std::vector<int> sx(static_cast<size_t>(n));
    // Positions count from the unclipped left edge, so clipping does not shift the picture. Four
    // source pixels over eight, with Left = -3: the first visible pixel has offset 3 and takes
    // source pixel 3 * 4 / 8 = 1. The largest offset is dW - 1, which keeps the result below
    // srcWidth.
    for (int i = 0; i < n; ++i) sx[i] = static_cast<int>((x0 + i - dstRect.Left) * int64_t(srcWidth) / dW);
    // The line buffer has room for the full source row, four bytes a pixel, even when fewer
    // columns are used.
    std::vector<uint8_t> line(static_cast<size_t>(source.Width()) * 4), out(static_cast<size_t>(n) * 4),
        opaque(static_cast<size_t>(n));
    // Rows that an enlargement repeats reuse the source row they were built from.
    int cached = -1;
    for (int y = y0; y < y1; ++y) {
        const int sy = static_cast<int>((y - dstRect.Top) * int64_t(srcHeight) / dH);
        if (sy != cached) {
            source.ReadRowBgrx(sy, line.data());
            cached = sy;
            for (int i = 0; i < n; ++i) {
                std::memcpy(&out[4 * static_cast<size_t>(i)], &line[4 * static_cast<size_t>(sx[i])], 4);
                // The mask marks transparent pixels and this row marks opaque ones, hence the
                // inversion.
                opaque[i] = mask.IsSet(sx[i], sy) ? 0 : 1;
            }
        }
        dst.WriteRowBgrx(y, x0, n, out.data(), opaque.data());
    }
}

// --- the picture of frame 0 ---

Bitmap* TGIFImage::FirstFrameBitmap() {
    std::lock_guard<std::recursive_mutex> lock(renderLock_);
    if (Empty()) return nullptr;
    if (renderedBitmap_) return renderedBitmap_.get();
    // Built in a local first: if rendering throws, renderedBitmap_ stays unset and the next call
    // tries again.
    auto bmp = std::make_unique<Bitmap>();
    TGIFSubImage& frame = frames_[0];
    Bitmap* rendered = nullptr;
    // Only a frame that covers the screen exactly can stand for it; one placed elsewhere is
    // drawn at its place.
    if (frame.Left() == 0 && frame.Top() == 0 && frame.Width() == Width() && frame.Height() == Height())
        rendered = frame.RenderFrame();
    // The picture is copied, so the frame may drop its caches later without affecting this one.
    if (rendered) {
        *bmp = *rendered;
    } else {
        // True colour: frame 0 keeps its own colours whatever the other frames use.
        bmp->SetSize(Width(), Height());
        if (!bmp->Empty()) DrawFrame(frame, *bmp, TRect(0, 0, Width(), Height()), PaintFlags & DrawTransparent, false);
    }
    renderedBitmap_ = std::move(bmp);
    return renderedBitmap_.get();
}

}  // namespace vorlix
