/*
 * Hands out rows of raw pixels, either those of an existing Bitmap converted in place or those of
 * a new picture. A writer takes no memory until TargetRow is first called; AllocateBuffers then
 * builds the info header and a Bitmap block, which StoreIntoBitmap later moves into the target.
 * hasPixels_ says whether a block is held, and the writer's other steps go by it.
 */
#include "reduce/dib.h"

#include <algorithm>

#include "pixels/little_endian.h"
#include "platform/exceptions.h"
#include "reduce/reduce_error.h"

namespace vorlix {

TDIBReader::TDIBReader(Bitmap& bitmap, PixelLayout format) : TDIB(bitmap, format) { bitmap.SetPixelLayout(format); }

TDIBWriter::TDIBWriter(Bitmap& bitmap, PixelLayout format, int width, int height, const TPalette* palette)
    : TDIB(bitmap, format), width_(width), height_(height), palette_(palette) {
    // The checks come before any memory is taken. The writer's destructor does not run after a
    // throw here, so nothing is stored into the target.
    if (format != PixelLayout::Indexed8 && format != PixelLayout::Bgr24)
        throw EColorReduction("Unsupported PixelFormat");
    if (width <= 0 || height <= 0) throw EColorReduction("Invalid image dimensions");
}

TDIBWriter::~TDIBWriter() {
    // Storing must come first: ReleaseBuffers clears hasPixels_, after which StoreIntoBitmap would
    // do nothing.
    StoreIntoBitmap();  // moves only; cannot throw
    ReleaseBuffers();
}

void TDIBWriter::ReleaseBuffers() {
    info_.clear();
    info_.shrink_to_fit();
    pixels_ = Bitmap();
    hasPixels_ = false;
}

void TDIBWriter::EnsureBuffers() {
    // After StoreIntoBitmap, a further TargetRow starts a new picture here and reads palette_
    // again.
    if (!hasPixels_) AllocateBuffers();
}

void TDIBWriter::AllocateBuffers() {
    try {
        const bool indexed = format_ == PixelLayout::Indexed8;
        info_.assign(indexed ? 40 + 256 * 4 : 40, 0);
        uint8_t* h = info_.data();
        PutLE32(h + 0, 40);
        PutLE32(h + 4, uint32_t(width_));
        PutLE32(h + 8, uint32_t(height_));
        PutLE16(h + 12, 1);
        PutLE16(h + 14, indexed ? 8 : 24);
        // compression, image size and both resolutions stay 0
        tableEntries_ = 0;
        TPalette table;
        if (indexed) {
            // A palette of 300 colours is cut to 256; one of 16 fills 16 entries and leaves the
            // other 240 black.
            if (palette_) tableEntries_ = static_cast<int>(std::min<size_t>(palette_->size(), 256));
            PutLE32(h + 32, 256);
            PutLE32(h + 36, uint32_t(tableEntries_));
            table.assign(256, kBlack);
            for (int i = 0; i < tableEntries_; ++i) {
                const RGBColor& c = (*palette_)[i];
                uint8_t* e = h + 40 + 4 * i;
                e[0] = c.b;
                e[1] = c.g;
                e[2] = c.r;
                table[i] = c;
            }
        }

        Bitmap block;
        block.SetPixelLayout(format_);
        try {
            // Refuses a picture above the pixel limit and turns a failed allocation into
            // EOutOfResources; callers see either as this one error.
            block.SetSize(width_, height_);
        } catch (const EOutOfResources&) {
            throw EOutOfMemory("Failed to allocate memory for GIF DIB");
        }
        if (indexed) block.SetPaletteEntries(table);
        block.ColorsImportant = uint32_t(tableEntries_);
        pixels_ = std::move(block);
        // Set last, so a failure above leaves no half-built picture: the handler drops the buffers
        // and a later call starts again.
        hasPixels_ = true;
    } catch (...) {
        ReleaseBuffers();
        throw;
    }
}

const uint8_t* TDIBWriter::PixelBlock() const { return hasPixels_ ? pixels_.Row(height_ - 1) : nullptr; }

uint8_t* TDIBWriter::TargetRow(int y) {
    EnsureBuffers();
    if (y < 0 || y >= height_) throw EInvalidOperation("Scan line index out of range");
    return pixels_.Row(y);
}

void TDIBWriter::StoreIntoBitmap() {
    if (!hasPixels_) return;
    // The target takes the picture as if loaded from a file: size, layout, colour table
    // and rows; what belongs to its use (transparency, brush) stays its own.
    bool transparent = target_->Transparent();
    // Read before the move and put back after it, as the new picture brings its own settings.
    auto key = target_->TransparentKey();
    RGBColor brush = target_->BrushColor();
    *target_ = std::move(pixels_);
    target_->SetTransparent(transparent);
    target_->SetTransparentKey(key);
    target_->SetBrushColor(brush);
    pixels_ = Bitmap();
    // A second call, such as the destructor's, then finds nothing to do.
    hasPixels_ = false;
}

}  // namespace vorlix
