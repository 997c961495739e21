#pragma once
// Bitmap: the one in-memory picture every decoder draws into and every encoder reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pixels/color.h"
#include "pixels/graphic.h"

namespace vorlix {

// How a Bitmap's pixels lie in a row. The first nine are opaque with 8 bits a sample or
// less, the layouts every decoder gave before transparency and depth were kept; an opaque
// 8-bit picture still comes in one of them.
//
// The rest keep what a picture may have beyond that, for the codecs that can hold it:
// - Alpha is straight, never premultiplied: a pixel's colour samples are its own colour
//   whatever its alpha. 0 is fully transparent, the largest value fully opaque, and a fully
//   transparent pixel still keeps the colour it had. A filter that mixes pixels (a smooth
//   resize) premultiplies while it works and divides again after.
// - 8-bit samples lie as bytes in the order of the name (B, G, R, A: the byte order of
//   Bgrx32, so the colour samples sit where every 32-bit reader of this class expects them).
// - 16-bit samples are uint16_t in the machine's byte order, R, G, B, A (the order the
//   libraries of the deeper formats take), 0..65535; a row starts at a 4-byte boundary, so
//   Row(y) may be read as uint16_t.
// - Gray layouts hold one level for red, green and blue alike.
// Rows are padded to 4 bytes as for every layout (RowBytes). Converting between any two
// layouts (SetPixelLayout) keeps alpha where both have it, becomes opaque where the target
// has none (no mixing: drawing onto a canvas mixes, DrawOn), widens 8 bits as v x 257 and
// narrows 16 bits to the nearest 8-bit level; colour becomes gray as
// (299 R + 587 G + 114 B) / 1000, rounded.
enum class PixelLayout : uint8_t {
    DeviceFormat = 0,  // B, G, R, 0
    Indexed1 = 1,
    Indexed4 = 2,
    Indexed8 = 3,
    Rgb15 = 4,
    Rgb16 = 5,
    Bgr24 = 6,
    Bgrx32 = 7,        // B, G, R, 0
    CustomFormat = 8,  // other bit fields, only from a BMP file
    Bgra32 = 9,        // B, G, R, A: 8 bits each, straight alpha
    GrayAlpha16 = 10,  // gray, alpha: 8 bits each, straight alpha
    Gray16 = 11,       // gray: one 16-bit sample
    GrayAlpha32 = 12,  // gray, alpha: 16 bits each, straight alpha
    Rgb48 = 13,        // R, G, B: 16 bits each
    Rgba64 = 14,       // R, G, B, A: 16 bits each, straight alpha
};

int BitsPerPixel(PixelLayout layout);
inline bool IsIndexed(PixelLayout l) {
    return l == PixelLayout::Indexed1 || l == PixelLayout::Indexed4 || l == PixelLayout::Indexed8;
}
// Whether the layout has an alpha sample.
inline bool HasAlpha(PixelLayout l) {
    return l == PixelLayout::Bgra32 || l == PixelLayout::GrayAlpha16 || l == PixelLayout::GrayAlpha32 ||
           l == PixelLayout::Rgba64;
}
// Whether the layout's samples are 16 bits.
inline bool IsDeep(PixelLayout l) {
    return l == PixelLayout::Gray16 || l == PixelLayout::GrayAlpha32 || l == PixelLayout::Rgb48 ||
           l == PixelLayout::Rgba64;
}
inline bool IsGray(PixelLayout l) {
    return l == PixelLayout::GrayAlpha16 || l == PixelLayout::Gray16 || l == PixelLayout::GrayAlpha32;
}
// The layout that holds what a picture has: colour or gray, alpha or none, 8 or 16 bits.
// Colour without alpha at 8 bits is Bgr24.
PixelLayout LayoutOf(bool gray, bool alpha, bool deep);
// Bytes of a row of width pixels at bpp bits, padded to a multiple of 4.
inline int64_t RowBytes(int64_t width, int bpp) { return ((width * bpp + 31) / 32) * 4; }
// How many entries of palette a picture of layout can use: an indexed picture only holds
// indexes its bits reach, whatever the table's length; a direct one counts them all.
inline size_t ReachableEntries(const TPalette& palette, PixelLayout layout) {
    if (!IsIndexed(layout)) return palette.size();
    return std::min(palette.size(), size_t(1) << BitsPerPixel(layout));
}

// The bit fields of a 16- or 32-bit picture.
struct BitFields {
    int bitCount = 0;
    uint32_t red = 0, green = 0, blue = 0;
    bool operator==(const BitFields&) const = default;
};

// Pixel memory is filled by whoever makes it (white, a brush, a decoder), so allocating it
// must not pay for zeroing as well: large pictures would be written twice. Large areas are
// also asked for in huge pages, which cuts the page faults of a first touch a hundredfold.
void* AllocatePixelMemory(size_t bytes);
void FreePixelMemory(void* p, size_t bytes) noexcept;

template <class T>
struct DefaultInitAllocator {
    using value_type = T;
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixelMemory(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreePixelMemory(p, n * sizeof(T)); }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const DefaultInitAllocator<U>&) const noexcept {
        return true;
    }
};
using PixelBuffer = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

class Bitmap : public TGraphic {
public:
    Bitmap() = default;
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;
    ~Bitmap() override = default;

    // --- the graphic interface ---
    void LoadFromStream(TStream& stream) override;  // BMP
    // The same; with keepAlpha a 32-bit file whose fields give alpha the top byte keeps it
    // (Bgra32) where its pixels differ in it: one whose alpha is 255 everywhere is opaque,
    // and one whose alpha is 0 everywhere was written by a program that left the byte
    // unused, so it is opaque too.
    void LoadBmp(TStream& stream, bool keepAlpha);
    // Whether the BMP file at the stream's position holds fewer bytes of uncompressed pixel
    // rows than its headers call for, known from the headers alone, before any pixel memory
    // is made; the position is set back. False for RLE data and for a file the loader refuses.
    static bool PixelRowsCutShort(TStream& stream);
    // The size the BMP file's headers at the stream's position give, read as loading reads
    // them (the stream is left after the headers); false for headers the loader refuses.
    static bool ReadBmpSize(TStream& stream, int64_t& width, int64_t& height);
    void SaveToStream(TStream& stream) override;  // BMP
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool Empty() const override { return width_ == 0 || height_ == 0; }
    const char* ClassName() const override { return "TBitmap"; }
    void DrawOn(Bitmap& canvas, const TRect& rect) override;
    void CopyPictureFrom(TGraphic& source) override;
    bool CopyPictureTo(TGraphic& target) override;

    // --- size and format ---
    void SetWidth(int width);
    void SetHeight(int height);
    // The same as SetWidth then SetHeight, in one allocation.
    void SetSize(int width, int height);
    PixelLayout Layout() const { return layout_; }
    void SetPixelLayout(PixelLayout layout);
    int BitsPerPixel() const;
    int RowStride() const { return static_cast<int>(stride_); }
    // Bit fields of a CustomFormat picture (or Rgb16's standard ones).
    const BitFields& Fields() const { return fields_; }

    // --- palette ---
    const TPalette& Palette() const { return palette_; }
    // Re-renders the pixels into the new colour table; on an empty Bitmap only records it.
    void SetPalette(const TPalette& palette);
    // Replaces the colour table without touching the pixel indexes.
    void SetPaletteEntries(const TPalette& palette) { palette_ = palette; }
    // The alpha of each entry of an indexed picture (straight, as in the alpha layouts),
    // entry i at i; entries past its end, and every entry when it is empty, are opaque.
    // Kept beside the colour table: SetPaletteEntries leaves it, SetPalette and a change of
    // layout end it.
    const std::vector<uint8_t>& PaletteAlpha() const { return paletteAlpha_; }
    void SetPaletteAlpha(std::vector<uint8_t> alpha) { paletteAlpha_ = std::move(alpha); }
    // Whether the picture can hold pixels that are not opaque: a layout with alpha, or an
    // indexed picture with entries that have it.
    bool HoldsAlpha() const { return HasAlpha(layout_) || !paletteAlpha_.empty(); }

    // --- pixels ---
    // Row y, row 0 the top row, whatever the storage order.
    uint8_t* Row(int y);
    const uint8_t* Row(int y) const;
    bool TopDown() const { return topDown_; }
    // The colour of one pixel (slow; for tests and odd spots).
    RGBColor PixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, RGBColor c);
    // Row y as blue, green, red, 0 quadruplets; out holds Width() * 4 bytes. A layout with
    // alpha gives its straight colours; a deep one its nearest 8-bit levels.
    void ReadRowBgrx(int y, uint8_t* out) const;
    // Sets pixels [x0, x0+n) of row y from B, G, R, x quadruplets in this Bitmap's format
    // (nearest entry for indexed formats); pixels whose mask byte is 0 are skipped. A
    // layout with alpha makes them opaque.
    void WriteRowBgrx(int y, int x0, int n, const uint8_t* bgrx, const uint8_t* mask = nullptr);
    // Row y as blue, green, red, alpha quadruplets of 8 bits (alpha 255 for an opaque
    // layout); out holds Width() * 4 bytes.
    void ReadRowBgra(int y, uint8_t* out) const;
    // Sets pixels [x0, x0+n) of row y from B, G, R, A quadruplets; a layout without alpha
    // takes the colours and drops the alpha.
    void WriteRowBgra(int y, int x0, int n, const uint8_t* bgra);
    // Row y as red, green, blue, alpha of 16 bits each, 8-bit samples widened (v x 257);
    // out holds Width() * 4 values.
    void ReadRowRgba64(int y, uint16_t* out) const;
    // Sets pixels [x0, x0+n) of row y from R, G, B, A of 16 bits each.
    void WriteRowRgba64(int y, int x0, int n, const uint16_t* rgba);
    // The alpha of one pixel at 8 bits: 255 for an opaque layout (slow; for tests and odd spots).
    uint8_t PixelAlpha(int x, int y) const;

    // --- transparency and the canvas ---
    // Automatic (nullopt): the bottom-left pixel's colour when drawn (white for Indexed1).
    std::optional<RGBColor> TransparentKey() const { return transparentKey_; }
    void SetTransparentKey(std::optional<RGBColor> key) { transparentKey_ = key; }
    RGBColor EffectiveTransparentKey() const;
    RGBColor BrushColor() const { return brushColor_; }
    void SetBrushColor(RGBColor c) { brushColor_ = c; }

    void DrawGraphic(int x, int y, TGraphic* graphic);
    void StretchDrawGraphic(const TRect& rect, TGraphic* graphic);
    void FillCanvasRect(const TRect& rect);
    // Copies srcRect of source into dstRect here, scaled, without transparency.
    void CopyCanvasRect(const TRect& dstRect, const Bitmap& source, const TRect& srcRect);
    // Marks the canvas as used (later size changes fill with BrushColor).
    void TouchCanvas() { canvasUsed_ = true; }

    // CopyPictureFrom(source) that takes over source's pixel memory instead of copying it;
    // source is left empty.
    void MovePictureFrom(Bitmap& source);

    // Frees the pixels; the Bitmap becomes empty (format and palette kept).
    void Clear();

    // BMP fields carried from a file to a later save.
    int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
    uint32_t ColorsImportant = 0;
    // Set by a decoder whose data ended before the picture did (a BMP's rows, a JPEG cut
    // short): the missing pixels are filled, so the picture is not the file's and must not
    // replace it.
    bool DataEndedEarly = false;

private:
    void Reallocate(int width, int height);
    void ConvertTo(PixelLayout layout, const TPalette& table);
    // Nearest-pixel copy of src into dst of canvas: the way of copying is chosen once, each way is one function.
    struct ScaleMap;
    void DrawScaled(Bitmap& canvas, const TRect& dst, const TRect& src, bool useTransparency) const;
    void CopyScaledIndexes(Bitmap& canvas, const ScaleMap& map) const;
    void CopyScaledRows(Bitmap& canvas, const ScaleMap& map) const;
    void CopyScaledPixels(Bitmap& canvas, const ScaleMap& map) const;
    void ShrinkScaledIndexed1(Bitmap& canvas, const ScaleMap& map, std::optional<RGBColor> key) const;
    void DrawScaledColors(Bitmap& canvas, const ScaleMap& map, std::optional<RGBColor> key) const;
    void DrawScaledWide(Bitmap& canvas, const ScaleMap& map) const;
    uint8_t* RowUnchecked(int y) { return pixels_.data() + (topDown_ ? y : height_ - 1 - y) * stride_; }
    const uint8_t* RowUnchecked(int y) const { return pixels_.data() + (topDown_ ? y : height_ - 1 - y) * stride_; }
    friend class BmpCodec;
    TNearestColorFinder& Finder() const;
    mutable std::shared_ptr<TNearestColorFinder> finder_;  // for palette_, made on demand
    struct RowTableCache {
        TPalette palette;
        uint32_t bgrx[256];
    };
    const uint32_t* RowTable() const;
    mutable std::unique_ptr<RowTableCache> rowTable_;  // never shared between copies

    int width_ = 0, height_ = 0;
    PixelLayout layout_ = PixelLayout::DeviceFormat;
    bool layoutSet_ = false;
    BitFields fields_;
    TPalette palette_;
    std::vector<uint8_t> paletteAlpha_;
    PixelBuffer pixels_;
    size_t stride_ = 0;
    bool topDown_ = false;
    std::optional<RGBColor> transparentKey_;
    RGBColor brushColor_ = kWhite;
    bool canvasUsed_ = false;
};

// A new, white Bitmap of the given size in model's pixel layout. An indexed picture keeps
// its own colour table (and the alpha of its entries): a standard one would posterise it.
Bitmap BlankLike(const Bitmap& model, int width, int height);

}  // namespace vorlix
