// The header chunk and the image store it owns.
#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/png/png_image.h"
#include "pixels/big_endian.h"
#include "pixels/color.h"
#include "platform/limits.h"

namespace vorlix {

namespace {

// The colour type and bit depth pairs the PNG standard allows.
bool IsStandardFormat(int colorType, int bitDepth) {
    // PrepareImageStore derives its layout from these pairs, so a pair added here needs a store
    // layout there too.
    switch (colorType) {
        case ctGrayscale: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case ctPaletted: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case ctTrueColor:
        case ctGrayscaleAlpha:
        case ctTrueColorAlpha: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

// Turns a failed allocation into the error that callers already get for a picture over the pixel
// limit.
std::vector<uint8_t> Allocate(size_t n, uint8_t fill) {
    try {
        return std::vector<uint8_t>(n, fill);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources();
    }
}

}  // namespace

std::unique_ptr<TChunk> TChunkIHDR::CreateSameKind(TPNGObject* owner) const {
    return std::make_unique<TChunkIHDR>(owner);
}

void TChunkIHDR::ReadBody(TStream& stream, const TChunkTypeCode& type, uint32_t length) {
    TChunk::ReadBody(stream, type, length);
    // Bytes after the thirteenth are accepted and ignored.
    if (payloadSize_ < 13) throw EPngInvalidIHDR();
    const uint8_t* p = payload_.data();
    uint32_t w = BE32(p), h = BE32(p + 4);
    // Tested while still unsigned: a width of 0x80000000 would turn negative in the cast below and
    // slip past a signed comparison.
    if (w > 65535 || h > 65535) throw EPNGSizeExceeds();
    Width = int32_t(w);
    Height = int32_t(h);
    BitDepth = p[8];
    ColorType = p[9];
    CompressionMethod = p[10];
    FilterMethod = p[11];
    InterlaceMethod = p[12];
    if (CompressionMethod != 0) throw EPNGUnknownCompression();
    if (InterlaceMethod > 1) throw EPNGUnknownInterlace();
    // A picture without pixels or of a format the standard does not know has no store
    // layout; refusing it here keeps every later reader inside its buffers.
    if (Width == 0 || Height == 0 || !IsStandardFormat(ColorType, BitDepth)) throw EPngInvalidIHDR();
    owner_->InterlaceKind = InterlaceMethod;
    // Resets the store and its palette, so a PLTE chunk has to be read after the header for its
    // colours to last.
    PrepareImageStore();
}

void TChunkIHDR::WriteBody(TStream& stream) const {
    uint8_t p[13];
    PutBE32(p, uint32_t(Width));
    PutBE32(p + 4, uint32_t(Height));
    p[8] = WrittenBitDepth();
    p[9] = ColorType;
    p[10] = CompressionMethod;
    p[11] = FilterMethod;
    // The interlace byte comes from the owner, not from InterlaceMethod, so changing InterlaceKind
    // after loading changes how the picture is saved.
    p[12] = owner_->InterlaceKind;
    WriteChunk(stream, p, sizeof p);
}

void TChunkIHDR::CopyChunk(const TChunk& source) {
    const auto* s = dynamic_cast<const TChunkIHDR*>(&source);
    if (!s) throw EPngError(EPngError::Reason::IncompatibleChunks);
    TChunk::CopyChunk(source);
    Width = s->Width;
    Height = s->Height;
    BitDepth = s->BitDepth;
    ColorType = s->ColorType;
    CompressionMethod = s->CompressionMethod;
    FilterMethod = s->FilterMethod;
    InterlaceMethod = s->InterlaceMethod;
    // Has to stand between the fields and the buffers: it derives stride, store depth and palette
    // use from the fields just copied, and it clears every buffer, which would wipe the source's
    // pixels if they were copied first.
    PrepareImageStore();
    pixelRows_ = s->pixelRows_;
    if (s->HasAlphaPlane()) alphaPlane_ = s->alphaPlane_;
    if (s->HasAlphaLowBytes()) alphaLow_ = s->alphaLow_;
    if (s->HasLowBytes()) lowBytes_ = s->lowBytes_;
    keyPlane_ = s->keyPlane_;
    colorTable_ = s->colorTable_;
    colorsUsed_ = s->colorsUsed_;
    displayPalette_ = s->displayPalette_;
}

// Assigning empty vectors lets go of the old memory before PrepareImageStore allocates again, so
// the two stores need not exist together. The colour table is not touched here.
void TChunkIHDR::ReleaseStore() {
    pixelRows_ = {};
    alphaPlane_ = {};
    alphaLow_ = {};
    lowBytes_ = {};
    keyPlane_ = {};
    displayPalette_.clear();
}

void TChunkIHDR::PrepareImageStore() {
    ReleaseStore();
    colorTable_ = {};
    colorsUsed_ = 0;
    usesPalette_ = ColorType == ctGrayscale || ColorType == ctPaletted || ColorType == ctGrayscaleAlpha;
    // The store knows only 1, 4, 8 and 24 bits per pixel. A 2-bit picture is held in 4 bits, and
    // 16-bit samples keep their high bytes here and their low bytes in lowBytes_.
    if (ColorType == ctTrueColor || ColorType == ctTrueColorAlpha) storeBits_ = 24;
    else storeBits_ = BitDepth == 1 ? 1 : BitDepth <= 4 ? 4 : 8;
    rowStride_ = int32_t(RowBytes(Width, storeBits_));
    // Comes before the allocations, so an oversized picture is refused without asking for its
    // memory.
    CheckPixelLimit(Width, Height);
    const size_t pixels = size_t(Width) * size_t(Height);
    if (ColorType == ctGrayscaleAlpha || ColorType == ctTrueColorAlpha) {
        alphaPlane_ = Allocate(pixels, 0);
        if (BitDepth == 16) alphaLow_ = Allocate(pixels, 0);
    }
    if (BitDepth == 16) lowBytes_ = Allocate(size_t(rowStride_) * size_t(Height), 0);
    if (usesPalette_) {
        TPalette palette;
        if (ColorType == ctPaletted) {
            palette = HalftonePalette();
        } else {
            // A 16-bit gray picture gets 256 steps, as only the high byte selects an entry.
            palette = GrayRamp(1 << (BitDepth == 16 ? 8 : BitDepth), owner_->GammaIn);
        }
        // Cuts or pads the palette to as many entries as a store index can name: 2, 16 or 256.
        palette.resize(size_t(1) << storeBits_, kBlack);
        SetDisplayPalette(palette);
    }
    pixelRows_ = Allocate(size_t(rowStride_) * size_t(Height), 0);
}

// Each pixel starts at 255, the value Resize also gives to pixels it adds.
void TChunkIHDR::PrepareKeyPlane() { keyPlane_ = Allocate(size_t(Width) * size_t(Height), 255); }

// Sets the colour table and the display palette together. Table entries beyond the new count keep
// their old colours, so colorsUsed_ marks how many are valid.
void TChunkIHDR::SetDisplayPalette(const TPalette& palette) {
    if (!usesPalette_) return;
    const size_t n = std::min<size_t>(palette.size(), 256);
    for (size_t i = 0; i < n; ++i) colorTable_[i] = TRGBQuad{palette[i].b, palette[i].g, palette[i].r, 0};
    colorsUsed_ = int(n);
    displayPalette_.assign(palette.begin(), palette.begin() + std::ptrdiff_t(n));
}

void TChunkIHDR::AdoptDisplayPalette(TPalette palette) {
    if (!usesPalette_) return;
    if (palette.size() > 256) palette.resize(256);
    // Leaves colorTable_ and colorsUsed_ alone: PLTE's WriteBody will write these colours, while
    // its Entry still returns those of the table.
    displayPalette_ = std::move(palette);
}

void TChunkIHDR::Resize(int32_t width, int32_t height) {
    if (width < 1 || height < 1) throw EPNGInvalidNewSize();
    if (width > 65535 || height > 65535) throw EPNGSizeExceeds();
    CheckPixelLimit(width, height);
    const int32_t stride = int32_t(RowBytes(width, storeBits_));
    const int32_t rows = std::min(height, Height);
    // Copies the part both widths share; bytes added on the right stay zero.
    const size_t rowBytes = size_t(std::min(stride, rowStride_));
    // New memory rows are bottom-up as well: picture row y sits at memory row height - 1 - y.
    auto moveRows = [&](const std::vector<uint8_t>& old) {
        std::vector<uint8_t> fresh = Allocate(size_t(stride) * size_t(height), 0);
        // Going from 3 rows to 5, picture row 0 moves from memory row 2 to memory row 4, and the
        // two new rows at the bottom of the picture are zero. A smaller height keeps the top rows.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(fresh.data() + size_t(height - 1 - y) * size_t(stride),
                        old.data() + size_t(Height - 1 - y) * size_t(rowStride_), rowBytes);
        return fresh;
    };
    std::vector<uint8_t> pixels = moveRows(pixelRows_);
    std::vector<uint8_t> low;
    if (HasLowBytes()) low = moveRows(lowBytes_);
    auto movePlane = [&](const std::vector<uint8_t>& old) {
        // These planes are stored top row first with one byte per pixel, so rows keep their index
        // and only the stride changes. Added pixels start at 255, which is opaque.
        std::vector<uint8_t> plane = Allocate(size_t(width) * size_t(height), 255);
        const size_t n = size_t(std::min(width, Width));
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(plane.data() + size_t(y) * size_t(width), old.data() + size_t(y) * size_t(Width), n);
        return plane;
    };
    std::vector<uint8_t> alpha, alphaLow;
    if (HasAlphaPlane()) alpha = movePlane(alphaPlane_);
    if (HasAlphaLowBytes()) alphaLow = movePlane(alphaLow_);
    // The last allocation of the method, so it can go straight into the member. The others wait in
    // locals: if one of them throws, the old store and its size are still intact.
    if (HasKeyPlane()) keyPlane_ = movePlane(keyPlane_);
    pixelRows_ = std::move(pixels);
    lowBytes_ = std::move(low);
    alphaPlane_ = std::move(alpha);
    alphaLow_ = std::move(alphaLow);
    // The size and stride change last, because both lambdas read the old values to find the source
    // rows.
    Width = width;
    Height = height;
    rowStride_ = stride;
}

}  // namespace vorlix
