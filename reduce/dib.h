#pragma once
// Raw pixel rows for colour reduction and frame rendering: TDIBReader hands out the rows
// of a Bitmap in a chosen layout, TDIBWriter collects the rows of a new 8- or 24-bit
// picture in a buffer of its own and gives it to a target Bitmap when it is released.
#include <cstdint>
#include <vector>

#include "pixels/bitmap.h"

namespace vorlix {

class TDIB {
public:
    TDIB(Bitmap& target, PixelLayout format) : target_(&target), format_(format) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // The bytes of row y, row 0 the top row.
    virtual uint8_t* ScanLine(int y) = 0;
    Bitmap& Target() const { return *target_; }
    PixelLayout Format() const { return format_; }

protected:
    Bitmap* target_;  // not owned
    PixelLayout format_;
};

class TDIBReader final : public TDIB {
public:
    // Converts bitmap to format (the change stays after the reader is gone).
    TDIBReader(Bitmap& bitmap, PixelLayout format);
    uint8_t* ScanLine(int y) override { return SourceRow(y); }
    uint8_t* SourceRow(int y) { return target_->Row(y); }
    int Width() const { return target_->Width(); }
    int Height() const { return target_->Height(); }
};

class TDIBWriter final : public TDIB {
public:
    // format is Indexed8 or Bgr24; width and height are not 0. palette may be null and
    // must stay valid until the first TargetRow. No memory is taken yet.
    TDIBWriter(Bitmap& bitmap, PixelLayout format, int width, int height, const TPalette* palette);
    // Stores the picture into the target (when a row was ever asked for) and frees it.
    ~TDIBWriter() override;

    uint8_t* ScanLine(int y) override { return TargetRow(y); }
    // Row y of the new picture (row 0 the top), made writable on first use.
    uint8_t* TargetRow(int y);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The info header and, for Indexed8, the 256-entry colour table; empty until the first row.
    const std::vector<uint8_t>& InfoBlock() const { return info_; }
    // The start of the pixel rows, the bottom row first; null until the first row.
    const uint8_t* PixelBlock() const;
    int64_t RowSize() const { return RowBytes(width_, format_ == PixelLayout::Indexed8 ? 8 : 24); }

    // Gives the rows to the target now (what the destructor does otherwise).
    void StoreIntoBitmap();

private:
    void EnsureBuffers();
    void AllocateBuffers();
    void ReleaseBuffers();

    int width_, height_;
    const TPalette* palette_;
    int tableEntries_ = 0;
    std::vector<uint8_t> info_;
    // The rows live in a Bitmap of the target's final layout: its memory is the DIB's own
    // bottom-up, 4-byte-padded rows, so storing moves it into the target without a copy.
    Bitmap pixels_;
    bool hasPixels_ = false;
};

}  // namespace vorlix
