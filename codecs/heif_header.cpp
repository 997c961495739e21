/*
 * Reads a HEIF file's headers for two answers: the size of the primary picture once cropped and
 * turned, and the largest pixel count claimed by the size properties, HEVC parameter sets and grid
 * or overlay canvases it reads. ReadHeifHeader finds the meta box and ReadMeta parses it in
 * memory, listing the canvases whose descriptions lie elsewhere in the file; ReadHeifHeader then
 * fetches those from the stream. CheckHeifHeaderSize holds both answers against a limit and throws
 * when one is past it, which lets a decoder refuse a picture before its pixels are decoded.
 * Cursors point into the meta buffer and must not outlive it.
 */
#include "codecs/heif_header.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "codecs/library_rows.h"
#include "pixels/big_endian.h"
#include "platform/exceptions.h"
#include "platform/limits.h"

namespace vorlix {

namespace {

constexpr uint32_t kFtyp = FourCC("ftyp"), kMeta = FourCC("meta"), kPitm = FourCC("pitm"), kIinf = FourCC("iinf"),
                   kInfe = FourCC("infe"), kIprp = FourCC("iprp"), kIpco = FourCC("ipco"), kIpma = FourCC("ipma"),
                   kIspe = FourCC("ispe"), kIrot = FourCC("irot"), kImir = FourCC("imir"), kClap = FourCC("clap"),
                   kPixi = FourCC("pixi"), kIloc = FourCC("iloc"), kIdat = FourCC("idat"), kGrid = FourCC("grid"),
                   kIovl = FourCC("iovl"), kHvcC = FourCC("hvcC");

// A meta box larger than this is no picture's: real ones hold a few kilobytes, a grid of
// thousands of tiles some hundreds.
constexpr int64_t kMaxMetaBytes = 16 << 20;
// Boxes looked at before the meta box: ftyp, and perhaps free, skip or mdat.
constexpr int kMaxTopBoxes = 64;

// Bytes read front to back, every read checked against what is left.
class TCursor {
public:
    // Only pointers are held, so copying a cursor is cheap and gives an independent reading
    // position over the same bytes.
    TCursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    size_t Left() const { return size_t(end_ - p_); }
    // Compares with Left() before moving, so a huge n from the file cannot carry p_ beyond end_.
    bool Skip(size_t n) {
        if (n > Left()) return false;
        p_ += n;
        return true;
    }
    bool U8(uint32_t& v) {
        if (Left() < 1) return false;
        v = *p_++;
        return true;
    }
    bool U16(uint32_t& v) {
        if (Left() < 2) return false;
        v = BE16(p_);
        p_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (Left() < 4) return false;
        v = BE32(p_);
        p_ += 4;
        return true;
    }
    bool Uint(int bytes, uint32_t& v) { return bytes == 2 ? U16(v) : U32(v); }
    // A field of 0, 4 or 8 bytes, as iloc sizes its offsets and lengths.
    bool Sized(int bytes, uint64_t& v) {
        uint32_t hi = 0, lo = 0;
        // A width of 0 means the field is absent: it succeeds with value 0 and consumes nothing.
        // Widths other than 0, 4 and 8 fail, which ends the parsing of the iloc box.
        if (bytes == 0) return v = 0, true;
        if (bytes == 4) return U32(lo) && (v = lo, true);
        if (bytes == 8) return U32(hi) && U32(lo) && (v = uint64_t(hi) << 32 | lo, true);
        return false;
    }
    const uint8_t* Here() const { return p_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

struct TBox {
    uint32_t Type = 0;
    TCursor Body{nullptr, 0};
};

// The next box of a cursor over boxes: its type and a cursor over its contents alone.
std::optional<TBox> NextBox(TCursor& c) {
    const uint8_t* start = c.Here();
    uint32_t size32 = 0, type = 0;
    if (!c.U32(size32) || !c.U32(type)) return std::nullopt;
    // Size includes the header, so a box of size 24 has 16 bytes of contents, or 8 when the 64-bit
    // form with its 16-byte header is used.
    uint64_t size = size32, header = 8;
    if (size32 == 1) {
        uint32_t hi = 0, lo = 0;
        if (!c.U32(hi) || !c.U32(lo)) return std::nullopt;
        size = uint64_t(hi) << 32 | lo;
        header = 16;
    } else if (size32 == 0) {
        size = header + c.Left();
    }
    // Tested in this order because the unsigned subtraction would wrap when size is below header.
    if (size < header || size - header > c.Left()) return std::nullopt;
    TBox box{type, TCursor(start + header, size_t(size - header))};
    // The outer cursor moves past the contents at once, so a caller may leave box.Body partly read
    // and still find the next box.
    c.Skip(size_t(size - header));
    return box;
}

// A property's place in ipco, and the box itself.
struct TProperty {
    uint32_t Type = 0;
    TCursor Body{nullptr, 0};
};

bool ReadPrimaryId(TCursor c, uint32_t& id) {
    uint32_t version = 0;
    if (!c.U8(version) || !c.Skip(3)) return false;
    return c.Uint(version == 0 ? 2 : 4, id);
}

// The item type of id in the iinf box, from its infe entries (versions 2 and 3 name it).
uint32_t ItemType(TCursor c, uint32_t id) {
    uint32_t version = 0, count = 0;
    if (!c.U8(version) || !c.Skip(3) || !c.Uint(version == 0 ? 2 : 4, count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::optional<TBox> infe = NextBox(c);
        if (!infe) return 0;
        if (infe->Type != kInfe) continue;
        uint32_t v = 0, itemId = 0, type = 0;
        // Entries before version 2 carry no four-letter type here and are passed over.
        if (!infe->Body.U8(v) || !infe->Body.Skip(3) || v < 2) continue;
        if (!infe->Body.Uint(v == 2 ? 2 : 4, itemId) || !infe->Body.Skip(2) || !infe->Body.U32(type)) return 0;
        if (itemId == id) return type;
    }
    return 0;
}

// width x height, saturated: claims are as large as a file likes.
int64_t Pixels(uint32_t width, uint32_t height) {
    // Two 32-bit factors always fit an unsigned 64-bit product, but not always a signed one:
    // 0xFFFFFFFF squared is above INT64_MAX and is returned as INT64_MAX.
    const uint64_t product = uint64_t(width) * uint64_t(height);
    return product > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(product);
}

// Every item's type, from the infe entries of the iinf box (versions 2 and 3 name it).
std::vector<std::pair<uint32_t, uint32_t>> ItemTypes(TCursor c) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    uint32_t version = 0, count = 0;
    if (!c.U8(version) || !c.Skip(3) || !c.Uint(version == 0 ? 2 : 4, count)) return out;
    // The count comes from the file, so the loop is capped at 65536 entries; it also ends at the
    // first entry that does not parse, keeping the types found so far.
    for (uint32_t i = 0; i < count && i < 0x10000; ++i) {
        std::optional<TBox> infe = NextBox(c);
        if (!infe) return out;
        if (infe->Type != kInfe) continue;
        uint32_t v = 0, itemId = 0, type = 0;
        if (!infe->Body.U8(v) || !infe->Body.Skip(3) || v < 2) continue;
        if (!infe->Body.Uint(v == 2 ? 2 : 4, itemId) || !infe->Body.Skip(2) || !infe->Body.U32(type)) return out;
        out.push_back({itemId, type});
    }
    return out;
}

// Where an item's data starts: in the idat box (construction method 1) or in the file
// (method 0), from its first extent.
struct TItemPlace {
    uint32_t Id = 0;
    uint32_t Method = 0;
    uint64_t Offset = 0;
};

std::vector<TItemPlace> ItemPlaces(TCursor c) {
    std::vector<TItemPlace> out;
    uint32_t version = 0, sizes = 0, sizes2 = 0, count = 0;
    if (!c.U8(version) || !c.Skip(3) || version > 2 || !c.U8(sizes) || !c.U8(sizes2)) return out;
    // Two bytes pack four field widths of four bits each: sizes 0x44 means 4-byte offsets and
    // 4-byte lengths. The last nibble is an index width only from version 1 on.
    const int offsetSize = int(sizes >> 4), lengthSize = int(sizes & 15), baseSize = int(sizes2 >> 4);
    const int indexSize = version >= 1 ? int(sizes2 & 15) : 0;
    if (!c.Uint(version < 2 ? 2 : 4, count)) return out;
    for (uint32_t i = 0; i < count && i < 0x10000; ++i) {
        TItemPlace place;
        uint32_t method = 0, extents = 0;
        uint64_t base = 0;
        if (!c.Uint(version < 2 ? 2 : 4, place.Id)) return out;
        if (version >= 1 && !c.U16(method)) return out;
        place.Method = method & 15;
        // The two bytes skipped are the data reference index, which is not consulted.
        if (!c.Skip(2) || !c.Sized(baseSize, base) || !c.U16(extents)) return out;
        for (uint32_t e = 0; e < extents; ++e) {
            uint64_t index = 0, offset = 0, length = 0;
            // Every extent is read through, though only the first one's offset is kept, because
            // the next item starts after the last extent.
            if (!c.Sized(indexSize, index) || !c.Sized(offsetSize, offset) || !c.Sized(lengthSize, length)) return out;
            if (e == 0) place.Offset = base + offset;
        }
        out.push_back(place);
    }
    return out;
}

// The canvas a grid or an overlay's description gives; 0 where the bytes are too few.
int64_t CanvasPixels(uint32_t type, const uint8_t* p, size_t n) {
    TCursor c(p, n);
    uint32_t version = 0, flags = 0, w = 0, h = 0;
    if (!c.U8(version) || !c.U8(flags)) return 0;
    // The low flag bit chooses 32-bit width and height in place of 16-bit ones.
    const int field = (flags & 1) ? 4 : 2;
    if (type == kGrid && !c.Skip(2)) return 0;      // rows and columns, less one
    if (type == kIovl && !c.Skip(4 * 2)) return 0;  // the fill value of each channel
    if (!c.Uint(field, w) || !c.Uint(field, h)) return 0;
    return Pixels(w, h);
}

// Bits read from a NAL unit's payload with its emulation bytes (00 00 03) taken out.
class TBitReader {
public:
    // Expects the bytes after the NAL header. The payload 00 00 03 01 is stored as 00 00 01, since
    // the 03 is there only to keep start codes from appearing. At most 256 bytes are kept, and
    // reads beyond them fail in Bits.
    TBitReader(const uint8_t* p, size_t n) {
        int zeros = 0;
        for (size_t i = 0; i < n && bytes_.size() < 256; ++i) {
            if (zeros >= 2 && p[i] == 3) {
                zeros = 0;
                continue;
            }
            bytes_.push_back(p[i]);
            zeros = p[i] == 0 ? zeros + 1 : 0;
        }
    }
    // Takes bits from the most significant end: 1, 0, 1 give 5. Asking for 0 bits succeeds with 0,
    // which Golomb relies on for its shortest code.
    bool Bits(int n, uint32_t& v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= bytes_.size() * 8) return false;
            v = v << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1);
            ++at_;
        }
        return true;
    }
    // Exp-Golomb code: a run of zeros, a one, then as many further bits as there were zeros. For
    // 00101 there are two zeros and the rest is 01, so v = 4 - 1 + 1 = 4.
    bool Golomb(uint32_t& v) {
        int zeros = 0;
        uint32_t bit = 0;
        for (;;) {
            if (!Bits(1, bit)) return false;
            if (bit) break;
            // Stops at 31 zeros, the largest shift a 32-bit one can take below.
            if (++zeros > 31) return false;
        }
        uint32_t rest = 0;
        if (!Bits(zeros, rest)) return false;
        v = (uint32_t(1) << zeros) - 1 + rest;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

// The coded size of the sequence parameter set of an hvcC box; 0 where it has none.
int64_t HevcSequencePixels(TCursor c) {
    uint32_t arrays = 0;
    // The 22 bytes skipped are the fixed part of the decoder configuration; the number of NAL unit
    // arrays follows.
    if (!c.Skip(22) || !c.U8(arrays)) return 0;
    int64_t largest = 0;
    for (uint32_t a = 0; a < arrays; ++a) {
        uint32_t type = 0, count = 0;
        // Truncated input ends the search but keeps the largest size found so far.
        if (!c.U8(type) || !c.U16(count)) return largest;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t length = 0;
            if (!c.U16(length) || length > c.Left()) return largest;
            const uint8_t* nal = c.Here();
            // Done before the unit is examined, so that each continue below leaves the cursor on
            // the next unit.
            c.Skip(length);
            // The low six bits hold the NAL unit type, and 33 is a sequence parameter set. Its two
            // header bytes are skipped below, so a unit needs a third to hold anything.
            if ((type & 0x3F) != 33 || length < 3) continue;
            // After the NAL header: the sequence's numbers, its profile, tier and level
            // (with those of its sub-layers), its id and chroma format, then its size.
            TBitReader r(nal + 2, length - 2);
            uint32_t v = 0, subLayers = 0, w = 0, h = 0, chroma = 0;
            // Three bits give at most 7 sub-layers, which keeps the indexes within present[8].
            if (!r.Bits(4, v) || !r.Bits(3, subLayers) || !r.Bits(1, v)) continue;
            // These 96 bits are the general profile and tier (8), compatibility flags (32),
            // constraint flags (48) and level (8).
            if (!r.Bits(8, v) || !r.Bits(32, v) || !r.Bits(32, v) || !r.Bits(16, v) || !r.Bits(8, v)) continue;
            bool present[8][2] = {};
            bool ok = true;
            for (uint32_t i = 0; i < subLayers && ok; ++i) {
                uint32_t profile = 0, level = 0;
                ok = r.Bits(1, profile) && r.Bits(1, level);
                present[i][0] = profile != 0;
                present[i][1] = level != 0;
            }
            // With any sub-layers, the flag pairs are padded to eight pairs: 2 sub-layers are
            // followed by 6 unused pairs, 16 bits in all. With none, there is no padding.
            if (subLayers > 0)
                for (uint32_t i = subLayers; i < 8 && ok; ++i) ok = r.Bits(2, v);
            for (uint32_t i = 0; i < subLayers && ok; ++i) {
                // A sub-layer's profile takes 88 bits and its level 8, each stored only where its
                // flag was set. Missing one would misplace every field after it.
                if (present[i][0]) ok = r.Bits(32, v) && r.Bits(32, v) && r.Bits(24, v);
                if (ok && present[i][1]) ok = r.Bits(8, v);
            }
            if (!ok || !r.Golomb(v) || !r.Golomb(chroma)) continue;
            // Chroma format 3 (4:4:4) has one more bit, telling whether the colour planes are
            // coded separately.
            if (chroma == 3 && !r.Bits(1, v)) continue;
            if (!r.Golomb(w) || !r.Golomb(h)) continue;
            // This is the coded size, before any cropping the parameter set asks for.
            largest = std::max(largest, Pixels(w, h));
        }
    }
    return largest;
}

// The indexes (from 1) into ipco of the properties associated with id, in their order.
std::vector<uint32_t> Associations(TCursor c, uint32_t id) {
    std::vector<uint32_t> out;
    uint32_t version = 0, flags = 0, count = 0;
    if (!c.U8(version) || !c.U8(flags) || !c.Skip(2) || !c.U32(count)) return out;
    const bool wideIndex = (flags & 1) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t itemId = 0, n = 0;
        if (!c.Uint(version < 1 ? 2 : 4, itemId) || !c.U8(n)) return out;
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t v = 0;
            if (!(wideIndex ? c.U16(v) : c.U8(v))) return out;
            // The mask removes the bit that marks a property as essential: 0x81 stands for
            // property 1.
            if (itemId == id) out.push_back(v & (wideIndex ? 0x7FFF : 0x7F));
        }
        // The first entry found for id ends the search within this ipma box; ReadMeta goes through
        // the other ipma boxes itself.
        if (itemId == id) return out;
    }
    return out;
}

// A fraction of a clap box, rounded to the nearest whole pixel; nullopt when it is none.
std::optional<int64_t> Fraction(TCursor& c) {
    uint32_t n = 0, d = 0;
    if (!c.U32(n) || !c.U32(d) || d == 0) return std::nullopt;
    return (int64_t(n) + d / 2) / d;
}

// A grid's or an overlay's description that lies in the file, outside the meta box.
struct TCanvasInFile {
    uint32_t Type = 0;
    uint64_t Offset = 0;
};

bool ReadMeta(TCursor meta, THeifHeader& h, std::vector<TCanvasInFile>& inFile) {
    if (!meta.Skip(4)) return false;  // version and flags
    std::optional<uint32_t> primary;
    std::optional<TCursor> iinf, iloc, idat;
    std::vector<TProperty> properties;
    std::vector<TCursor> ipmas;
    // Gathers the boxes first, as pitm, iinf, iloc and iprp may stand in any order. A repeated
    // pitm, iinf, iloc or idat replaces the earlier one, while ipco and ipma contents add up.
    for (int guard = 0; meta.Left() > 0 && guard < 4096; ++guard) {
        std::optional<TBox> box = NextBox(meta);
        if (!box) return false;
        if (box->Type == kPitm) {
            uint32_t id = 0;
            if (!ReadPrimaryId(box->Body, id)) return false;
            primary = id;
        } else if (box->Type == kIinf) {
            iinf = box->Body;
        } else if (box->Type == kIloc) {
            iloc = box->Body;
        } else if (box->Type == kIdat) {
            idat = box->Body;
        } else if (box->Type == kIprp) {
            for (int g = 0; box->Body.Left() > 0 && g < 256; ++g) {
                std::optional<TBox> part = NextBox(box->Body);
                if (!part) return false;
                if (part->Type == kIpco) {
                    for (int k = 0; part->Body.Left() > 0 && k < 0x8000; ++k) {
                        std::optional<TBox> p = NextBox(part->Body);
                        if (!p) return false;
                        // Kept whatever the type, since the one-based indexes of ipma count every
                        // box in ipco.
                        properties.push_back({p->Type, p->Body});
                    }
                } else if (part->Type == kIpma) {
                    ipmas.push_back(part->Body);
                }
            }
        }
    }
    if (!primary) return false;
    if (iinf) h.PrimaryType = ItemType(*iinf, *primary);

    // What every picture of the file claims, whichever the library decodes with the primary.
    for (TProperty p : properties) {
        uint32_t pw = 0, ph = 0;
        if (p.Type == kIspe && p.Body.Skip(4) && p.Body.U32(pw) && p.Body.U32(ph))
            h.LargestPixels = std::max(h.LargestPixels, Pixels(pw, ph));
        else if (p.Type == kHvcC) h.LargestPixels = std::max(h.LargestPixels, HevcSequencePixels(p.Body));
    }
    if (iinf && iloc) {
        const std::vector<TItemPlace> places = ItemPlaces(*iloc);
        for (const auto& [id, type] : ItemTypes(*iinf)) {
            if (type != kGrid && type != kIovl) continue;
            for (const TItemPlace& place : places) {
                if (place.Id != id) continue;
                // The offset is compared with the contents of idat before it is added to the
                // pointer, and CanvasPixels gets only the bytes from there to the end.
                if (place.Method == 1 && idat && place.Offset < idat->Left())
                    h.LargestPixels = std::max(
                        h.LargestPixels, CanvasPixels(type, idat->Here() + place.Offset, idat->Left() - place.Offset));
                else if (place.Method == 0) inFile.push_back({type, place.Offset});
            }
        }
    }

    int64_t w = 0, hgt = 0;
    bool sized = false;
    for (const TCursor& ipma : ipmas) {
        for (uint32_t index : Associations(ipma, *primary)) {
            // Index 0 means no property, and one beyond the list is ignored without failing the
            // header.
            if (index == 0 || index > properties.size()) continue;
            TProperty p = properties[index - 1];
            if (p.Type == kIspe) {
                uint32_t pw = 0, ph = 0;
                if (!p.Body.Skip(4) || !p.Body.U32(pw) || !p.Body.U32(ph)) return false;
                // A later ispe replaces the size reached so far. A clap listed before the first
                // ispe is ignored, because there is no size yet to compare it with.
                w = pw;
                hgt = ph;
                sized = true;
            } else if (p.Type == kClap && sized) {
                // The initializers run left to right on one cursor, taking the width's numerator
                // and denominator and then the height's.
                std::optional<int64_t> cw = Fraction(p.Body), ch = Fraction(p.Body);
                // A crop that does not fit is no crop: the decoder then says what it makes of it.
                if (cw && ch && *cw > 0 && *ch > 0 && *cw <= w && *ch <= hgt) {
                    w = *cw;
                    hgt = *ch;
                }
            } else if (p.Type == kIrot) {
                uint32_t angle = 0;
                if (!p.Body.U8(angle)) return false;
                h.Rotation = int(angle & 3);
                // Applied where it stands in the list: a 4000x3000 picture cropped to 2000x1000
                // and then turned by angle 1 or 3 ends as 1000x2000.
                if (h.Rotation % 2 == 1) std::swap(w, hgt);
            } else if (p.Type == kImir) {
                uint32_t axis = 0;
                if (!p.Body.U8(axis)) return false;
                // Axis 0 is a mirroring as well: the HEIF codec's Probe takes any value from 0 up
                // as one and reckons more memory for it.
                h.Mirror = int(axis & 1);
            } else if (p.Type == kPixi) {
                uint32_t channels = 0, bits = 0;
                if (p.Body.Skip(4) && p.Body.U8(channels) && channels > 0 && p.Body.U8(bits)) h.BitDepth = int(bits);
            }
        }
    }
    // Without a size that is above zero on both sides the whole header fails, even if other
    // properties were read.
    if (!sized || w <= 0 || hgt <= 0) return false;
    h.Width = w;
    h.Height = hgt;
    return true;
}

bool IsHevcBrand(uint32_t b) {
    return b == FourCC("heic") || b == FourCC("heix") || b == FourCC("hevc") || b == FourCC("hevx") ||
           b == FourCC("heim") || b == FourCC("heis");
}
bool IsAv1Brand(uint32_t b) { return b == FourCC("avif") || b == FourCC("avis"); }
bool IsImageBrand(uint32_t b) { return b == FourCC("mif1") || b == FourCC("msf1"); }

}  // namespace

HeifCoding HeifCodingOfSignature(const uint8_t* bytes, size_t size) {
    // Twelve bytes reach just to the end of the major brand, the least needed to judge a file.
    if (size < 12 || BE32(bytes + 4) != kFtyp) return HeifCoding::None;
    const uint32_t boxSize = BE32(bytes);
    if (boxSize < 16) return HeifCoding::None;
    const uint32_t major = BE32(bytes + 8);
    if (IsHevcBrand(major)) return HeifCoding::Hevc;
    if (IsAv1Brand(major)) return HeifCoding::Av1;
    if (!IsImageBrand(major)) return HeifCoding::None;
    // A general image brand: the compatible brands the bytes hold tell the coding.
    const size_t end = std::min<size_t>(size, boxSize);
    bool hevc = false, av1 = false;
    for (size_t at = 16; at + 4 <= end; at += 4) {
        hevc = hevc || IsHevcBrand(BE32(bytes + at));
        av1 = av1 || IsAv1Brand(BE32(bytes + at));
    }
    if (av1 && !hevc) return HeifCoding::Av1;
    // For a general brand, HEVC wins when both codings are named and is also the answer when
    // neither is; Av1 needs an AV1 brand and no HEVC one.
    return HeifCoding::Hevc;
}

bool ReadHeifHeader(TStream& s, THeifHeader& h) {
    // Clears what an earlier read left. After a failure h may still hold the brands and other
    // fields read up to that point.
    h = THeifHeader();
    const int64_t end = s.Size();
    bool seenFtyp = false;
    for (int i = 0; i < kMaxTopBoxes; ++i) {
        const int64_t start = s.Position();
        uint8_t head[16];
        if (end - start < 8 || s.Read(head, 8) != 8) return false;
        uint64_t size = BE32(head);
        const uint32_t type = BE32(head + 4);
        int64_t header = 8;
        if (size == 1) {
            if (s.Read(head + 8, 8) != 8) return false;
            size = uint64_t(BE32(head + 8)) << 32 | BE32(head + 12);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(end - start);
        }
        if (size < uint64_t(header) || size > uint64_t(end - start)) return false;
        // Cannot go negative or overflow, as the size was just found to be at least the header and
        // at most what the stream has left.
        const int64_t body = int64_t(size) - header;
        if (!seenFtyp) {
            // The first box is the file type, or this is no HEIF file.
            if (type != kFtyp || body < 8 || body > 4096) return false;
            std::vector<uint8_t> brands(static_cast<size_t>(body));
            // Reading the body in full leaves the stream at the next box, so this branch needs no
            // SetPosition.
            if (s.Read(brands.data(), brands.size()) != brands.size()) return false;
            h.MajorBrand = BE32(brands.data());
            for (size_t at = 8; at + 4 <= brands.size(); at += 4) h.CompatibleBrands.push_back(BE32(&brands[at]));
            seenFtyp = true;
            continue;
        }
        if (type == kMeta) {
            if (body > kMaxMetaBytes) return false;
            std::vector<uint8_t> meta(static_cast<size_t>(body));
            if (s.Read(meta.data(), meta.size()) != meta.size()) return false;
            std::vector<TCanvasInFile> inFile;
            if (!ReadMeta(TCursor(meta.data(), meta.size()), h, inFile)) return false;
            // Grids described in the file itself: a few bytes each, read where they are.
            for (const TCanvasInFile& canvas : inFile) {
                // A canvas said to start beyond the file is passed over and the header still
                // stands. The test also keeps the offset within int64_t for SetPosition.
                if (canvas.Offset >= uint64_t(end)) continue;
                // Room for the longest description: an overlay with 32-bit sides takes 2 + 8 + 8 =
                // 18 bytes. Near the end of the file fewer may arrive, so got is passed on and not
                // the array's size.
                uint8_t description[32] = {};
                s.SetPosition(int64_t(canvas.Offset));
                const size_t got = s.Read(description, sizeof description);
                h.LargestPixels = std::max(h.LargestPixels, CanvasPixels(canvas.Type, description, got));
            }
            return true;
        }
        // Passes over free space, picture data and other boxes without reading them.
        s.SetPosition(start + int64_t(size));
    }
    return false;
}

void CheckHeifHeaderSize(const std::vector<uint8_t>& file, int64_t limit) {
    TReadOnlyMemoryStream head(file.data(), file.size());
    THeifHeader header;
    if (ReadHeifHeader(head, header)) {
        // The two checks differ: one takes the primary's final size, the other the largest claim.
        // A 100x100 crop from an 8000x6000 picture is small by the first but counts 48000000
        // pixels by the second.
        CheckDecodeSize(header.Width, header.Height, limit);
        CheckClaimedPixels(header, limit);
    }
}

void CheckClaimedPixels(const THeifHeader& header, int64_t limit) {
    // Named so that it lives to the end of the function and spans each call of MaxPixels() below.
    const TPixelLimit inForce(limit);
    // A claim equal to the limit passes; only a larger one throws.
    if (header.LargestPixels <= MaxPixels()) return;
    const std::string pixels = std::to_string(header.LargestPixels), most = std::to_string(MaxPixels());
    throw EOutOfResources(
        "Picture too large: the file claims a picture of " + pixels + " pixels, past the limit of " + most + " pixels",
        ErrorKind::TooManyPixels, {pixels, most});
}

}  // namespace vorlix
