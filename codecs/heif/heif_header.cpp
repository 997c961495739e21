/*
 * Walks the boxes of a HEIF file far enough to learn the primary picture's size, turn, mirror and
 * bit depth, and the file's brands, without decoding a pixel. HeifCodingOfSignature judges the
 * first bytes alone. ReadHeifHeader goes through the top-level boxes of a stream, loads the meta
 * box into memory and hands it to ReadMeta, which gathers the primary item's number, the
 * properties and their associations before it applies the primary's properties in order. The
 * parsers pass TCursor views around that point into the buffer ReadHeifHeader holds, so none of
 * them may outlive it.
 */
#include "codecs/heif/heif_header.h"

#include <algorithm>
#include <optional>

#include "codecs/library_rows.h"
#include "pixels/big_endian.h"

namespace vorlix {

namespace {

constexpr uint32_t kFtyp = FourCC("ftyp"), kMeta = FourCC("meta"), kPitm = FourCC("pitm"), kIinf = FourCC("iinf"),
                   kInfe = FourCC("infe"), kIprp = FourCC("iprp"), kIpco = FourCC("ipco"), kIpma = FourCC("ipma"),
                   kIspe = FourCC("ispe"), kIrot = FourCC("irot"), kImir = FourCC("imir"), kClap = FourCC("clap"),
                   kPixi = FourCC("pixi");

// A meta box larger than this is no picture's: real ones hold a few kilobytes, a grid of
// thousands of tiles some hundreds.
constexpr int64_t kMaxMetaBytes = 16 << 20;
// Boxes looked at before the meta box: ftyp, and perhaps free, skip or mdat.
constexpr int kMaxTopBoxes = 64;

// Bytes read front to back, every read checked against what is left.
class TCursor {
public:
    // The cursor borrows its bytes. A copy moves on its own, so a helper that takes one by value
    // leaves the caller's position alone.
    TCursor(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    size_t Left() const { return size_t(end_ - p_); }
    // A skip past the end moves nothing and fails, so p_ never passes end_ and Left() cannot wrap.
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
    // Any width but 2 is read as four bytes; callers choose 2 or 4 from the version of the box.
    bool Uint(int bytes, uint32_t& v) { return bytes == 2 ? U16(v) : U32(v); }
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
    // The stored size counts the header too: a size of 20 means 12 bytes of contents. A size of 1
    // announces a 64-bit size after the type, which makes the header 16 bytes.
    uint64_t size = size32, header = 8;
    if (size32 == 1) {
        uint32_t hi = 0, lo = 0;
        if (!c.U32(hi) || !c.U32(lo)) return std::nullopt;
        size = uint64_t(hi) << 32 | lo;
        header = 16;
    } else if (size32 == 0) {
        // Size 0 means the box runs to the end of what holds it. The header is already consumed
        // here, so it is added back to suit the subtraction below.
        size = header + c.Left();
    }
    // The comparison with header has to come first: the subtraction is unsigned and would wrap for
    // a smaller size.
    if (size < header || size - header > c.Left()) return std::nullopt;
    TBox box{type, TCursor(start + header, size_t(size - header))};
    c.Skip(size_t(size - header));
    return box;
}

// A property's place in ipco, and the box itself.
struct TProperty {
    uint32_t Type = 0;
    TCursor Body{nullptr, 0};
};

bool ReadPrimaryId(TCursor c, uint32_t& id) {
    // Item numbers are 16 bits wide in version 0 and 32 bits in later ones.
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
        // Skipping an entry needs no repositioning, as NextBox has already moved c past the whole
        // of it.
        if (!infe->Body.U8(v) || !infe->Body.Skip(3) || v < 2) continue;
        // The two bytes skipped between the item number and its type are the protection index.
        if (!infe->Body.Uint(v == 2 ? 2 : 4, itemId) || !infe->Body.Skip(2) || !infe->Body.U32(type)) return 0;
        if (itemId == id) return type;
    }
    return 0;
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
            // The top bit of an entry marks the property as essential and is no part of the index:
            // the byte 0x83 gives index 3.
            if (itemId == id) out.push_back(v & (wideIndex ? 0x7FFF : 0x7F));
        }
        if (itemId == id) return out;
    }
    return out;
}

// A fraction of a clap box, rounded to the nearest whole pixel; nullopt when it is none.
std::optional<int64_t> Fraction(TCursor& c) {
    uint32_t n = 0, d = 0;
    if (!c.U32(n) || !c.U32(d) || d == 0) return std::nullopt;
    // Adding half the denominator rounds to nearest: 7/2 gives (7 + 1) / 2 = 4. The sum is made in
    // 64 bits, so a large numerator does not overflow.
    return (int64_t(n) + d / 2) / d;
}

bool ReadMeta(TCursor meta, THeifHeader& h) {
    if (!meta.Skip(4)) return false;  // version and flags
    std::optional<uint32_t> primary;
    std::optional<TCursor> iinf;
    std::vector<TProperty> properties;
    std::vector<TCursor> ipmas;
    // The boxes may come in any order, so this pass only collects them; items and properties are
    // matched up after the loop, once all are known.
    for (int guard = 0; meta.Left() > 0 && guard < 4096; ++guard) {
        std::optional<TBox> box = NextBox(meta);
        if (!box) return false;
        if (box->Type == kPitm) {
            uint32_t id = 0;
            if (!ReadPrimaryId(box->Body, id)) return false;
            primary = id;
        } else if (box->Type == kIinf) {
            iinf = box->Body;
        } else if (box->Type == kIprp) {
            for (int g = 0; box->Body.Left() > 0 && g < 256; ++g) {
                std::optional<TBox> part = NextBox(box->Body);
                if (!part) return false;
                if (part->Type == kIpco) {
                    for (int k = 0; part->Body.Left() > 0 && k < 0x8000; ++k) {
                        std::optional<TBox> p = NextBox(part->Body);
                        if (!p) return false;
                        // Boxes of unknown type are kept too, because associations refer to
                        // properties by position and a gap would shift the later indexes.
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

    int64_t w = 0, hgt = 0;
    bool sized = false;
    for (const TCursor& ipma : ipmas) {
        for (uint32_t index : Associations(ipma, *primary)) {
            if (index == 0 || index > properties.size()) continue;
            // A copy, so that reading its Body leaves the stored property unread for another
            // association with the same index.
            TProperty p = properties[index - 1];
            if (p.Type == kIspe) {
                uint32_t pw = 0, ph = 0;
                if (!p.Body.Skip(4) || !p.Body.U32(pw) || !p.Body.U32(ph)) return false;
                w = pw;
                hgt = ph;
                sized = true;
            } else if (p.Type == kClap && sized) {
                // Both calls advance the same cursor: the width's fraction is stored before the
                // height's, so their order matters.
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
                // An odd count of quarter turns exchanges the sides: 4000x3000 with angle 1
                // becomes 3000x4000. A crop listed after the turn is then compared with the turned
                // size.
                if (h.Rotation % 2 == 1) std::swap(w, hgt);
            } else if (p.Type == kImir) {
                uint32_t axis = 0;
                if (!p.Body.U8(axis)) return false;
                h.Mirror = int(axis & 1);
            } else if (p.Type == kPixi) {
                uint32_t channels = 0, bits = 0;
                // Only the first channel's depth is taken. A pixi box that is too short leaves
                // BitDepth as it was and does not fail the header.
                if (p.Body.Skip(4) && p.Body.U8(channels) && channels > 0 && p.Body.U8(bits)) h.BitDepth = int(bits);
            }
        }
    }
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
    if (size < 12 || BE32(bytes + 4) != kFtyp) return HeifCoding::None;
    const uint32_t boxSize = BE32(bytes);
    // Sixteen bytes are the box header, the major brand and the minor version. The special sizes 0
    // and 1 are turned down here as well.
    if (boxSize < 16) return HeifCoding::None;
    const uint32_t major = BE32(bytes + 8);
    if (IsHevcBrand(major)) return HeifCoding::Hevc;
    if (IsAv1Brand(major)) return HeifCoding::Av1;
    if (!IsImageBrand(major)) return HeifCoding::None;
    // A general image brand: the compatible brands the bytes hold tell the coding.
    const size_t end = std::min<size_t>(size, boxSize);
    bool hevc = false, av1 = false;
    // Compatible brands start after the minor version at byte 12. The scan stops at the end of the
    // box or of the bytes given, whichever comes first.
    for (size_t at = 16; at + 4 <= end; at += 4) {
        hevc = hevc || IsHevcBrand(BE32(bytes + at));
        av1 = av1 || IsAv1Brand(BE32(bytes + at));
    }
    if (av1 && !hevc) return HeifCoding::Av1;
    // Reached with an HEVC brand present, with or without an AV1 one, and also when the list names
    // neither.
    return HeifCoding::Hevc;
}

bool ReadHeifHeader(TStream& s, THeifHeader& h) {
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
        // Bounding the size by what is left of the stream also makes the conversions to int64_t
        // below exact.
        if (size < uint64_t(header) || size > uint64_t(end - start)) return false;
        const int64_t body = int64_t(size) - header;
        if (!seenFtyp) {
            // The first box is the file type, or this is no HEIF file.
            if (type != kFtyp || body < 8 || body > 4096) return false;
            std::vector<uint8_t> brands(static_cast<size_t>(body));
            if (s.Read(brands.data(), brands.size()) != brands.size()) return false;
            h.MajorBrand = BE32(brands.data());
            // Bytes 4 to 7 hold the minor version, which is passed over; the compatible brands
            // follow it.
            for (size_t at = 8; at + 4 <= brands.size(); at += 4) h.CompatibleBrands.push_back(BE32(&brands[at]));
            seenFtyp = true;
            continue;
        }
        if (type == kMeta) {
            if (body > kMaxMetaBytes) return false;
            std::vector<uint8_t> meta(static_cast<size_t>(body));
            if (s.Read(meta.data(), meta.size()) != meta.size()) return false;
            return ReadMeta(TCursor(meta.data(), meta.size()), h);
        }
        // Counted from the box's start, so it holds for both header lengths.
        s.SetPosition(start + int64_t(size));
    }
    return false;
}

void CheckHeifHeaderSize(const std::vector<uint8_t>& file, int64_t limit) {
    TReadOnlyMemoryStream head(file.data(), file.size());
    THeifHeader header;
    // A header that cannot be read raises nothing here; only a size that was read is compared with
    // the limit.
    if (ReadHeifHeader(head, header)) CheckDecodeSize(header.Width, header.Height, limit);
}

}  // namespace vorlix
