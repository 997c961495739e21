/*
 * Parses an EXIF block into the offsets of the few values that matter, then patches a copy of it
 * in place. The reader walks from IFD0 down into the sub-IFDs, proving bounds before it reads and
 * pushing UsedEnd past what it meets. Fitting reads the block first, overwrites numbers at the
 * recorded offsets, zeroes the thumbnail link, cuts at UsedEnd and reads the result once more. No
 * value changes its size, so the offsets stay valid throughout.
 */
#include "pixels/meta/exif.h"

#include <algorithm>
#include <set>

#include "pixels/big_endian.h"
#include "pixels/little_endian.h"

namespace vorlix {

namespace {

// The tags that matter here.
constexpr uint16_t kTagImageWidth = 0x0100;
constexpr uint16_t kTagImageLength = 0x0101;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagInteropIfd = 0xA005;
constexpr uint16_t kTagPixelXDimension = 0xA002;
constexpr uint16_t kTagPixelYDimension = 0xA003;

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// Bytes per value of each TIFF field type; 0 for a type this reader does not know.
constexpr uint8_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};

// No real block has more IFDs than IFD0, Exif, GPS, Interoperability and the thumbnail.
constexpr int kMaxIfds = 8;

// Serves a single Read: info_ and seen_ gather over the walk and are not reset. The data is
// borrowed and must outlive the reader.
class ExifReader {
public:
    ExifReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    TExifInfo Read() {
        if (size_ < 8) throw EBadMetadata("EXIF block too short");
        if (data_[0] == 'I' && data_[1] == 'I') info_.BigEndian = false;
        else if (data_[0] == 'M' && data_[1] == 'M') info_.BigEndian = true;
        else throw EBadMetadata("EXIF block without a TIFF header");
        // BigEndian has to be set by now, because U16 and U32 choose the byte order from it.
        if (U16(2) != 42) throw EBadMetadata("EXIF block without a TIFF header");
        Use(0, 8);
        const uint32_t ifd0 = U32(4);
        ReadIfd(ifd0, 0);
        return info_;
    }

private:
    enum Ifd { Ifd0, ExifIfd, GpsIfd, InteropIfd };

    // Neither U16 nor U32 checks bounds; the caller must have proved that the bytes lie inside the
    // block.
    uint16_t U16(size_t at) const {
        const uint8_t* p = data_ + at;
        return info_.BigEndian ? BE16(p) : LE16(p);
    }
    uint32_t U32(size_t at) const {
        const uint8_t* p = data_ + at;
        return info_.BigEndian ? BE32(p) : LE32(p);
    }
    // UsedEnd only grows, so IFDs and values may lie in the block in any order.
    void Use(size_t at, size_t n) { info_.UsedEnd = std::max(info_.UsedEnd, at + n); }

    void ReadIfd(uint32_t offset, int kind) {
        // The offset is recorded before anything is read there, so a loop of links ends here
        // instead of recursing without end. Two links to one IFD are refused as well.
        if (!seen_.insert(offset).second) throw EBadMetadata("EXIF IFDs point back at one another");
        if (int(seen_.size()) > kMaxIfds) throw EBadMetadata("EXIF block with too many IFDs");
        if (offset < 8 || offset > size_ || size_ - offset < 2) throw EBadMetadata("EXIF IFD outside the block");
        const size_t count = U16(offset);
        const size_t entries = size_t(offset) + 2;
        // With size_ 100 and offset 60, entries is 62 and 38 / 12 leaves room for 3 entries. Three
        // of them leave 2 bytes, too few for a link: accepted in a sub-IFD, an error in IFD0.
        if ((size_ - entries) / 12 < count) throw EBadMetadata("EXIF IFD entries outside the block");
        // Only IFD0 needs its link to a next IFD; writers often end the others without one.
        const bool linked = size_ - entries - count * 12 >= 4;
        if (kind == Ifd0 && !linked) throw EBadMetadata("EXIF IFD entries outside the block");
        Use(offset, 2 + count * 12 + (linked ? 4 : 0));
        for (size_t i = 0; i < count; ++i) ReadEntry(entries + i * 12, kind);
        if (kind == Ifd0) {
            info_.NextIfdLink = entries + count * 12;
            const uint32_t next = U32(info_.NextIfdLink);
            // The thumbnail's IFD is checked like the others but not counted as used.
            if (next != 0) CheckThumbnailIfd(next);
        }
    }

    // An entry has 12 bytes: tag at 0, type at 2, count at 4, and at 8 the value or its offset.
    // Sub-IFD links are followed only from the IFD kind that may hold them; entries of the GPS and
    // Interoperability IFDs are just bounds-checked and counted as used.
    void ReadEntry(size_t at, int kind) {
        const uint16_t tag = U16(at);
        const uint16_t type = U16(at + 2);
        const uint32_t count = U32(at + 4);
        const size_t unit = type < std::size(kTypeSize) ? kTypeSize[type] : 0;
        if (unit == 0) {
            // A type from a later TIFF revision: its value, wherever it lies, is kept.
            Use(0, size_);
            return;
        }
        // Division comes before the product: with a 32-bit size_t, 0x20000000 values of 8 bytes
        // would wrap to 0 and pass for a value inside the entry.
        if (count > size_ / unit) throw EBadMetadata("EXIF value outside the block");
        const size_t bytes = unit * count;
        size_t valueAt = at + 8;
        // Up to 4 bytes sit in the entry, which ReadIfd has already counted. Three LONGs take 12,
        // so the field holds their offset instead.
        if (bytes > 4) {
            valueAt = U32(at + 8);
            if (valueAt < 8 || valueAt > size_ || size_ - valueAt < bytes)
                throw EBadMetadata("EXIF value outside the block");
            Use(valueAt, bytes);
        }
        // The tags changed later hold one number, inside the entry.
        const bool number = (type == kTypeShort || type == kTypeLong) && count == 1;
        const TExifValueAt value{valueAt, type};
        auto subIfd = [&](int subKind) {
            if (!number) throw EBadMetadata("EXIF IFD link of the wrong type");
            // A SHORT fills the first two of the four value bytes, so reading it as a LONG in a
            // big-endian block would give it shifted up by 16 bits.
            ReadIfd(type == kTypeShort ? U16(valueAt) : U32(valueAt), subKind);
        };
        if (kind == Ifd0) {
            if (tag == kTagOrientation && number) {
                const uint32_t v = type == kTypeShort ? U16(valueAt) : U32(valueAt);
                // The first tag decides and later ones can only report a conflict: 6 then 3 keeps
                // Orientation 6 and sets OrientationsDisagree. Raw values are compared, so 0 then
                // 1 disagree although both mean 1 here.
                if (info_.OrientationValues.empty()) {
                    info_.OrientationTag = v;
                    info_.OrientationOutOfRange = v < 1 || v > 8;
                    info_.Orientation = info_.OrientationOutOfRange ? 1 : int(v);
                } else if (v != info_.OrientationTag) {
                    info_.OrientationsDisagree = true;
                }
                info_.OrientationValues.push_back(value);
            } else if (tag == kTagImageWidth && number) {
                info_.Width = value;
            } else if (tag == kTagImageLength && number) {
                info_.Height = value;
            } else if (tag == kTagExifIfd) {
                subIfd(ExifIfd);
            } else if (tag == kTagGpsIfd) {
                subIfd(GpsIfd);
            }
        } else if (kind == ExifIfd) {
            if (tag == kTagPixelXDimension && number) info_.PixelWidth = value;
            else if (tag == kTagPixelYDimension && number) info_.PixelHeight = value;
            else if (tag == kTagInteropIfd) subIfd(InteropIfd);
        }
    }

    // Runs after IFD0's entries, so seen_ already holds every sub-IFD and a thumbnail link to one
    // of them is refused. Only the size of the entry table is checked; its entries are not
    // followed.
    void CheckThumbnailIfd(uint32_t offset) {
        if (!seen_.insert(offset).second) throw EBadMetadata("EXIF IFDs point back at one another");
        if (offset < 8 || offset > size_ || size_ - offset < 2) throw EBadMetadata("EXIF IFD outside the block");
        const size_t count = U16(offset);
        if ((size_ - offset - 2) / 12 < count) throw EBadMetadata("EXIF IFD entries outside the block");
    }

    const uint8_t* data_;
    size_t size_;
    TExifInfo info_;
    std::set<uint32_t> seen_;
};

// Writes in the tag's own type and byte order. A SHORT is capped, so a width of 70000 is stored as
// 65535. Offset 0 can mark an absent tag because the header lies there.
void PutNumber(std::vector<uint8_t>& block, const TExifInfo& info, const TExifValueAt& at, uint32_t value) {
    if (at.Offset == 0) return;
    uint8_t* p = block.data() + at.Offset;
    if (at.Type == kTypeShort) {
        const uint16_t v = uint16_t(std::min<uint32_t>(value, 0xFFFF));
        if (info.BigEndian) PutBE16(p, v);
        else PutLE16(p, v);
    } else if (info.BigEndian) {
        PutBE32(p, value);
    } else {
        PutLE32(p, value);
    }
}

}  // namespace

TExifInfo ReadExif(const uint8_t* data, size_t size) { return ExifReader(data, size).Read(); }

std::vector<uint8_t> FitExif(const std::vector<uint8_t>& block, bool orientationApplied, int width, int height) {
    const TExifInfo info = ReadExif(block.data(), block.size());
    std::vector<uint8_t> out(block);
    // A single tag in range stays untouched unless the pixels were turned. Otherwise 6 and 3 both
    // become 6, and a lone 9 becomes 1.
    if (orientationApplied || info.OrientationsDisagree || info.OrientationOutOfRange)
        for (const TExifValueAt& at : info.OrientationValues)
            PutNumber(out, info, at, orientationApplied ? 1 : uint32_t(info.Orientation));
    PutNumber(out, info, info.Width, uint32_t(width));
    PutNumber(out, info, info.Height, uint32_t(height));
    PutNumber(out, info, info.PixelWidth, uint32_t(width));
    PutNumber(out, info, info.PixelHeight, uint32_t(height));
    // Unlinked, the thumbnail's bytes are dead weight wherever they lie; cut off when they
    // come last, as they do in what cameras write.
    std::fill_n(out.begin() + std::ptrdiff_t(info.NextIfdLink), 4, uint8_t(0));
    // UsedEnd covers the four link bytes, so the cut cannot remove the zero just written. After a
    // field of unknown type it equals the block's size and nothing is cut.
    if (info.UsedEnd < out.size()) out.resize(info.UsedEnd);
    // IFDs that share bytes may read differently once a value is changed.
    const TExifInfo fitted = ReadExif(out.data(), out.size());
    // A size written after the orientation may have landed on its bytes; the second reading shows
    // that.
    if (orientationApplied && fitted.Orientation != 1) throw EBadMetadata("EXIF IFDs overlap");
    if (fitted.OrientationsDisagree || fitted.OrientationOutOfRange) throw EBadMetadata("EXIF IFDs overlap");
    return out;
}

}  // namespace vorlix
