// BMP files: reading every header size, bit fields, RLE8 and RLE4; writing the 40-byte form.
//
// The pixel memory of a Bitmap is laid out exactly as the rows of a BMP file (same row
// size, same storage order), so uncompressed pixels move in one read or one write.
#include <algorithm>
#include <cstring>
#include <limits>

#include "pixels/bitmap.h"
#include "pixels/little_endian.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace vorlix {

namespace {

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaskedInfoHeaderSize = 52;  // an info header that carries the masks itself
constexpr uint32_t kAlphaInfoHeaderSize = 56;   // one that carries the alpha mask as well
constexpr uint32_t kV4InfoHeaderSize = 108;     // what a picture with alpha is written with
constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kFileHeaderSize = 14;

enum Compression : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitFields = 3 };

[[noreturn]] void Invalid(ErrorKind kind = ErrorKind::InvalidData) {
    throw EInvalidGraphic("Bitmap image is not valid", kind);
}

// What the headers say, in one place.
struct BmpInfo {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0;  // signed: negative means top-down rows
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = biRGB;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    uint32_t colorsUsed = 0, colorsImportant = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    bool Core() const { return headerSize == kCoreHeaderSize; }
};

// Bit fields are read when each mask is one run of bits within the pixel and no two share a
// bit (a zero mask is a channel the file does not have); any other masks say nothing
// certain of the colours, and the file is refused rather than drawn wrong.
bool MasksReadable(const BmpInfo& h) {
    const uint32_t masks[] = {h.redMask, h.greenMask, h.blueMask};
    const uint64_t within = h.bitCount >= 32 ? 0xFFFFFFFFull : (1ull << h.bitCount) - 1;
    uint32_t seen = 0;
    for (const uint32_t m : masks) {
        if (m & ~within) return false;
        if (m & seen) return false;
        const uint32_t low = m & (~m + 1);            // the lowest bit set
        if (m && ((m + low) & m) != 0) return false;  // adding it carries through the whole run, or not
        seen |= m;
    }
    return seen != 0;
}

PixelLayout LayoutFor(const BmpInfo& h) {
    if ((h.bitCount == 16 || h.bitCount == 32) && h.compression == biBitFields && !MasksReadable(h)) Invalid();
    switch (h.bitCount) {
        case 1: return PixelLayout::Indexed1;
        case 4: return PixelLayout::Indexed4;
        case 8: return PixelLayout::Indexed8;
        case 24: return PixelLayout::Bgr24;
        case 16:
            if (h.compression != biBitFields) return PixelLayout::Rgb15;
            if (h.redMask == 0x7C00 && h.greenMask == 0x03E0 && h.blueMask == 0x001F) return PixelLayout::Rgb15;
            if (h.redMask == 0xF800 && h.greenMask == 0x07E0 && h.blueMask == 0x001F) return PixelLayout::Rgb16;
            return PixelLayout::CustomFormat;
        case 32:
            if (h.compression != biBitFields) return PixelLayout::Bgrx32;
            if (h.redMask == 0xFF0000 && h.greenMask == 0xFF00 && h.blueMask == 0xFF) return PixelLayout::Bgrx32;
            return PixelLayout::CustomFormat;
        default: Invalid();
    }
}

// RLE data is decoded straight into 32-bit pixels through the colour table: table holds
// 256 pixels as they lie in memory, an index past the palette black.
class RleDecoder {
public:
    RleDecoder(const std::vector<uint8_t>& data, const uint32_t* table, int width, int height, uint8_t* pixels,
               size_t stride, bool four)
        : data_(data), table_(table), width_(width), height_(height), pixels_(pixels), stride_(stride), four_(four) {}

    // Lines count in storage order; pixels never reached stay black. Runs that reach past
    // the right edge or the last line are clipped, and data that ends early simply stops.
    // Returns false when the data end before the end-of-bitmap code and the last line.
    bool Decode() {
        int64_t x = 0, line = 0;
        size_t p = 0;
        const size_t n = data_.size();
        while (p + 1 < n && line < height_) {
            uint8_t count = data_[p], value = data_[p + 1];
            p += 2;
            if (count > 0) {
                if (four_) {
                    uint8_t hi = value >> 4, lo = value & 15;
                    for (int i = 0; i < count && x < width_; ++i, ++x) Put(x, line, (i & 1) ? lo : hi);
                    if (x >= width_) x = width_;
                } else {
                    int64_t run = std::min<int64_t>(count, std::max<int64_t>(0, width_ - x));
                    for (int64_t i = 0; i < run; ++i) Put(x + i, line, value);
                    x += count;
                }
                continue;
            }
            switch (value) {
                case 0:  // end of line
                    x = 0;
                    ++line;
                    break;
                case 1:  // end of bitmap
                    return true;
                case 2:  // delta
                    if (p + 1 >= n) return false;
                    x += data_[p];
                    line += data_[p + 1];
                    p += 2;
                    break;
                default: {  // absolute run of `value` pixels
                    size_t bytes = four_ ? (size_t(value) + 1) / 2 : value;
                    size_t avail = std::min(bytes, n - p);
                    for (int i = 0; i < value; ++i, ++x) {
                        size_t byte = four_ ? size_t(i) / 2 : size_t(i);
                        if (byte >= avail) break;
                        uint8_t idx =
                            four_ ? ((i & 1) ? (data_[p + byte] & 15) : (data_[p + byte] >> 4)) : data_[p + byte];
                        if (x < width_) Put(x, line, idx);
                    }
                    p += bytes + (bytes & 1);  // absolute runs are padded to a 16-bit boundary
                    break;
                }
            }
        }
        // Without the end code, the data are whole when they reached the last pixel.
        return line >= height_ || (line == height_ - 1 && x >= width_);
    }

private:
    void Put(int64_t x, int64_t line, uint8_t index) {
        if (x < 0 || x >= width_ || line < 0 || line >= height_) return;
        std::memcpy(pixels_ + size_t(line) * stride_ + size_t(x) * 4, &table_[index], 4);
    }

    const std::vector<uint8_t>& data_;
    const uint32_t* table_;
    int64_t width_, height_;
    uint8_t* pixels_;
    size_t stride_;
    bool four_;
};

// What the headers say and where the pixels are, read without making any pixel memory.
struct BmpLayout {
    BmpInfo h;
    TPalette palette;  // at most 256 entries, padded with black up to 2^bits for indexed files
    int64_t width = 0, height = 0;
    bool topDown = false;
    bool rle = false;
    PixelLayout fileLayout = PixelLayout::DeviceFormat;
};

// The info header of headerSize bytes, its size field already read.
BmpInfo ReadInfoHeader(TStream& stream, uint32_t headerSize) {
    BmpInfo h;
    h.headerSize = headerSize;
    if (h.headerSize < kCoreHeaderSize) Invalid();
    // The header is read whole; its length is checked against the file before anything is made.
    if (int64_t(h.headerSize) - 4 > stream.Remaining()) throw EReadError();
    // Fields past the end of a header shorter than the masked one read as zeros.
    std::vector<uint8_t> fields(std::max<size_t>(h.headerSize - 4, kMaskedInfoHeaderSize - 4), 0);
    stream.ReadBuffer(fields.data(), h.headerSize - 4);
    const uint8_t* f = fields.data();
    if (h.Core()) {
        h.width = LE16(f);
        h.height = LE16(f + 2);
        h.planes = LE16(f + 4);
        h.bitCount = LE16(f + 6);
    } else {
        h.width = static_cast<int32_t>(LE32(f));
        h.height = static_cast<int32_t>(LE32(f + 4));
        h.planes = LE16(f + 8);
        h.bitCount = LE16(f + 10);
        h.compression = LE32(f + 12);
        h.imageSize = LE32(f + 16);
        h.xPelsPerMeter = static_cast<int32_t>(LE32(f + 20));
        h.yPelsPerMeter = static_cast<int32_t>(LE32(f + 24));
        h.colorsUsed = LE32(f + 28);
        h.colorsImportant = LE32(f + 32);
        if (h.headerSize >= kMaskedInfoHeaderSize) {
            h.redMask = LE32(f + 36);
            h.greenMask = LE32(f + 40);
            h.blueMask = LE32(f + 44);
        }
        if (h.headerSize >= kAlphaInfoHeaderSize) h.alphaMask = LE32(f + 48);
    }
    if (h.planes != 1) Invalid();
    switch (h.compression) {
        case biRGB: break;
        case biRLE8:
            if (h.bitCount != 8) Invalid();
            break;
        case biRLE4:
            if (h.bitCount != 4) Invalid();
            break;
        case biBitFields:
            if (h.bitCount != 16 && h.bitCount != 32) Invalid();
            break;
        default: Invalid();
    }
    if (h.headerSize == kInfoHeaderSize && h.compression == biBitFields) {
        h.redMask = stream.ReadU32LE();
        h.greenMask = stream.ReadU32LE();
        h.blueMask = stream.ReadU32LE();
    }
    return h;
}

// The colour table: at most 256 entries are kept, padded with black up to 2^bits so no
// pixel index reads past it; the rest of a longer table is skipped.
TPalette ReadColorTable(TStream& stream, const BmpInfo& h) {
    int64_t entries = h.colorsUsed;
    if (entries == 0 && h.bitCount <= 8) entries = int64_t(1) << h.bitCount;
    const int entrySize = h.Core() ? 3 : 4;
    if (entries * entrySize > stream.Remaining()) throw EReadError();
    const int64_t kept = std::min<int64_t>(entries, 256);
    std::vector<uint8_t> table(size_t(kept) * entrySize);
    stream.ReadBuffer(table.data(), table.size());
    if (entries > kept) stream.Seek((entries - kept) * entrySize, SeekOrigin::Current);
    TPalette palette;
    palette.reserve(256);
    for (int64_t i = 0; i < kept; ++i)
        palette.push_back(RGBColor(table[i * entrySize + 2], table[i * entrySize + 1], table[i * entrySize]));
    if (h.bitCount <= 8 && palette.size() < (size_t(1) << h.bitCount)) palette.resize(size_t(1) << h.bitCount, kBlack);
    return palette;
}

// File header, info header, colour table; the stream is left where the pixels start: at the
// offset the file names when it lies past the headers and inside the file.
BmpLayout ReadLayout(TStream& stream, int64_t start, int64_t end) {
    uint8_t fileHeader[kFileHeaderSize];
    stream.ReadBuffer(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') Invalid(ErrorKind::BadSignature);
    const uint32_t dataOffset = LE32(fileHeader + 10);

    BmpLayout l;
    l.h = ReadInfoHeader(stream, stream.ReadU32LE());
    l.fileLayout = LayoutFor(l.h);
    l.topDown = l.h.height < 0;
    l.width = l.h.width;
    l.height = l.topDown ? -l.h.height : l.h.height;
    if (l.width < 0) Invalid();
    l.rle = l.h.compression == biRLE8 || l.h.compression == biRLE4;
    l.palette = ReadColorTable(stream, l.h);

    const int64_t afterHeaders = stream.Position();
    if (int64_t(dataOffset) + start > afterHeaders && int64_t(dataOffset) + start < end)
        stream.SetPosition(start + dataOffset);
    return l;
}

}  // namespace

class BmpCodec {
public:
    static void Load(Bitmap& target, TStream& stream, bool keepAlpha);
    static void Save(const Bitmap& source, TStream& stream);

private:
    // An empty Bitmap with everything of the file but its pixels; target's drawing state kept.
    static Bitmap Pixelless(const BmpLayout& l, const Bitmap& target);
    static void ReadPixels(Bitmap& fresh, const BmpLayout& l, TStream& stream, bool keepAlpha);
};

Bitmap BmpCodec::Pixelless(const BmpLayout& l, const Bitmap& target) {
    const BmpInfo& h = l.h;
    Bitmap fresh;
    fresh.transparent_ = target.transparent_;
    fresh.transparentKey_ = target.transparentKey_;
    fresh.brushColor_ = target.brushColor_;
    fresh.canvasUsed_ = target.canvasUsed_;
    fresh.XPelsPerMeter = h.xPelsPerMeter;
    fresh.YPelsPerMeter = h.yPelsPerMeter;
    fresh.ColorsImportant = h.colorsImportant;
    fresh.layoutSet_ = true;
    fresh.topDown_ = l.topDown;
    fresh.layout_ = l.rle ? PixelLayout::DeviceFormat : l.fileLayout;
    if (fresh.layout_ == PixelLayout::CustomFormat) fresh.fields_ = {h.bitCount, h.redMask, h.greenMask, h.blueMask};
    else if (fresh.layout_ == PixelLayout::Rgb16) fresh.fields_ = {16, 0xF800, 0x07E0, 0x001F};
    else if (fresh.layout_ == PixelLayout::Rgb15) fresh.fields_ = {16, 0x7C00, 0x03E0, 0x001F};
    // An indexed file keeps its table; an RLE or direct one keeps it as a hint.
    fresh.palette_ = l.palette;
    return fresh;
}

// Makes the pixel memory and fills it from the stream; rows the file does not hold stay 0
// and mark the picture as ended early.
void BmpCodec::ReadPixels(Bitmap& fresh, const BmpLayout& l, TStream& stream, bool keepAlpha) {
    if (l.width > std::numeric_limits<int>::max() || l.height > std::numeric_limits<int>::max()) Invalid();
    CheckPixelLimit(l.width, l.height);
    const size_t stride = static_cast<size_t>(RowBytes(l.width, fresh.BitsPerPixel()));
    try {
        // Uncompressed rows are read over the buffer, so only RLE, which may leave pixels
        // unreached, needs it zeroed whole.
        if (l.rle) fresh.pixels_.assign(stride * size_t(l.height), 0);
        else fresh.pixels_.resize(stride * size_t(l.height));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources();
    }
    fresh.width_ = int(l.width);
    fresh.height_ = int(l.height);
    fresh.stride_ = stride;

    const int64_t available = std::max<int64_t>(0, stream.Remaining());
    if (!l.rle) {
        // Bytes missing at the end of a short file stay 0.
        size_t want = static_cast<size_t>(std::min<int64_t>(int64_t(fresh.pixels_.size()), available));
        stream.ReadBuffer(fresh.pixels_.data(), want);
        std::memset(fresh.pixels_.data() + want, 0, fresh.pixels_.size() - want);
        fresh.DataEndedEarly = want < fresh.pixels_.size();
        if (fresh.layout_ == PixelLayout::Bgrx32) {
            if (keepAlpha && l.h.compression == biBitFields && l.h.alphaMask == kAlphaMask) {
                // The padding of the rows is no pixel; 32-bit rows have none.
                bool anyBelow255 = false, anyAbove0 = false;
                for (size_t i = 3; i < fresh.pixels_.size(); i += 4) {
                    anyBelow255 |= fresh.pixels_[i] != 255;
                    anyAbove0 |= fresh.pixels_[i] != 0;
                }
                if (anyBelow255 && anyAbove0) {
                    fresh.layout_ = PixelLayout::Bgra32;
                    return;
                }
            }
            for (size_t i = 3; i < fresh.pixels_.size(); i += 4) fresh.pixels_[i] = 0;
        }
    } else {
        int64_t size = l.h.imageSize ? std::min<int64_t>(l.h.imageSize, available) : available;
        std::vector<uint8_t> data(static_cast<size_t>(size));
        stream.ReadBuffer(data.data(), data.size());
        fresh.DataEndedEarly = !RleDecoder(data, fresh.RowTable(), int(l.width), int(l.height), fresh.pixels_.data(),
                                           stride, l.h.compression == biRLE4)
                                    .Decode();
    }
}

void BmpCodec::Load(Bitmap& target, TStream& stream, bool keepAlpha) {
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    if (end - start <= 0) {
        target.Clear();
        return;
    }
    const BmpLayout l = ReadLayout(stream, start, end);
    Bitmap fresh = Pixelless(l, target);
    if (l.width == 0 || l.height == 0) {
        fresh.width_ = int(l.width);
        fresh.height_ = int(l.height);
    } else {
        ReadPixels(fresh, l, stream, keepAlpha);
    }
    target = std::move(fresh);
}

void BmpCodec::Save(const Bitmap& source, TStream& stream) {
    if (source.Empty() || source.pixels_.empty()) return;
    // A BMP holds alpha as B, G, R, A and no deeper samples: other layouts go as those.
    const PixelLayout own = source.layout_;
    if (own != PixelLayout::Bgra32 && (HasAlpha(own) || IsDeep(own))) {
        Bitmap copy(source);
        copy.SetPixelLayout(HasAlpha(own) ? PixelLayout::Bgra32 : PixelLayout::Bgr24);
        return Save(copy, stream);
    }
    const int bpp = source.BitsPerPixel();
    const bool alpha = own == PixelLayout::Bgra32;
    const bool masks = source.layout_ == PixelLayout::Rgb16 || source.layout_ == PixelLayout::CustomFormat;
    // Alpha needs a header that names its mask: the 108-byte one, masks inside it.
    const uint32_t infoSize = alpha ? kV4InfoHeaderSize : kInfoHeaderSize;

    // The colour table: an indexed picture always writes a full one so that readers, which
    // take "colours used 0" as 2^bits entries, never read pixels as table entries.
    TPalette table = source.palette_;
    if (IsIndexed(source.layout_)) {
        table.resize(ReachableEntries(table, source.layout_));
        if (table.empty()) table.assign(size_t(1) << bpp, kBlack);
    } else if (table.size() > 256) {
        table.resize(256);
    }

    const uint64_t headerAndTable = infoSize + (masks ? 12 : 0) + 4 * uint64_t(table.size());
    const uint64_t imageSize = uint64_t(source.stride_) * uint64_t(source.height_);
    const uint64_t fileSize = kFileHeaderSize + headerAndTable + imageSize;
    if (fileSize > std::numeric_limits<uint32_t>::max())
        throw EWriteError("Picture too large for a BMP file", ErrorKind::TooLarge);

    std::vector<uint8_t> head(kFileHeaderSize + headerAndTable, 0);
    uint8_t* p = head.data();
    p[0] = 'B';
    p[1] = 'M';
    PutLE32(p + 2, uint32_t(fileSize));
    PutLE32(p + 10, uint32_t(kFileHeaderSize + headerAndTable));
    uint8_t* info = p + kFileHeaderSize;
    PutLE32(info, infoSize);
    PutLE32(info + 4, uint32_t(source.width_));
    PutLE32(info + 8, uint32_t(source.topDown_ ? -source.height_ : source.height_));
    PutLE16(info + 12, 1);
    PutLE16(info + 14, uint16_t(bpp));
    PutLE32(info + 16, masks || alpha ? biBitFields : biRGB);
    PutLE32(info + 20, uint32_t(imageSize));
    PutLE32(info + 24, uint32_t(source.XPelsPerMeter));
    PutLE32(info + 28, uint32_t(source.YPelsPerMeter));
    PutLE32(info + 32, uint32_t(table.size()));
    PutLE32(info + 36, source.ColorsImportant);
    if (alpha) {
        PutLE32(info + 40, 0x00FF0000u);
        PutLE32(info + 44, 0x0000FF00u);
        PutLE32(info + 48, 0x000000FFu);
        PutLE32(info + 52, kAlphaMask);
        PutLE32(info + 56, 0x73524742u);  // 'sRGB': the colours are sRGB, no end points or curves follow
    }
    uint8_t* q = info + infoSize;
    if (masks) {
        PutLE32(q, source.fields_.red);
        PutLE32(q + 4, source.fields_.green);
        PutLE32(q + 8, source.fields_.blue);
        q += 12;
    }
    for (const RGBColor& c : table) {
        q[0] = c.b;
        q[1] = c.g;
        q[2] = c.r;
        q[3] = 0;
        q += 4;
    }
    stream.WriteBuffer(head.data(), head.size());
    stream.WriteBuffer(source.pixels_.data(), size_t(imageSize));
}

void Bitmap::LoadFromStream(TStream& stream) { BmpCodec::Load(*this, stream, false); }
void Bitmap::LoadBmp(TStream& stream, bool keepAlpha) { BmpCodec::Load(*this, stream, keepAlpha); }

bool Bitmap::PixelRowsCutShort(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    if (end - start <= 0) return false;
    bool cut = false;
    try {
        const BmpLayout l = ReadLayout(stream, start, end);
        if (!l.rle && l.width > 0 && l.height > 0)
            // remaining < row bytes x height, without the product that could overflow
            cut = std::max<int64_t>(0, stream.Remaining()) / l.height < RowBytes(l.width, l.h.bitCount);
    } catch (const Exception&) {
    }
    stream.SetPosition(start);
    return cut;
}
void Bitmap::SaveToStream(TStream& stream) { BmpCodec::Save(*this, stream); }

bool Bitmap::ReadBmpSize(TStream& stream, int64_t& width, int64_t& height) {
    try {
        const BmpLayout l = ReadLayout(stream, stream.Position(), stream.Size());
        width = l.width;
        height = l.height;
        return l.width > 0;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace vorlix
