/*
 * Allocates pixel memory and implements the Bitmap kept in it: sizing, layout changes, palettes,
 * drawing and copying. Rows tie the parts together: the ReadRow methods decode a stored row of any
 * layout into four samples a pixel, the WriteRow methods encode such samples back, and ConvertTo
 * and the scaled drawing join a reader to a writer. Drawing runs from DrawGraphic through the
 * graphic's DrawOn to DrawScaled, which builds one ScaleMap and picks one way of copying. Row
 * numbers count from the top, whichever way the rows are stored. finder_ and rowTable_ are caches
 * derived from palette_ and compared with it at each use.
 */
#include "pixels/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>

#include "pixels/packed_index.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace vorlix {

namespace {
// Sizes in bytes: a page of 2 MiB, and 8 MiB as the size from which a block is laid out in such
// pages.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeThreshold = size_t(8) << 20;
}  // namespace

// Gives memory or throws std::bad_alloc, so a caller never sees null. The block goes back through
// FreePixelMemory.
void* AllocatePixelMemory(size_t bytes) {
    if (bytes >= kHugeThreshold) {
        // std::aligned_alloc wants a size that is a multiple of the alignment, so the request is
        // rounded up to whole pages: 9 MiB needs 5 pages and becomes 10 MiB. The madvise call
        // after it is only a hint, and the memory is usable whether or not the system follows it.
        size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (void* p = std::aligned_alloc(kHugePage, rounded)) {
            ::madvise(p, rounded, MADV_HUGEPAGE);
            return p;
        }
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}

// Both malloc and aligned_alloc memory may be given to free, so the size isn't needed to tell the
// two apart.
void FreePixelMemory(void* p, size_t) noexcept { std::free(p); }

// The size of one stored pixel by layout alone. CustomFormat counts as 32 here, though its pixels
// may have 16 bits; the method of the same name on Bitmap takes that count from the bit fields, so
// code that has a bitmap should ask the bitmap.
int BitsPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Indexed1: return 1;
        case PixelLayout::Indexed4: return 4;
        case PixelLayout::Indexed8: return 8;
        case PixelLayout::Rgb15:
        case PixelLayout::Rgb16: return 16;
        case PixelLayout::Bgr24: return 24;
        case PixelLayout::DeviceFormat:
        case PixelLayout::Bgrx32:
        case PixelLayout::CustomFormat:
        case PixelLayout::Bgra32:
        case PixelLayout::GrayAlpha32: return 32;
        case PixelLayout::GrayAlpha16:
        case PixelLayout::Gray16: return 16;
        case PixelLayout::Rgb48: return 48;
        case PixelLayout::Rgba64: return 64;
    }
    return 32;
}

// Picks the layout that keeps the wanted samples. Gray without alpha at 8 bits has no layout of
// its own and comes out as Bgr24, like colour.
PixelLayout LayoutOf(bool gray, bool alpha, bool deep) {
    if (deep) {
        if (gray) return alpha ? PixelLayout::GrayAlpha32 : PixelLayout::Gray16;
        return alpha ? PixelLayout::Rgba64 : PixelLayout::Rgb48;
    }
    if (alpha) return gray ? PixelLayout::GrayAlpha16 : PixelLayout::Bgra32;
    return PixelLayout::Bgr24;
}

// Copies the state but leaves out finder_ and rowTable_, which the copy builds for itself when
// first needed. A field added to the class must be added to this list as well, or copies lose it.
Bitmap::Bitmap(const Bitmap& o)
    : TGraphic(o),
      XPelsPerMeter(o.XPelsPerMeter),
      YPelsPerMeter(o.YPelsPerMeter),
      ColorsImportant(o.ColorsImportant),
      DataEndedEarly(o.DataEndedEarly),
      width_(o.width_),
      height_(o.height_),
      layout_(o.layout_),
      layoutSet_(o.layoutSet_),
      fields_(o.fields_),
      palette_(o.palette_),
      paletteAlpha_(o.paletteAlpha_),
      pixels_(o.pixels_),
      stride_(o.stride_),
      topDown_(o.topDown_),
      transparentKey_(o.transparentKey_),
      brushColor_(o.brushColor_),
      canvasUsed_(o.canvasUsed_) {}

Bitmap& Bitmap::operator=(const Bitmap& o) {
    if (this != &o) {
        // The copy is complete before this bitmap is touched, so when memory runs out the
        // exception leaves the old picture in place.
        Bitmap copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Hides the free function of the same name, hence the qualified call below. Only CustomFormat
// depends on the bitmap: its fields say 16 or 32.
int Bitmap::BitsPerPixel() const {
    if (layout_ == PixelLayout::CustomFormat) return fields_.bitCount;
    return vorlix::BitsPerPixel(layout_);
}

// Padding bytes inside a colour would have no fixed value, and two equal palettes could then
// compare as different.
static_assert(sizeof(RGBColor) == 3, "palettes are compared as bytes");

namespace {
bool SamePalette(const TPalette& a, const TPalette& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RGBColor)) == 0);
}
}  // namespace

// Gives the nearest-colour finder for the current palette, building a new one only when the
// colours differ from those the present one was made for. It replaces finder_ from a const method,
// so threads that share a bitmap need a lock around it.
TNearestColorFinder& Bitmap::Finder() const {
    // Only entries an index of this layout can name are offered. A match beyond them could not be
    // stored: an index of 200 doesn't fit in four bits.
    const size_t n = ReachableEntries(palette_, layout_);
    const bool same = finder_ && finder_->Palette().size() == n &&
                      (n == 0 || std::memcmp(finder_->Palette().data(), palette_.data(), n * sizeof(RGBColor)) == 0);
    if (!same) finder_ = std::make_shared<TNearestColorFinder>(TPalette(palette_.begin(), palette_.begin() + n));
    return *finder_;
}

// The palette as 32-bit B, G, R, 0 pixels, built again only when the palette changed, so a
// tall narrow picture pays no table per row.
const uint32_t* Bitmap::RowTable() const {
    if (!rowTable_ || !SamePalette(rowTable_->palette, palette_)) {
        auto t = std::make_unique<RowTableCache>();
        t->palette = palette_;
        for (int i = 0; i < 256; ++i) {
            // An index past the end of the palette reads as black. PixelColor and SetPalette
            // follow the same rule, so damaged or short palettes look the same everywhere.
            RGBColor c = i < int(palette_.size()) ? palette_[i] : kBlack;
            t->bgrx[i] = uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16);
        }
        rowTable_ = std::move(t);
    }
    // The pointer holds until a later call finds the palette changed and replaces the table, so it
    // is fetched once per row and not kept.
    return rowTable_->bgrx;
}

// Gives row y counted from the top, or throws. The test for missing pixels matters apart from the
// height: after SetSize(0, 50) the height is 50 but there is no memory behind any row.
uint8_t* Bitmap::Row(int y) {
    if (y < 0 || y >= height_ || pixels_.empty()) throw EInvalidOperation("Scan line index out of range");
    return RowUnchecked(y);
}

const uint8_t* Bitmap::Row(int y) const {
    if (y < 0 || y >= height_ || pixels_.empty()) throw EInvalidOperation("Scan line index out of range");
    return RowUnchecked(y);
}

// Drops the pixels and the size. Layout, palette and brush stay, so a later SetSize builds a
// picture of the same format.
void Bitmap::Clear() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    stride_ = 0;
}

// ---------------------------------------------------------------- size change

void Bitmap::Reallocate(int width, int height) {
    // Changes the size while keeping the top left part that both sizes share. The limit check and
    // the allocation come before any field changes, so a failure leaves the old picture whole.
    // Width and height must be positive here; SetSize and ConvertTo see to that.
    CheckPixelLimit(width, height);
    int bpp = BitsPerPixel();
    size_t stride = static_cast<size_t>(RowBytes(width, bpp));
    PixelBuffer fresh;
    try {
        fresh.resize(stride * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        // Callers handle running out of memory as the library's own exception type, so the
        // standard one doesn't pass this point.
        throw EOutOfResources();
    }
    // The old rows are still needed below, after the fields describe the new buffer, so their
    // size, stride and direction are saved with them.
    PixelBuffer old = std::move(pixels_);
    int oldW = width_, oldH = height_;
    size_t oldStride = stride_;
    bool oldTopDown = topDown_;

    pixels_ = std::move(fresh);
    width_ = width;
    height_ = height;
    stride_ = stride;
    // The new area takes the brush colour once the canvas has been used. FillCanvasRect clips to
    // the size and writes through the row methods, so the fields above must already describe the
    // new buffer.
    if (canvasUsed_) {
        FillCanvasRect(TRect(0, 0, width, height));
    } else {
        // All bits set is white in the direct layouts, opaque where there is alpha. In an indexed
        // layout it is the highest index the bits can hold, whatever colour the palette gives
        // that.
        std::memset(pixels_.data(), 0xFF, pixels_.size());
    }
    if (old.empty() || oldW <= 0 || oldH <= 0) return;
    int copyW = std::min(oldW, width), copyH = std::min(oldH, height);
    int64_t bits = int64_t(copyW) * bpp;
    // Pixels narrower than a byte may end inside one. Ten columns at 1 bit are 10 bits: one whole
    // byte and 2 bits left over.
    size_t whole = static_cast<size_t>(bits / 8);
    int restBits = static_cast<int>(bits % 8);
    for (int y = 0; y < copyH; ++y) {
        // Source rows are addressed by hand because RowUnchecked now works on the new buffer;
        // bottom-up storage keeps row 0 last.
        const uint8_t* src = old.data() + (oldTopDown ? y : oldH - 1 - y) * oldStride;
        uint8_t* dst = RowUnchecked(y);
        std::memcpy(dst, src, whole);
        if (restBits) {
            // The leftmost pixel sits in the highest bits, so the mask covers the top ones: 2 bits
            // left over give 0xC0. The lower bits keep the fill, as they belong to new columns.
            uint8_t mask = static_cast<uint8_t>(0xFF << (8 - restBits));
            dst[whole] = static_cast<uint8_t>((src[whole] & mask) | (dst[whole] & ~mask));
        }
    }
}

void Bitmap::SetWidth(int width) {
    if (width == width_) return;
    SetSize(width, height_);
}

void Bitmap::SetHeight(int height) {
    if (height == height_) return;
    SetSize(width_, height);
}

// The entry to all size changes. An unchanged size returns at once and leaves the contents alone.
void Bitmap::SetSize(int width, int height) {
    if (width == width_ && height == height_) return;
    if (width == 0 || height == 0) {
        // Empty: the size and format are remembered for a later change.
        pixels_.clear();
        // Setting one side at a time works because of this: on an empty bitmap SetWidth(100)
        // remembers 100 x 0 without pixels, and SetHeight(50) then allocates 100 x 50.
        pixels_.shrink_to_fit();
        width_ = width;
        height_ = height;
        stride_ = 0;
        return;
    }
    if (width < 0 || height < 0) throw EOutOfResources();
    Reallocate(width, height);
}

// ---------------------------------------------------------------- row codecs

namespace {

// Repeating the high bits in the low ones spreads the levels over the full range: 31 becomes 248 |
// 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0. A plain shift would stop at 248.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Where a channel lies in a pixel: how far to shift down and how many bits it has. A width of 0
// means the channel is absent.
struct MaskInfo {
    int shift = 0, width = 0;
};
// Finds the lowest run of set bits: 0x07E0 gives shift 5 and width 6. A zero mask must return
// first, since the loop that looks for the first set bit would never end on it.
MaskInfo Describe(uint32_t mask) {
    MaskInfo m;
    if (!mask) return m;
    while (!(mask & 1)) {
        mask >>= 1;
        ++m.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++m.width;
    }
    return m;
}
// A channel of any width widened to 8 bits by repeating its high bits.
inline uint8_t WidenChannel(uint32_t pixel, const MaskInfo& m) {
    if (m.width == 0) return 0;
    // A shift by the full 32 bits is undefined in C++, so a channel that fills the pixel gets its
    // mask written out.
    uint32_t v = (pixel >> m.shift) & ((m.width >= 32) ? 0xFFFFFFFFu : ((1u << m.width) - 1));
    if (m.width >= 8) return static_cast<uint8_t>(v >> (m.width - 8));
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        // Copies of the value are lined up until there are at least 8 bits, and the surplus is cut
        // from the low end. For three bits 101 this gives 101101101, nine bits, and dropping one
        // leaves 10110110, which is 182. A single set bit becomes 255.
        out = (out << m.width) | v;
        filled += m.width;
    }
    return static_cast<uint8_t>(out >> (filled - 8));
}
// The way back for WidenChannel: the top bits of v are kept and moved into place. A channel wider
// than 8 bits gets zeros below them.
inline uint32_t NarrowChannel(uint8_t v, const MaskInfo& m) {
    if (m.width == 0) return 0;
    uint32_t c = m.width >= 8 ? (uint32_t(v) << (m.width - 8)) : (uint32_t(v) >> (8 - m.width));
    return c << m.shift;
}

// 16-bit samples to the nearest 8-bit level and back: v x 257 narrows to v again.
inline uint8_t Narrow16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }
inline uint16_t Widen8(uint32_t v) { return static_cast<uint16_t>(v * 257); }
// The weights add up to 1000, so equal samples come back unchanged and gray pixels can be read and
// written again without drift. With 16-bit samples the sum stays below 65,536,000, well within 32
// bits.
inline uint32_t Luma(uint32_t r, uint32_t g, uint32_t b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

// The 16-bit samples of a row of a deep layout.
inline const uint16_t* Samples16(const uint8_t* row) { return reinterpret_cast<const uint16_t*>(row); }
inline uint16_t* Samples16(uint8_t* row) { return reinterpret_cast<uint16_t*>(row); }

// The mixing of a straight-alpha pixel over an opaque one, at 8 and at 16 bits; at 8 bits
// the very rounding a PNG with alpha has always been drawn over white with.
inline uint8_t Mix8(uint32_t s, uint32_t d, uint32_t a) {
    // The ends are exact: alpha 255 gives s and alpha 0 gives d. In between it rounds down, so
    // black over white at alpha 128 is (255 * 127 + 255) >> 8 = 127.
    return static_cast<uint8_t>((s * a + d * (255 - a) + 255) >> 8);
}
// Divides by the true maximum and rounds to nearest, so alpha 0 and 65535 also give d and s
// exactly.
inline uint16_t Mix16(uint64_t s, uint64_t d, uint64_t a) {
    return static_cast<uint16_t>((s * a + d * (65535 - a) + 32767) / 65535);
}

}  // namespace

// Decodes row y of any layout into B, G, R, 0, so out needs 4 bytes for each column. Alpha is
// dropped and not mixed in; a caller that cares about it uses ReadRowBgra.
void Bitmap::ReadRowBgrx(int y, uint8_t* out) const {
    const uint8_t* src = Row(y);
    const int w = width_;
    switch (layout_) {
        case PixelLayout::DeviceFormat:
        case PixelLayout::Bgrx32:
            std::memcpy(out, src, size_t(w) * 4);
            // The stored fourth byte may hold anything, such as the 0xFF that Reallocate fills
            // with, while readers of this format count on 0.
            for (int x = 0; x < w; ++x) out[4 * x + 3] = 0;
            return;
        case PixelLayout::Bgr24:
            for (int x = 0; x < w; ++x) {
                out[4 * x] = src[3 * x];
                out[4 * x + 1] = src[3 * x + 1];
                out[4 * x + 2] = src[3 * x + 2];
                out[4 * x + 3] = 0;
            }
            return;
        case PixelLayout::Indexed1:
        case PixelLayout::Indexed4:
        case PixelLayout::Indexed8: {
            const uint32_t* table = RowTable();
            // Table entries have blue in the lowest byte, so copying the four bytes as they lie
            // yields B, G, R, 0 on a little-endian machine.
            auto put = [&](int x, unsigned index) { std::memcpy(out + 4 * x, &table[index], 4); };
            if (layout_ == PixelLayout::Indexed8) {
                for (int x = 0; x < w; ++x) put(x, src[x]);
            } else if (layout_ == PixelLayout::Indexed4) {
                for (int x = 0; x < w; ++x) put(x, unsigned(ReadPackedIndex(src, x, 4)));
            } else {
                for (int x = 0; x < w; ++x) put(x, unsigned(ReadPackedIndex(src, x, 1)));
            }
            return;
        }
        case PixelLayout::Rgb15:
            for (int x = 0; x < w; ++x) {
                uint32_t v = uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8);
                out[4 * x] = Widen5(v & 31);
                out[4 * x + 1] = Widen5((v >> 5) & 31);
                out[4 * x + 2] = Widen5((v >> 10) & 31);
                out[4 * x + 3] = 0;
            }
            return;
        case PixelLayout::Rgb16:
            for (int x = 0; x < w; ++x) {
                uint32_t v = uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8);
                out[4 * x] = Widen5(v & 31);
                out[4 * x + 1] = Widen6((v >> 5) & 63);
                out[4 * x + 2] = Widen5((v >> 11) & 31);
                out[4 * x + 3] = 0;
            }
            return;
        case PixelLayout::Bgra32:
            std::memcpy(out, src, size_t(w) * 4);
            for (int x = 0; x < w; ++x) out[4 * x + 3] = 0;
            return;
        case PixelLayout::GrayAlpha16:
            for (int x = 0; x < w; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = src[2 * x];
                out[4 * x + 3] = 0;
            }
            return;
        case PixelLayout::Gray16:
        case PixelLayout::GrayAlpha32: {
            const uint16_t* s = Samples16(src);
            const int step = layout_ == PixelLayout::Gray16 ? 1 : 2;
            for (int x = 0; x < w; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = Narrow16(s[step * x]);
                out[4 * x + 3] = 0;
            }
            return;
        }
        case PixelLayout::Rgb48:
        case PixelLayout::Rgba64: {
            const uint16_t* s = Samples16(src);
            const int step = layout_ == PixelLayout::Rgb48 ? 3 : 4;
            for (int x = 0; x < w; ++x, s += step) {
                // Deep layouts store red first while the 8-bit rows start with blue, hence the
                // reversed sample numbers.
                out[4 * x] = Narrow16(s[2]);
                out[4 * x + 1] = Narrow16(s[1]);
                out[4 * x + 2] = Narrow16(s[0]);
                out[4 * x + 3] = 0;
            }
            return;
        }
        case PixelLayout::CustomFormat: {
            // The masks are taken apart once per row, since the loops that do it would be costly
            // for each pixel.
            MaskInfo r = Describe(fields_.red), g = Describe(fields_.green), b = Describe(fields_.blue);
            bool wide = fields_.bitCount == 32;
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                if (wide)
                    v = uint32_t(src[4 * x]) | (uint32_t(src[4 * x + 1]) << 8) | (uint32_t(src[4 * x + 2]) << 16) |
                        (uint32_t(src[4 * x + 3]) << 24);
                else v = uint32_t(src[2 * x]) | (uint32_t(src[2 * x + 1]) << 8);
                out[4 * x] = WidenChannel(v, b);
                out[4 * x + 1] = WidenChannel(v, g);
                out[4 * x + 2] = WidenChannel(v, r);
                out[4 * x + 3] = 0;
            }
            return;
        }
    }
}

// Encodes n pixels of B, G, R and an ignored fourth byte into row y from column x0. A zero in mask
// leaves that pixel as it is, and a null mask writes them all. Layouts with alpha get opaque
// pixels.
void Bitmap::WriteRowBgrx(int y, int x0, int n, const uint8_t* in, const uint8_t* mask) {
    uint8_t* dst = Row(y);
    // An empty run is accepted at any column and does nothing, while a run that sticks out on
    // either side throws before a byte is written. The row number has been checked already, even
    // for an empty run.
    if (x0 < 0 || n <= 0 || x0 + n > width_) {
        if (n <= 0) return;
        throw EInvalidOperation("Scan line index out of range");
    }
    auto skip = [&](int i) { return mask && !mask[i]; };
    switch (layout_) {
        case PixelLayout::DeviceFormat:
        case PixelLayout::Bgrx32:
            if (!mask) {
                std::memcpy(dst + 4 * x0, in, size_t(n) * 4);
                for (int i = 0; i < n; ++i) dst[4 * (x0 + i) + 3] = 0;
                return;
            }
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                uint8_t* d = dst + 4 * (x0 + i);
                d[0] = in[4 * i];
                d[1] = in[4 * i + 1];
                d[2] = in[4 * i + 2];
                d[3] = 0;
            }
            return;
        case PixelLayout::Bgr24:
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                uint8_t* d = dst + 3 * (x0 + i);
                d[0] = in[4 * i];
                d[1] = in[4 * i + 1];
                d[2] = in[4 * i + 2];
            }
            return;
        case PixelLayout::Indexed1:
        case PixelLayout::Indexed4:
        case PixelLayout::Indexed8: {
            TNearestColorFinder& f = Finder();
            const int bits = BitsPerPixel();
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                // An indexed picture can't take a new colour: the pixel gets the palette entry
                // nearest to it, and the palette stays unchanged.
                WritePackedIndex(dst, x0 + i, bits, f.Nearest(in[4 * i + 2], in[4 * i + 1], in[4 * i]));
            }
            return;
        }
        case PixelLayout::Rgb15:
        case PixelLayout::Rgb16: {
            bool is16 = layout_ == PixelLayout::Rgb16;
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                uint32_t b = in[4 * i], g = in[4 * i + 1], r = in[4 * i + 2];
                // The low bits are cut off, which undoes Widen5 and Widen6: 16 widens to 132, and
                // 132 >> 3 is 16. Reading and rewriting a pixel therefore changes nothing.
                uint32_t v = is16 ? (((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
                                  : (((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                dst[2 * (x0 + i)] = static_cast<uint8_t>(v);
                dst[2 * (x0 + i) + 1] = static_cast<uint8_t>(v >> 8);
            }
            return;
        }
        case PixelLayout::Bgra32:
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                uint8_t* d = dst + 4 * (x0 + i);
                d[0] = in[4 * i];
                d[1] = in[4 * i + 1];
                d[2] = in[4 * i + 2];
                d[3] = 255;
            }
            return;
        case PixelLayout::GrayAlpha16:
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                uint8_t* d = dst + 2 * (x0 + i);
                d[0] = static_cast<uint8_t>(Luma(in[4 * i + 2], in[4 * i + 1], in[4 * i]));
                d[1] = 255;
            }
            return;
        case PixelLayout::Gray16:
        case PixelLayout::GrayAlpha32: {
            const int step = layout_ == PixelLayout::Gray16 ? 1 : 2;
            uint16_t* d = Samples16(dst) + size_t(step) * size_t(x0);
            for (int i = 0; i < n; ++i, d += step) {
                if (skip(i)) continue;
                d[0] = Widen8(Luma(in[4 * i + 2], in[4 * i + 1], in[4 * i]));
                if (step == 2) d[1] = 65535;
            }
            return;
        }
        case PixelLayout::Rgb48:
        case PixelLayout::Rgba64: {
            const int step = layout_ == PixelLayout::Rgb48 ? 3 : 4;
            uint16_t* d = Samples16(dst) + size_t(step) * size_t(x0);
            for (int i = 0; i < n; ++i, d += step) {
                if (skip(i)) continue;
                d[0] = Widen8(in[4 * i + 2]);
                d[1] = Widen8(in[4 * i + 1]);
                d[2] = Widen8(in[4 * i]);
                if (step == 4) d[3] = 65535;
            }
            return;
        }
        case PixelLayout::CustomFormat: {
            MaskInfo r = Describe(fields_.red), g = Describe(fields_.green), b = Describe(fields_.blue);
            bool wide = fields_.bitCount == 32;
            for (int i = 0; i < n; ++i) {
                if (skip(i)) continue;
                // Bits of the pixel outside the three masks come out as 0.
                uint32_t v =
                    NarrowChannel(in[4 * i], b) | NarrowChannel(in[4 * i + 1], g) | NarrowChannel(in[4 * i + 2], r);
                int x = x0 + i;
                if (wide) {
                    for (int k = 0; k < 4; ++k) dst[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
                } else {
                    dst[2 * x] = static_cast<uint8_t>(v);
                    dst[2 * x + 1] = static_cast<uint8_t>(v >> 8);
                }
            }
            return;
        }
    }
}

// Like ReadRowBgrx, but the fourth byte is the pixel's alpha: the stored one, the palette's, or
// 255 where the layout has none. Colours are straight, not multiplied by alpha.
void Bitmap::ReadRowBgra(int y, uint8_t* out) const {
    const uint8_t* src = Row(y);
    const int w = width_;
    switch (layout_) {
        case PixelLayout::Bgra32: std::memcpy(out, src, size_t(w) * 4); return;
        case PixelLayout::GrayAlpha16:
            for (int x = 0; x < w; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = src[2 * x];
                out[4 * x + 3] = src[2 * x + 1];
            }
            return;
        case PixelLayout::GrayAlpha32: {
            const uint16_t* s = Samples16(src);
            for (int x = 0; x < w; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = Narrow16(s[2 * x]);
                out[4 * x + 3] = Narrow16(s[2 * x + 1]);
            }
            return;
        }
        case PixelLayout::Rgba64: {
            const uint16_t* s = Samples16(src);
            for (int x = 0; x < w; ++x, s += 4) {
                out[4 * x] = Narrow16(s[2]);
                out[4 * x + 1] = Narrow16(s[1]);
                out[4 * x + 2] = Narrow16(s[0]);
                out[4 * x + 3] = Narrow16(s[3]);
            }
            return;
        }
        default:
            ReadRowBgrx(y, out);
            if (IsIndexed(layout_) && !paletteAlpha_.empty()) {
                const int bits = BitsPerPixel();
                const size_t n = paletteAlpha_.size();
                for (int x = 0; x < w; ++x) {
                    const size_t i = size_t(ReadPackedIndex(src, x, bits));
                    // The alpha table may be shorter than the palette, and entries it doesn't
                    // reach are opaque: with three alpha values, index 3 reads 255.
                    out[4 * x + 3] = i < n ? paletteAlpha_[i] : 255;
                }
                return;
            }
            for (int x = 0; x < w; ++x) out[4 * x + 3] = 255;
            return;
    }
}

// Stores alpha where the layout has room for it. Elsewhere the alpha is ignored and the colour is
// written as it stands, so a caller who wants mixing does it beforehand, as DrawMappedRows does.
void Bitmap::WriteRowBgra(int y, int x0, int n, const uint8_t* in) {
    if (!HasAlpha(layout_)) return WriteRowBgrx(y, x0, n, in);
    uint8_t* dst = Row(y);
    if (x0 < 0 || n <= 0 || x0 + n > width_) {
        if (n <= 0) return;
        throw EInvalidOperation("Scan line index out of range");
    }
    switch (layout_) {
        case PixelLayout::Bgra32: std::memcpy(dst + 4 * size_t(x0), in, size_t(n) * 4); return;
        case PixelLayout::GrayAlpha16:
            for (int i = 0; i < n; ++i) {
                uint8_t* d = dst + 2 * (x0 + i);
                d[0] = static_cast<uint8_t>(Luma(in[4 * i + 2], in[4 * i + 1], in[4 * i]));
                d[1] = in[4 * i + 3];
            }
            return;
        case PixelLayout::GrayAlpha32: {
            uint16_t* d = Samples16(dst) + 2 * size_t(x0);
            for (int i = 0; i < n; ++i, d += 2) {
                d[0] = Widen8(Luma(in[4 * i + 2], in[4 * i + 1], in[4 * i]));
                d[1] = Widen8(in[4 * i + 3]);
            }
            return;
        }
        // A new layout with alpha needs its own case above, because here each pixel is taken to be
        // four 16-bit samples.
        default: {  // Rgba64
            uint16_t* d = Samples16(dst) + 4 * size_t(x0);
            for (int i = 0; i < n; ++i, d += 4) {
                d[0] = Widen8(in[4 * i + 2]);
                d[1] = Widen8(in[4 * i + 1]);
                d[2] = Widen8(in[4 * i]);
                d[3] = Widen8(in[4 * i + 3]);
            }
            return;
        }
    }
}

// Decodes row y to R, G, B, A at 16 bits, so out needs four samples for each column. Deep layouts
// pass through exactly; the others are read by ReadRowBgra and widened.
void Bitmap::ReadRowRgba64(int y, uint16_t* out) const {
    const uint8_t* src = Row(y);
    const int w = width_;
    switch (layout_) {
        case PixelLayout::Gray16:
        case PixelLayout::GrayAlpha32: {
            const uint16_t* s = Samples16(src);
            const bool alpha = layout_ == PixelLayout::GrayAlpha32;
            for (int x = 0; x < w; ++x, out += 4) {
                const uint16_t g = alpha ? s[2 * x] : s[x];
                out[0] = out[1] = out[2] = g;
                out[3] = alpha ? s[2 * x + 1] : 65535;
            }
            return;
        }
        case PixelLayout::Rgb48: {
            const uint16_t* s = Samples16(src);
            for (int x = 0; x < w; ++x, s += 3, out += 4) {
                out[0] = s[0];
                out[1] = s[1];
                out[2] = s[2];
                out[3] = 65535;
            }
            return;
        }
        case PixelLayout::Rgba64: std::memcpy(out, src, size_t(w) * 8); return;
        default: {
            // The 8-bit row goes into the second half of out's bytes, and each pixel is
            // read from there before the widened ones reach it.
            uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
            // For w columns, pixel x is read at byte 4w + 4x and written at 8x to 8x + 7. The
            // write ends no later than the next unread pixel, at 4w + 4x + 4, for each x below w.
            // The loop must therefore run upwards and load all four samples before it stores one.
            uint8_t* bgra = bytes + size_t(w) * 4;
            ReadRowBgra(y, bgra);
            for (int x = 0; x < w; ++x) {
                const uint8_t b = bgra[4 * x], g = bgra[4 * x + 1], r = bgra[4 * x + 2], a = bgra[4 * x + 3];
                out[4 * x] = Widen8(r);
                out[4 * x + 1] = Widen8(g);
                out[4 * x + 2] = Widen8(b);
                out[4 * x + 3] = Widen8(a);
            }
            return;
        }
    }
}

// Takes R, G, B, A at 16 bits. Gray layouts store the luma, layouts without alpha drop it, and
// 8-bit or packed layouts are narrowed and passed on to WriteRowBgra, palette search included.
void Bitmap::WriteRowRgba64(int y, int x0, int n, const uint16_t* in) {
    uint8_t* dst = Row(y);
    if (x0 < 0 || n <= 0 || x0 + n > width_) {
        if (n <= 0) return;
        throw EInvalidOperation("Scan line index out of range");
    }
    switch (layout_) {
        case PixelLayout::Gray16:
        case PixelLayout::GrayAlpha32: {
            const int step = layout_ == PixelLayout::Gray16 ? 1 : 2;
            uint16_t* d = Samples16(dst) + size_t(step) * size_t(x0);
            for (int i = 0; i < n; ++i, d += step, in += 4) {
                d[0] = static_cast<uint16_t>(Luma(in[0], in[1], in[2]));
                if (step == 2) d[1] = in[3];
            }
            return;
        }
        case PixelLayout::Rgb48: {
            uint16_t* d = Samples16(dst) + 3 * size_t(x0);
            for (int i = 0; i < n; ++i, d += 3, in += 4) {
                d[0] = in[0];
                d[1] = in[1];
                d[2] = in[2];
            }
            return;
        }
        case PixelLayout::Rgba64: std::memcpy(dst + 8 * size_t(x0), in, size_t(n) * 8); return;
        default: {
            // Narrowed a piece at a time through a buffer on the stack.
            uint8_t bgra[4 * 256];
            for (int done = 0; done < n;) {
                // A run of 600 pixels goes in pieces of 256, 256 and 88, so no heap memory is
                // needed however wide the row is.
                const int k = std::min(n - done, 256);
                for (int i = 0; i < k; ++i, in += 4) {
                    bgra[4 * i] = Narrow16(in[2]);
                    bgra[4 * i + 1] = Narrow16(in[1]);
                    bgra[4 * i + 2] = Narrow16(in[0]);
                    bgra[4 * i + 3] = Narrow16(in[3]);
                }
                WriteRowBgra(y, x0 + done, k, bgra);
                done += k;
            }
            return;
        }
    }
}

// Follows the same rules as the fourth byte of ReadRowBgra, for a single pixel. Row checks y, so
// only x is checked here.
uint8_t Bitmap::PixelAlpha(int x, int y) const {
    if (x < 0 || x >= width_) throw EInvalidOperation("Scan line index out of range");
    const uint8_t* row = Row(y);
    switch (layout_) {
        case PixelLayout::Bgra32: return row[4 * x + 3];
        case PixelLayout::GrayAlpha16: return row[2 * x + 1];
        case PixelLayout::GrayAlpha32: return Narrow16(Samples16(row)[2 * x + 1]);
        case PixelLayout::Rgba64: return Narrow16(Samples16(row)[4 * x + 3]);
        default:
            if (IsIndexed(layout_)) {
                const size_t i = size_t(ReadPackedIndex(row, x, BitsPerPixel()));
                return i < paletteAlpha_.size() ? paletteAlpha_[i] : 255;
            }
            return 255;
    }
}

// The common layouts are read directly; the rest build a bitmap of one pixel for each call, so
// loops over a picture do better with the row readers.
RGBColor Bitmap::PixelColor(int x, int y) const {
    if (x < 0 || x >= width_) throw EInvalidOperation("Scan line index out of range");
    const uint8_t* row = Row(y);
    int bpp = BitsPerPixel();
    auto fromIndex = [&](unsigned i) { return i < palette_.size() ? palette_[i] : kBlack; };
    switch (layout_) {
        case PixelLayout::Indexed1: return fromIndex((row[x >> 3] >> (7 - (x & 7))) & 1);
        case PixelLayout::Indexed4: return fromIndex((x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
        case PixelLayout::Indexed8: return fromIndex(row[x]);
        case PixelLayout::Bgr24: return RGBColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        case PixelLayout::DeviceFormat:
        case PixelLayout::Bgrx32: return RGBColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
        default: break;
    }
    // 16-bit, bit-field and the deeper pixels go through the row decoder of one pixel.
    const size_t bytes = size_t(bpp / 8);
    // The bit fields go along because a CustomFormat pixel can't be decoded without them. Eight
    // bytes hold the widest pixel, Rgba64, and no palette is needed since the indexed layouts have
    // returned above.
    Bitmap one;
    one.layout_ = layout_;
    one.fields_ = fields_;
    one.width_ = 1;
    one.height_ = 1;
    one.stride_ = 8;
    one.pixels_.assign(8, 0);
    std::memcpy(one.pixels_.data(), row + size_t(x) * bytes, bytes);
    uint8_t q[4];
    one.ReadRowBgrx(0, q);
    return RGBColor(q[2], q[1], q[0]);
}

// Goes through WriteRowBgrx, so in an indexed picture the nearest entry is stored, and in a layout
// with alpha the pixel becomes opaque.
void Bitmap::SetPixelColor(int x, int y, RGBColor c) {
    if (x < 0 || x >= width_) throw EInvalidOperation("Scan line index out of range");
    uint8_t q[4] = {c.b, c.g, c.r, 0};
    WriteRowBgrx(y, x, 1, q);
}

// ---------------------------------------------------------------- format and palette

void Bitmap::ConvertTo(PixelLayout layout, const TPalette& table) {
    // Builds the converted picture in a second bitmap and takes over its buffer at the end, so an
    // exception on the way leaves this one unchanged. It needs a picture with pixels, and target
    // carries the new table so that its colour search runs on that one.
    Bitmap target;
    target.layout_ = layout;
    target.layoutSet_ = true;
    target.fields_ = fields_;
    target.palette_ = table;
    target.topDown_ = topDown_;
    target.Reallocate(width_, height_);
    // The rows travel in the narrowest form that loses nothing either side can hold. Sending deep
    // samples through the 8-bit path would cut them, and the plain path would lose alpha.
    if (IsDeep(layout_) || IsDeep(layout)) {
        std::vector<uint16_t> line(size_t(width_) * 4);
        for (int y = 0; y < height_; ++y) {
            ReadRowRgba64(y, line.data());
            target.WriteRowRgba64(y, 0, width_, line.data());
        }
    } else if (HoldsAlpha() || HasAlpha(layout)) {
        std::vector<uint8_t> line(size_t(width_) * 4);
        for (int y = 0; y < height_; ++y) {
            ReadRowBgra(y, line.data());
            target.WriteRowBgra(y, 0, width_, line.data());
        }
    } else {
        std::vector<uint8_t> line(size_t(width_) * 4);
        for (int y = 0; y < height_; ++y) {
            ReadRowBgrx(y, line.data());
            target.WriteRowBgrx(y, 0, width_, line.data());
        }
    }
    pixels_ = std::move(target.pixels_);
    stride_ = target.stride_;
    layout_ = layout;
    palette_ = table;
    // The palette's alpha belonged to the old entries. By now it has gone into the pixels, if the
    // new layout can hold it.
    paletteAlpha_.clear();
    // The finder was built for the new table, so later writes can use it again.
    finder_ = std::move(target.finder_);
}

// Changes the layout and converts any pixels. Asking for the present layout only records that it
// was chosen and leaves the palette alone.
void Bitmap::SetPixelLayout(PixelLayout layout) {
    if (layout == layout_) {
        layoutSet_ = true;
        return;
    }
    // This layout means nothing without its bit masks, and a caller has no way to pass them here.
    if (layout == PixelLayout::CustomFormat) throw EInvalidGraphic("Invalid pixel format");
    TPalette table;
    switch (layout) {
        case PixelLayout::Indexed4: table = Vga16Palette(); break;
        case PixelLayout::Indexed8: table = HalftonePalette(); break;
        case PixelLayout::Indexed1:
            if (IsIndexed(layout_) && !palette_.empty()) {
                // From an indexed picture the first two entries become the new palette, and pixels
                // of other colours go to the nearer one. A palette with one entry is filled up
                // with white, so both values of a bit have a colour.
                table.assign(palette_.begin(), palette_.begin() + std::min<size_t>(2, palette_.size()));
                if (table.size() < 2) table.push_back(kWhite);
            } else {
                table = {kBlack, kWhite};
            }
            break;
        default: table = palette_; break;  // direct formats keep a palette as a hint
    }
    const BitFields fields = layout == PixelLayout::Rgb16   ? BitFields{16, 0xF800, 0x07E0, 0x001F}
                             : layout == PixelLayout::Rgb15 ? BitFields{16, 0x7C00, 0x03E0, 0x001F}
                                                            : BitFields{};
    // With no pixels to convert, only the description changes, and the next SetSize allocates in
    // the new layout.
    if (pixels_.empty()) {
        layout_ = layout;
        layoutSet_ = true;
        palette_ = std::move(table);
        paletteAlpha_.clear();
        fields_ = fields;
        return;
    }
    // The pixels are read by the fields they were stored with, so those go only after.
    ConvertTo(layout, table);
    fields_ = fields;
    layoutSet_ = true;
}

// Replaces the palette while keeping the look of an indexed picture: the stored indexes are
// rewritten to the nearest new entries. Entries past 256 are cut, and the palette's alpha is
// dropped in every case, even where no pixel changes.
void Bitmap::SetPalette(const TPalette& palette) {
    TPalette fresh(palette.begin(), palette.begin() + std::min<size_t>(palette.size(), 256));
    paletteAlpha_.clear();
    if (pixels_.empty() || !IsIndexed(layout_)) {
        palette_ = std::move(fresh);
        return;
    }
    // Each index keeps its colour as nearly as the new table allows, among the entries its bits reach.
    const size_t reach = ReachableEntries(fresh, layout_);
    TNearestColorFinder finder(TPalette(fresh.begin(), fresh.begin() + reach));
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        RGBColor c = i < int(palette_.size()) ? palette_[i] : kBlack;
        // If entries 0 and 1 were black and red and the new table starts with red and black,
        // map[0] is 1 and map[1] is 0, so the pixels swap indexes and look the same. An empty
        // table sends all pixels to index 0.
        map[i] = fresh.empty() ? 0 : static_cast<uint8_t>(finder.Nearest(c));
    }
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = RowUnchecked(y);
        if (layout_ == PixelLayout::Indexed8) {
            for (int x = 0; x < width_; ++x) row[x] = map[row[x]];
        } else if (layout_ == PixelLayout::Indexed4) {
            for (int x = 0; x < width_; ++x) WritePackedIndex(row, x, 4, map[ReadPackedIndex(row, x, 4)]);
        } else {
            for (int x = 0; x < width_; ++x) WritePackedIndex(row, x, 1, map[ReadPackedIndex(row, x, 1)]);
        }
    }
    palette_ = std::move(fresh);
}

// ---------------------------------------------------------------- drawing

RGBColor Bitmap::EffectiveTransparentKey() const {
    if (transparentKey_) return *transparentKey_;
    if (layout_ == PixelLayout::Indexed1) return kWhite;
    if (Empty() || pixels_.empty()) return kWhite;
    return PixelColor(0, height_ - 1);
}

// Which source pixel each target pixel of a nearest-pixel copy takes.
struct Bitmap::ScaleMap {
    // The constructor divides by the width of dst and ForEachRow by its height, so neither may be
    // zero; DrawScaled turns empty rectangles away first.
    ScaleMap(const Bitmap& source, const Bitmap& canvas, const TRect& dst, const TRect& src);
    bool Empty() const { return n == 0; }
    // Columns taken one to one and all inside the source: a row is one copy.
    bool Straight() const {
        for (int i = 0; i < n; ++i)
            if (sx[i] < 0 || sx[i] != sx[0] + i) return false;
        return true;
    }
    // fn(ty, sy, syEnd) for every target row ty whose first source row sy lies inside the source;
    // the rows [sy, syEnd) meet in it.
    template <class Fn>
    void ForEachRow(Fn&& fn) const {
        const int64_t dH = dst.Height();
        const int64_t sH = src.Height();
        for (int ty = ty0; ty < ty1; ++ty) {
            // Counted from the top of dst and not from the first visible row, so clipping at the
            // canvas edge doesn't shift the picture. The products are 64-bit because two large int
            // sizes can overflow 32 bits.
            const int64_t t = ty - dst.Top;
            const int64_t sy = src.Top + t * sH / dH;
            // At least one row, since in an enlargement both ends can fall on the same one. The
            // end may lie below the last source row, so whoever walks the range must cut it.
            const int64_t syEnd = std::max<int64_t>(src.Top + (t + 1) * sH / dH, sy + 1);
            if (sy < 0 || sy >= sourceHeight) continue;
            fn(ty, static_cast<int>(sy), syEnd);
        }
    }

    TRect dst, src;
    int sourceHeight = 0;
    int tx0 = 0;
    int ty0 = 0;
    int ty1 = 0;
    int n = 0;               // target columns drawn, from tx0
    std::vector<int> sx;     // source column of every target column; -1 where it falls outside the source
    std::vector<int> sxEnd;  // one past the last source column a target column covers
};

Bitmap::ScaleMap::ScaleMap(const Bitmap& source, const Bitmap& canvas, const TRect& dst, const TRect& src)
    : dst(dst), src(src), sourceHeight(source.height_) {
    tx0 = std::max(dst.Left, 0);
    const int tx1 = std::min(dst.Right, canvas.width_);
    ty0 = std::max(dst.Top, 0);
    ty1 = std::min(dst.Bottom, canvas.height_);
    // Nothing of dst is on the canvas; n stays 0 and Empty() reports it.
    if (tx0 >= tx1 || ty0 >= ty1) return;
    n = tx1 - tx0;
    const int64_t dW = dst.Width();
    const int64_t sW = src.Width();
    sx.resize(static_cast<size_t>(n));
    sxEnd.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int64_t t = tx0 + i - dst.Left;
        // Shrinking 4 columns to 2 gives the ranges [0, 2) and [2, 4), so columns 0 and 2 are
        // taken. Enlarging 2 to 4 gives 0, 0, 1, 1, where an empty range is widened to one column.
        int64_t a = src.Left + t * sW / dW;
        int64_t b = src.Left + (t + 1) * sW / dW;
        if (b <= a) b = a + 1;
        sx[i] = (a >= 0 && a < source.width_) ? static_cast<int>(a) : -1;
        sxEnd[i] = static_cast<int>(std::min<int64_t>(b, source.width_));
    }
}

// Draws the src part of this picture into dst on the canvas, clipped to it. Source pixels outside
// the picture leave the canvas as it is. The two bitmaps must differ, since rows are read while
// others are written; CopyCanvasRect takes a copy for that reason.
void Bitmap::DrawScaled(Bitmap& canvas, const TRect& dst, const TRect& src, bool useTransparency) const {
    if (Empty() || pixels_.empty() || canvas.Empty() || dst.IsEmpty() || src.IsEmpty()) return;
    const ScaleMap map(*this, canvas, dst, src);
    if (map.Empty()) return;
    std::optional<RGBColor> key;
    if (useTransparency && Transparent()) key = EffectiveTransparentKey();

    // One way of copying for the whole picture, the cheapest that gives the same pixels.
    const bool shrink1 = layout_ == PixelLayout::Indexed1 && (dst.Width() < src.Width() || dst.Height() < src.Height());
    const int bpp = BitsPerPixel();
    // When stored pixels mean the same on both sides they can be moved undecoded. A transparent
    // colour rules that out, as each pixel must then be compared with it.
    const bool sameTable =
        !key && !shrink1 && canvas.layout_ == layout_ &&
        (!IsIndexed(layout_) || (canvas.palette_ == palette_ && canvas.paletteAlpha_ == paletteAlpha_));
    // Alpha or deep samples on either side: their own way, mixing over an opaque canvas.
    const bool wide = HoldsAlpha() || IsDeep(layout_) || canvas.HoldsAlpha() || IsDeep(canvas.layout_);
    // The order counts: raw copies come first, so two pictures of one layout with alpha copy the
    // alpha instead of mixing. Layouts below 8 bits have no whole bytes to copy and are taken
    // before the byte copies. Different bit fields make equal layouts incomparable, and such
    // pictures go on to the decoding methods.
    if (sameTable && bpp < 8) CopyScaledIndexes(canvas, map);
    else if (sameTable && canvas.fields_ == fields_ && map.Straight()) CopyScaledRows(canvas, map);
    else if (sameTable && canvas.fields_ == fields_) CopyScaledPixels(canvas, map);
    else if (wide) DrawScaledWide(canvas, map);
    else if (shrink1) ShrinkScaledIndexed1(canvas, map, key);
    else DrawScaledColors(canvas, map, key);
}

void Bitmap::CopyScaledIndexes(Bitmap& canvas, const ScaleMap& map) const {
    // Indexes below a byte move one by one so that each keeps its exact entry.
    const int bits = BitsPerPixel();
    map.ForEachRow([&](int ty, int sy, int64_t) {
        const uint8_t* s = RowUnchecked(sy);
        uint8_t* d = canvas.RowUnchecked(ty);
        for (int i = 0; i < map.n; ++i)
            if (map.sx[i] >= 0) WritePackedIndex(d, map.tx0 + i, bits, ReadPackedIndex(s, map.sx[i], bits));
    });
}

// One memcpy for each row, allowed only when map.Straight() holds: the columns then follow one
// another from sx[0] and all lie inside the source.
void Bitmap::CopyScaledRows(Bitmap& canvas, const ScaleMap& map) const {
    const size_t bytes = size_t(BitsPerPixel() / 8);
    map.ForEachRow([&](int ty, int sy, int64_t) {
        std::memcpy(canvas.RowUnchecked(ty) + size_t(map.tx0) * bytes, RowUnchecked(sy) + size_t(map.sx[0]) * bytes,
                    size_t(map.n) * bytes);
    });
}

void Bitmap::CopyScaledPixels(Bitmap& canvas, const ScaleMap& map) const {
    // Fixed-size copies, so each pixel is a move and not a library call.
    auto copyPixels = [&](auto size) {
        constexpr size_t k = decltype(size)::value;
        map.ForEachRow([&](int ty, int sy, int64_t) {
            const uint8_t* s = RowUnchecked(sy);
            uint8_t* d = canvas.RowUnchecked(ty);
            for (int i = 0; i < map.n; ++i)
                if (map.sx[i] >= 0) std::memcpy(d + size_t(map.tx0 + i) * k, s + size_t(map.sx[i]) * k, k);
        });
    };
    switch (BitsPerPixel() / 8) {
        case 1: copyPixels(std::integral_constant<size_t, 1>{}); break;
        case 2: copyPixels(std::integral_constant<size_t, 2>{}); break;
        case 3: copyPixels(std::integral_constant<size_t, 3>{}); break;
        case 6: copyPixels(std::integral_constant<size_t, 6>{}); break;
        case 8: copyPixels(std::integral_constant<size_t, 8>{}); break;
        // This is the 4-byte case of the 32-bit layouts. A layout with another pixel size needs a
        // case of its own, or the copies would use the wrong width.
        default: copyPixels(std::integral_constant<size_t, 4>{}); break;
    }
}

void Bitmap::ShrinkScaledIndexed1(Bitmap& canvas, const ScaleMap& map, std::optional<RGBColor> key) const {
    // Index 0 is kept in preference to index 1 where several pixels meet.
    const RGBColor c0 = palette_.size() > 0 ? palette_[0] : kBlack;
    const RGBColor c1 = palette_.size() > 1 ? palette_[1] : kBlack;
    std::vector<uint8_t> out(size_t(map.n) * 4), mask(size_t(map.n), 1);
    map.ForEachRow([&](int ty, int sy, int64_t syEnd) {
        const int rowEnd = static_cast<int>(std::min<int64_t>(syEnd, height_));
        for (int i = 0; i < map.n; ++i) {
            // The mask is used again for each row, so it is set for every column. Columns outside
            // the source and those of the transparent colour stay as the canvas has them.
            mask[i] = map.sx[i] >= 0;
            if (!mask[i]) continue;
            bool zero = false;
            // Looks through the block of source pixels under this target pixel and stops at the
            // first 0. Shrinking 8 columns to 2 makes blocks 4 wide, and a single 0 among them is
            // enough for palette entry 0.
            for (int yy = sy; yy < rowEnd && !zero; ++yy) {
                const uint8_t* s = RowUnchecked(yy);
                for (int xx = map.sx[i]; xx < map.sxEnd[i]; ++xx)
                    if (ReadPackedIndex(s, xx, 1) == 0) {
                        zero = true;
                        break;
                    }
            }
            const RGBColor c = zero ? c0 : c1;
            if (key && c == *key) mask[i] = 0;
            out[4 * i] = c.b;
            out[4 * i + 1] = c.g;
            out[4 * i + 2] = c.r;
            out[4 * i + 3] = 0;
        }
        canvas.WriteRowBgrx(ty, map.tx0, map.n, out.data(), mask.data());
    });
}

// The general way for opaque pictures of 8 bits a channel or less: decode the source row, pick
// columns, and let WriteRowBgrx encode them for the canvas.
void Bitmap::DrawScaledColors(Bitmap& canvas, const ScaleMap& map, std::optional<RGBColor> key) const {
    std::vector<uint8_t> srcLine(size_t(width_) * 4), out(size_t(map.n) * 4), mask(size_t(map.n), 1);
    int cachedRow = -1;
    map.ForEachRow([&](int ty, int sy, int64_t) {
        // In an enlargement several target rows share a source row, which is decoded only once.
        // The start value -1 never matches, because ForEachRow passes rows from 0 up.
        if (cachedRow != sy) {
            ReadRowBgrx(sy, srcLine.data());
            cachedRow = sy;
        }
        for (int i = 0; i < map.n; ++i) {
            if (map.sx[i] < 0) {
                mask[i] = 0;
                continue;
            }
            uint8_t* o = &out[4 * i];
            std::memcpy(o, &srcLine[4 * size_t(map.sx[i])], 4);
            // The key is compared as a decoded colour, so in an indexed picture all entries with
            // that colour are transparent, not just one.
            mask[i] = !(key && o[0] == key->b && o[1] == key->g && o[2] == key->r);
        }
        canvas.WriteRowBgrx(ty, map.tx0, map.n, out.data(), mask.data());
    });
}

namespace {

// The rows of one sample size, four samples a pixel with alpha last: each pixel the map
// places takes its source pixel, mixed over the canvas's when mix says so; the others stay.
template <typename T, typename Map, typename ReadSource, typename ReadCanvas, typename WriteCanvas, typename Mix>
void DrawMappedRows(const Map& map, size_t sourceWidth, size_t canvasWidth, bool mix, T opaque, ReadSource readSource,
                    ReadCanvas readCanvas, WriteCanvas writeCanvas, Mix mixSample) {
    std::vector<T> srcLine(sourceWidth * 4), out(size_t(map.n) * 4), under(canvasWidth * 4);
    int cachedRow = -1;
    map.ForEachRow([&](int ty, int sy, int64_t) {
        if (cachedRow != sy) {
            readSource(sy, srcLine.data());
            cachedRow = sy;
        }
        // The canvas row is read even without mixing, since the writers with alpha take no mask: a
        // pixel that must stay is written back with its own value.
        readCanvas(ty, under.data());
        for (int i = 0; i < map.n; ++i) {
            T* o = &out[4 * size_t(i)];
            const T* u = &under[4 * size_t(map.tx0 + i)];
            if (map.sx[i] < 0) {
                std::copy_n(u, 4, o);
                continue;
            }
            const T* s = &srcLine[4 * size_t(map.sx[i])];
            if (!mix) {
                std::copy_n(s, 4, o);
                continue;
            }
            // Alpha itself isn't mixed. This branch runs only over a canvas without alpha, so the
            // result is opaque.
            for (int c = 0; c < 3; ++c) o[c] = mixSample(s[c], u[c], s[3]);
            o[3] = opaque;
        }
        writeCanvas(ty, map.tx0, map.n, out.data());
    });
}

}  // namespace

// A picture with alpha mixes over a canvas without it; a canvas with alpha takes the pixels
// as they are. Deep samples on either side go through 16 bits, the rest through 8.
void Bitmap::DrawScaledWide(Bitmap& canvas, const ScaleMap& map) const {
    const bool mix = HoldsAlpha() && !canvas.HoldsAlpha();
    const size_t w = size_t(width_), cw = size_t(canvas.width_);
    if (IsDeep(layout_) || IsDeep(canvas.layout_)) {
        DrawMappedRows<uint16_t>(
            map, w, cw, mix, 65535, [&](int y, uint16_t* out) { ReadRowRgba64(y, out); },
            [&](int y, uint16_t* out) { canvas.ReadRowRgba64(y, out); },
            [&](int y, int x0, int n, const uint16_t* in) { canvas.WriteRowRgba64(y, x0, n, in); },
            [](uint16_t s, uint16_t d, uint16_t a) { return Mix16(s, d, a); });
        return;
    }
    DrawMappedRows<uint8_t>(
        map, w, cw, mix, 255, [&](int y, uint8_t* out) { ReadRowBgra(y, out); },
        [&](int y, uint8_t* out) { canvas.ReadRowBgra(y, out); },
        [&](int y, int x0, int n, const uint8_t* in) { canvas.WriteRowBgra(y, x0, n, in); },
        [](uint8_t s, uint8_t d, uint8_t a) { return Mix8(s, d, a); });
}

void Bitmap::DrawOn(Bitmap& canvas, const TRect& rect) {
    canvas.TouchCanvas();
    DrawScaled(canvas, rect, TRect(0, 0, width_, height_), true);
}

// Draws any kind of graphic at its own size with its top left corner at x, y. The graphic does the
// work in its DrawOn, and a null or empty one is ignored.
void Bitmap::DrawGraphic(int x, int y, TGraphic* graphic) {
    if (!graphic || graphic->Empty()) return;
    TouchCanvas();
    graphic->DrawOn(*this, TRect(x, y, x + graphic->Width(), y + graphic->Height()));
}

void Bitmap::StretchDrawGraphic(const TRect& rect, TGraphic* graphic) {
    if (!graphic) return;
    TouchCanvas();
    graphic->DrawOn(*this, rect);
}

void Bitmap::FillCanvasRect(const TRect& rect) {
    // Set even when there are no pixels to fill, so that a later Reallocate fills new area with
    // the brush colour and not with 0xFF.
    canvasUsed_ = true;
    if (pixels_.empty()) return;
    int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, width_);
    int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, height_);
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<uint8_t> line(size_t(x1 - x0) * 4);
    for (int i = 0; i < x1 - x0; ++i) {
        line[4 * i] = brushColor_.b;
        line[4 * i + 1] = brushColor_.g;
        line[4 * i + 2] = brushColor_.r;
        line[4 * i + 3] = 0;
    }
    // One prepared line serves all rows. Going through WriteRowBgrx turns the brush colour into
    // the nearest entry of an indexed picture and an opaque pixel where there is alpha.
    for (int y = y0; y < y1; ++y) WriteRowBgrx(y, x0, x1 - x0, line.data());
}

// Copies without regard to a transparent colour, unlike DrawOn: each source pixel inside the
// picture replaces or mixes with the one below it.
void Bitmap::CopyCanvasRect(const TRect& dstRect, const Bitmap& source, const TRect& srcRect) {
    TouchCanvas();
    if (&source == this) {
        // A snapshot: the rectangles may overlap, and every pixel must be read before it is overwritten.
        const Bitmap copy(source);  // NOLINT(performance-unnecessary-copy-initialization)
        copy.DrawScaled(*this, dstRect, srcRect, false);
        return;
    }
    source.DrawScaled(*this, dstRect, srcRect, false);
}

// ---------------------------------------------------------------- copies

void Bitmap::CopyPictureFrom(TGraphic& source) {
    if (&source == this) return;
    if (auto* b = dynamic_cast<Bitmap*>(&source)) {
        // The picture is replaced, but the canvas state and brush belong to this bitmap and are
        // put back after the assignment.
        bool used = canvasUsed_;
        RGBColor brush = brushColor_;
        *this = *b;
        canvasUsed_ = used;
        brushColor_ = brush;
        return;
    }
    TGraphic::CopyPictureFrom(source);
}

// Takes the picture over without copying its pixels and keeps this bitmap's canvas state and
// brush, as CopyPictureFrom does. The source ends as a newly made, empty Bitmap and can be used
// again.
void Bitmap::MovePictureFrom(Bitmap& source) {
    if (&source == this) return;
    bool used = canvasUsed_;
    RGBColor brush = brushColor_;
    *this = std::move(source);
    canvasUsed_ = used;
    brushColor_ = brush;
    finder_.reset();
    source = Bitmap();
}

// Only a Bitmap can be filled from here. For any other target it returns false and has changed
// nothing.
bool Bitmap::CopyPictureTo(TGraphic& target) {
    if (auto* b = dynamic_cast<Bitmap*>(&target)) {
        b->CopyPictureFrom(*this);
        return true;
    }
    return false;
}

// Makes a new picture with the model's layout and palette but none of its pixels. The size comes
// last, so the layout is set while there is nothing to convert, and the palette's alpha follows
// SetPixelLayout, which clears it.
Bitmap BlankLike(const Bitmap& model, int width, int height) {
    Bitmap blank;
    blank.SetPixelLayout(model.Layout());
    if (IsIndexed(model.Layout())) {
        blank.SetPaletteEntries(model.Palette());
        blank.SetPaletteAlpha(model.PaletteAlpha());
    }
    blank.SetSize(width, height);
    return blank;
}

}  // namespace vorlix
