// A Bitmap or another graphic becomes a frame: reduced to an indexed picture with the
// image's settings (an indexed Bitmap is taken as it is), then its colours and rows.
#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_exception.h"
#include "codecs/gif/gif_image.h"
#include "pixels/packed_index.h"
#include "platform/exceptions.h"
#include "reduce/reduce_error.h"

namespace vorlix {

namespace {
const char* const kConverting = "Converting...";

// The mask of a transparent Bitmap: its pixels of the transparent colour.
std::vector<uint8_t> MaskOf(const Bitmap& bmp) {
    const int w = bmp.Width(), h = bmp.Height();
    const RGBColor key = bmp.EffectiveTransparentKey();
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
        bmp.ReadRowBgrx(y, line.data());
        uint8_t* m = mask.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) m[x] = line[4 * x] == key.b && line[4 * x + 1] == key.g && line[4 * x + 2] == key.r;
    }
    return mask;
}
}  // namespace

void TGIFSubImage::CopyFrom(TGraphic& source) {
    if (auto* bmp = dynamic_cast<Bitmap*>(&source)) {
        CopyFromBitmap(*bmp);
        return;
    }
    if (auto* gif = dynamic_cast<TGIFImage*>(&source)) {
        // A GIF as a graphic: its picture of frame 0 on the logical screen.
        Bitmap* first = gif->FirstFrameBitmap();
        if (!first) {
            Reset();
            return;
        }
        Bitmap copy(*first);
        CopyFromBitmap(copy);
        return;
    }
    Reset();
    if (source.Empty()) return;
    // Other graphics: the platform's copy first, drawing if that cannot take it.
    Bitmap temp;
    try {
        temp.CopyPictureFrom(source);
    } catch (const EConvertError&) {
        temp = Bitmap();
        temp.SetPixelLayout(PixelLayout::Bgr24);
        temp.SetSize(source.Width(), source.Height());
        temp.DrawGraphic(0, 0, &source);
        temp.SetTransparent(source.Transparent());
    }
    CopyFromBitmap(temp);
}

void TGIFSubImage::CopyFromBitmap(Bitmap& source) {
    Reset();
    if (source.Empty()) return;
    SetWidth(source.Width());
    SetHeight(source.Height());

    std::unique_ptr<Bitmap> cached;
    // A picture with alpha has its pixels below half alpha become the one transparent
    // index; an indexed one whose entries have alpha is reduced so as well.
    const bool alpha = source.HoldsAlpha();
    if (IsIndexed(source.Layout()) && !alpha) {
        cached = std::make_unique<Bitmap>(source);
    } else {
        std::unique_ptr<Bitmap> reduced;
        try {
            Bitmap copy;
            if (alpha && IsIndexed(source.Layout())) {
                copy = source;
                copy.SetPixelLayout(PixelLayout::Bgra32);
            }
            reduced = std::make_unique<Bitmap>(ReduceBitmapColors(
                copy.Empty() ? source : copy, image_ ? image_->Reduction : ReductionMethod::ReduceToWebSafe216,
                image_ ? image_->DitherChoice : DitherMethod::DitherNearest, image_ ? image_->ReductionDepth : 8,
                nullptr, AlphaReduction::Threshold));
        } catch (const EColorReduction& e) {
            throw GIFException(e.Message(), e.Kind(), e.Args());  // the codec's errors are its own class
        }
        if (reduced->Empty()) throw GIFException("Unsupported color reduction", ErrorKind::Unsupported);
        cached = std::move(reduced);
    }
    AllocatePixels();
    auto progress = [&](TProgressStage stage, int percent, bool redraw) {
        if (image_) image_->Progress(this, stage, percent, redraw, kConverting);
    };
    progress(TProgressStage::Starting, 0, false);
    try {
        ImportRows(*cached);
        const std::vector<uint8_t>& entryAlpha = cached->PaletteAlpha();
        const int clear = int(std::find(entryAlpha.begin(), entryAlpha.end(), uint8_t(0)) - entryAlpha.begin());
        const bool anyClear = clear < int(entryAlpha.size());
        // The frame's transparency is its transparent index from here on, as for a frame read.
        cached->SetPaletteAlpha({});
        {
            auto guard = LockRender();
            frameBitmap_ = std::move(cached);
        }
        if (alpha && anyClear) ImportTransparentIndex(clear);
        else if (source.Transparent()) ImportMask(MaskOf(source));
    } catch (...) {
        progress(TProgressStage::Ending, 0, image_ && image_->PaletteChanged());
        throw;
    }
    progress(TProgressStage::Ending, 100, image_ && image_->PaletteChanged());
}

void TGIFSubImage::ImportRows(const Bitmap& bmp) {
    const int w = Width(), h = Height();
    auto rowProgress = [&](int y) {
        if (y % 32 == 0 && image_) image_->Progress(this, TProgressStage::Running, y * 100 / h, false, kConverting);
    };
    const PixelLayout layout = bmp.Layout();
    int bits = 0;
    switch (layout) {
        case PixelLayout::Indexed8:
            colorMap_.ImportDeviceColors(bmp);
            bits = 8;
            break;
        case PixelLayout::Indexed4:
            colorMap_.TakeSystemPalette(bmp.Palette());
            bits = 4;
            break;
        case PixelLayout::Indexed1:
            colorMap_.TakeSystemPalette(bmp.Palette());
            bits = 1;
            break;
        default: break;
    }
    if (bits > 0) {
        for (int y = 0; y < h; ++y) {
            rowProgress(y);
            const uint8_t* src = bmp.Row(y);
            uint8_t* dst = RowOf(y);
            // Whole bytes are copied as they are: the common case, and the faster one.
            if (bits == 8) std::memcpy(dst, src, static_cast<size_t>(w));
            else
                for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(ReadPackedIndex(src, x, bits));
        }
        return;
    }
    // True colour left: the map holds the distinct colours in the order they first appear.
    // A ring of the last 8 (colour, index) pairs spares the map search for runs and small
    // alternations; the map and the indexes are those of AppendUniqueColor for every pixel.
    colorMap_.Reset();
    struct Pair {
        uint32_t color;
        int index;
    };
    Pair ring[8];
    int ringFill = 0, last = 0;
    std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
    const bool bgr24 = layout == PixelLayout::Bgr24;
    for (int y = 0; y < h; ++y) {
        rowProgress(y);
        const uint8_t* src;
        int step;
        if (bgr24) {
            src = bmp.Row(y);
            step = 3;
        } else {
            bmp.ReadRowBgrx(y, line.data());
            src = line.data();
            step = 4;
        }
        uint8_t* dst = RowOf(y);
        for (int x = 0; x < w; ++x, src += step) {
            // Entries hold blue, green, red while the map is built; swapped at the end.
            const uint32_t c = uint32_t(src[0]) | (uint32_t(src[1]) << 8) | (uint32_t(src[2]) << 16);
            int found = -1, at = last;
            for (int k = 0; k < ringFill; ++k) {
                int i = (last - k + 8) % 8;
                if (ring[i].color == c) {
                    found = ring[i].index;
                    at = i;
                    break;
                }
            }
            if (found < 0) {
                found = colorMap_.AppendUniqueColor(c);
                at = (last + 1) % 8;
                ring[at] = Pair{c, found};
                if (ringFill < 8) ++ringFill;
            }
            last = at;
            dst[x] = static_cast<uint8_t>(found);
        }
    }
    uint8_t* e = colorMap_.Data();
    for (int i = 0; i < colorMap_.Count(); ++i) std::swap(e[i * 3], e[i * 3 + 2]);
    colorMap_.ColorsChanged();
}

void TGIFSubImage::ImportTransparentIndex(int index) {
    if (std::find(pixels_.begin(), pixels_.end(), uint8_t(index)) == pixels_.end()) return;
    auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(index);
    extensions_.Add(std::move(gce));
    DropCaches();
}

void TGIFSubImage::ImportMask(const std::vector<uint8_t>& mask) {
    colorMap_.OptimizeColors();
    if (colorMap_.Count() == 0 || colorMap_.Count() == 256) return;
    const int index = colorMap_.AppendColor(MakeColorWord(0, 0, 0));
    const size_t n = std::min(mask.size(), pixels_.size());
    bool any = false;
    for (size_t i = 0; i < n; ++i)
        if (mask[i]) {
            pixels_[i] = static_cast<uint8_t>(index);
            any = true;
        }
    if (!any) {
        colorMap_.RemoveColor(index);
        return;
    }
    auto gce = std::make_unique<TGIFGraphicControlExtension>(this);
    gce->SetTransparentFlag(true);
    gce->SetTransparentIndex(index);
    extensions_.Add(std::move(gce));
    DropCaches();
}

}  // namespace vorlix
