// The working picture of a PNG that has transparency or 16-bit samples: the store's
// samples taken whole, instead of drawn over white.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/png/png_image.h"
#include "pixels/big_endian.h"
#include "pixels/packed_index.h"

namespace vorlix {

namespace {

// The gamma of the file's gAMA chunk at 16 bits, the same curve as the byte table the
// decoder draws with; none where the chunk is absent or says nothing.
std::vector<uint16_t> Gamma16(const TPNGObject& png) {
    const TChunkgAMA* gama = png.ChunkList.Find<TChunkgAMA>();
    if (!gama || gama->PayloadSize() != 4 || gama->Gamma() == 0) return {};
    const long double e = 1.0L / ((long double)gama->Gamma() / 100000.0L * 2.2L);
    std::vector<uint16_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i) {
        const long double g = i == 0 ? 0.0L : std::exp(e * std::log((long double)i / 65535.0L)) * 65535.0L;
        table[i] = uint16_t(std::clamp<long double>(std::nearbyint(g), 0.0L, 65535.0L));
    }
    return table;
}

// Whether any pixel is less than opaque: an alpha below its largest value, an entry of
// alpha below 255 in use, the transparent key.
bool AnyNotOpaque(const TPNGObject& png, const TChunktRNS* trns) {
    const TChunkIHDR& h = png.HeaderChunk();
    const size_t pixels = size_t(h.Width) * size_t(h.Height);
    switch (h.ColorType) {
        case ctGrayscaleAlpha:
        case ctTrueColorAlpha: {
            const uint8_t* a = h.AlphaPlane().data();
            const uint8_t* lo = h.HasAlphaLowBytes() ? h.AlphaLowRow(0) : nullptr;
            for (size_t i = 0; i < pixels; ++i)
                if (a[i] != 255 || (lo && lo[i] != 255)) return true;
            return false;
        }
        case ctPaletted: {
            if (!trns) return false;
            bool clear[256];
            bool any = false;
            for (int i = 0; i < 256; ++i) any |= clear[i] = trns->AlphaValues[size_t(i)] != 255;
            if (!any) return false;
            for (int32_t y = 0; y < h.Height; ++y) {
                const uint8_t* row = h.StoreRow(y);
                for (int32_t x = 0; x < h.Width; ++x)
                    if (clear[ReadPackedIndex(row, x, h.StoreBits())]) return true;
            }
            return false;
        }
        default: {
            if (!trns) return false;
            std::vector<uint8_t> keep(static_cast<size_t>(h.Width));
            for (int32_t y = 0; y < h.Height; ++y) {
                KeyedRow(png, *trns, y, keep.data());
                for (uint8_t k : keep)
                    if (!k) return true;
            }
            return false;
        }
    }
}

}  // namespace

bool TPNGObject::CopyToWorking(Bitmap& out, bool keepAlpha, bool keepDepth) const {
    if (!HasHeader()) return false;
    const TChunkIHDR& h = HeaderChunk();
    if (!h.HasStore()) return false;
    // Without samples kept whole the low bytes went through the byte table: 8 bits it is.
    const bool raw = KeepDeepSamples && h.BitDepth == 16;
    const bool deep = keepDepth && raw;
    const TChunktRNS* trns = ChunkList.Find<TChunktRNS>();
    const bool alpha = AnyNotOpaque(*this, trns) && (keepAlpha || deep);
    if (!alpha && !raw) return false;
    const int ct = h.ColorType;
    const bool gray = ct == ctGrayscale || ct == ctGrayscaleAlpha;
    const int32_t w = h.Width, hgt = h.Height;

    // Palette pictures: colour and alpha of every index. An index without a palette entry
    // fails, as drawing it does.
    TRGBQuad colors[256] = {};
    if (ct == ctPaletted) {
        const TChunkPLTE* plte = ChunkList.Find<TChunkPLTE>();
        const int entries = plte ? std::min(plte->EntryCount, 256) : 0;
        for (int i = 0; i < entries; ++i) colors[i] = h.ColorTable()[size_t(i)];
        if (entries < (1 << h.StoreBits()))
            for (int32_t y = 0; y < hgt; ++y) {
                const uint8_t* row = h.StoreRow(y);
                for (int32_t x = 0; x < w; ++x)
                    if (ReadPackedIndex(row, x, h.StoreBits()) >= entries)
                        throw EPngError(EPngError::Reason::NoSuchPaletteEntry);
            }
    }

    Bitmap picture;
    // An opaque picture at 8 bits as drawing makes it.
    picture.SetPixelLayout(alpha || deep ? LayoutOf(gray, alpha, deep) : PixelLayout::DeviceFormat);
    picture.SetSize(w, hgt);
    const std::vector<uint16_t> gamma = deep ? Gamma16(*this) : std::vector<uint16_t>();
    auto curve = [&gamma](uint32_t v) { return gamma.empty() ? uint16_t(v) : gamma[v]; };
    std::vector<uint8_t> keep(static_cast<size_t>(w), 1);
    const bool keyed = trns && (ct == ctGrayscale || ct == ctTrueColor);
    for (int32_t y = 0; y < hgt; ++y) {
        const uint8_t* row = h.StoreRow(y);
        const uint8_t* low = h.HasLowBytes() ? h.LowRow(y) : nullptr;
        const uint8_t* a = h.HasAlphaPlane() ? h.AlphaRow(y) : nullptr;
        const uint8_t* aLow = h.HasAlphaLowBytes() ? h.AlphaLowRow(y) : nullptr;
        if (keyed) KeyedRow(*this, *trns, y, keep.data());
        uint8_t* o = picture.Row(y);
        uint16_t* o16 = reinterpret_cast<uint16_t*>(o);
        // The commonest pictures with alpha first, each in one plain loop.
        if (!raw && a && alpha && ct == ctTrueColorAlpha) {
            for (int32_t x = 0; x < w; ++x) {
                std::memcpy(o + 4 * size_t(x), row + 3 * size_t(x), 3);
                o[4 * x + 3] = a[x];
            }
            continue;
        }
        if (!raw && a && alpha && ct == ctGrayscaleAlpha) {
            for (int32_t x = 0; x < w; ++x) {
                o[2 * x] = row[x];
                o[2 * x + 1] = a[x];
            }
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            if (deep) {
                // Gray with alpha is drawn from its samples as stored, the others through
                // the file's gamma.
                uint32_t v[3];
                if (gray) {
                    v[0] = v[1] = v[2] = uint32_t(row[x]) << 8 | low[x];
                } else {
                    for (int c = 0; c < 3; ++c) v[c] = uint32_t(row[3 * x + 2 - c]) << 8 | low[3 * x + 2 - c];
                }
                uint32_t al = 65535;
                if (a) al = uint32_t(a[x]) << 8 | (aLow ? aLow[x] : 0);
                else if (!keep[size_t(x)]) al = 0;
                if (gray) {
                    const uint16_t g = ct == ctGrayscaleAlpha ? uint16_t(v[0]) : curve(v[0]);
                    if (alpha) {
                        o16[2 * x] = g;
                        o16[2 * x + 1] = uint16_t(al);
                    } else {
                        o16[x] = g;
                    }
                } else {
                    const int step = alpha ? 4 : 3;
                    for (int c = 0; c < 3; ++c) o16[step * x + c] = curve(v[c]);
                    if (alpha) o16[4 * x + 3] = uint16_t(al);
                }
                continue;
            }
            // 8 bits: the colours drawing takes (through the colour table for indexed
            // stores, through the byte table for high bytes taken whole), alpha as stored or
            // from the key. Opaque, B, G, R, 0 as drawing gives them.
            const uint8_t clearOrNot = keep[size_t(x)] ? 255 : 0;
            switch (ct) {
                case ctTrueColorAlpha:
                case ctTrueColor: {
                    const uint8_t* s = row + 3 * size_t(x);
                    uint8_t* d = o + 4 * size_t(x);
                    for (int c = 0; c < 3; ++c) d[c] = raw ? GammaIn[s[c]] : s[c];
                    d[3] = !alpha ? 0 : a ? a[x] : clearOrNot;
                    break;
                }
                case ctGrayscaleAlpha:
                case ctGrayscale: {
                    // Gray with alpha is drawn from its samples as stored, gray through its ramp.
                    const uint8_t g = ct == ctGrayscaleAlpha
                                          ? row[x]
                                          : h.ColorTable()[size_t(ReadPackedIndex(row, x, h.StoreBits()))].r;
                    if (alpha) {
                        o[2 * x] = g;
                        o[2 * x + 1] = a ? a[x] : clearOrNot;
                    } else {
                        o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = g;
                        o[4 * x + 3] = 0;
                    }
                    break;
                }
                default: {  // ctPaletted
                    const int k = ReadPackedIndex(row, x, h.StoreBits());
                    const TRGBQuad& q = colors[k];
                    o[4 * x] = q.b;
                    o[4 * x + 1] = q.g;
                    o[4 * x + 2] = q.r;
                    o[4 * x + 3] = trns ? trns->AlphaValues[size_t(k)] : 255;
                    break;
                }
            }
        }
    }
    if (alpha && !keepAlpha) {
        // Depth kept, alpha not: over white at 16 bits.
        Bitmap white;
        white.SetPixelLayout(LayoutOf(gray, false, true));
        white.SetSize(w, hgt);
        white.DrawGraphic(0, 0, &picture);
        picture = std::move(white);
    }
    out = std::move(picture);
    return true;
}

}  // namespace vorlix
