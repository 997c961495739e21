#include "codecs/tiff/tiff_exif.h"

#include <algorithm>
#include <map>
#include <set>

#include "pixels/meta/exif.h"

namespace vorlix {

namespace {

constexpr uint16_t kExifIfd = 34665, kGpsIfd = 34853, kInteropIfd = 40965;
constexpr uint16_t kLong = 4;
// Directories below the first: Exif, then interoperability; GPS. Deeper is no EXIF.
constexpr int kMaxDepth = 3;
// More entries than any real directory holds; a count above it is a damaged one.
constexpr uint16_t kMaxEntries = 4096;
// No single value of a copied directory may take more (a maker note is the largest).
constexpr uint32_t kMaxValueBytes = 16u << 20;

bool IsSubDirectory(uint16_t tag) { return tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd; }

// The size of one value of a TIFF type; 0 for a type this copy does not know.
uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
        case 3:
        case 8: return 2;  // SHORT, SSHORT
        case 4:
        case 9:
        case 11:
        case 13: return 4;  // LONG, SLONG, FLOAT, IFD
        case 5:
        case 10:
        case 12: return 8;  // RATIONAL, SRATIONAL, DOUBLE
        default: return 0;
    }
}

class Order {
public:
    explicit Order(bool big) : big_(big) {}
    uint16_t U16(const uint8_t* p) const { return big_ ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]); }
    uint32_t U32(const uint8_t* p) const {
        return big_ ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    void Put16(uint8_t* p, uint16_t v) const {
        p[big_ ? 0 : 1] = uint8_t(v >> 8);
        p[big_ ? 1 : 0] = uint8_t(v);
    }
    void Put32(uint8_t* p, uint32_t v) const {
        for (int i = 0; i < 4; ++i) p[big_ ? i : 3 - i] = uint8_t(v >> (24 - 8 * i));
    }

private:
    bool big_;
};

struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // the whole value, in the source's order
    const TExifReader* source = nullptr;
    uint32_t pointer = 0;  // a sub-directory's offset in its source
};

class Copier {
public:
    Copier(bool big, std::vector<uint8_t>& out) : order_(big), out_(out) {}

    uint32_t Merge(const std::vector<TExifDirectoryFrom>& from, int depth) {
        if (depth > kMaxDepth) throw EBadMetadata("EXIF directories nested too deep");
        std::map<uint16_t, Entry> entries;
        for (const TExifDirectoryFrom& f : from) {
            // A directory met again on the way down would be copied for ever.
            if (!seen_.insert({f.Source, f.Offset}).second)
                throw EBadMetadata("EXIF directories lead back to themselves");
            for (Entry& e : ReadDirectory(*f.Source, f.Offset))
                if ((!f.Keep || f.Keep(e.tag)) && !entries.count(e.tag)) entries.emplace(e.tag, std::move(e));
        }
        // Sub-directories first, so that this one's entries can point at them.
        for (auto& [tag, e] : entries)
            if (IsSubDirectory(tag)) e.pointer = Merge({{e.source, e.pointer, {}}}, depth + 1);
        Align();
        const uint32_t at = static_cast<uint32_t>(out_.size());
        const size_t n = entries.size();
        out_.resize(out_.size() + 2 + 12 * n + 4, 0);
        order_.Put16(&out_[at], uint16_t(n));
        size_t i = 0;
        for (auto& [tag, e] : entries) {
            uint8_t* p = &out_[at + 2 + 12 * i++];
            order_.Put16(p, tag);
            order_.Put16(p + 2, e.type);
            order_.Put32(p + 4, e.count);
            if (IsSubDirectory(tag)) {
                order_.Put32(p + 8, e.pointer);
            } else if (e.value.size() <= 4) {
                std::copy(e.value.begin(), e.value.end(), p + 8);
            } else {
                Align();
                const uint32_t valueAt = static_cast<uint32_t>(out_.size());
                out_.insert(out_.end(), e.value.begin(), e.value.end());
                p = &out_[at + 2 + 12 * (i - 1)];  // out_ may have moved
                order_.Put32(p + 8, valueAt);
            }
        }
        return at;
    }

private:
    // Values begin on a word boundary, as the format asks.
    void Align() {
        if (out_.size() & 1) out_.push_back(0);
    }

    std::vector<Entry> ReadDirectory(const TExifReader& source, uint64_t offset) {
        uint8_t head[2];
        if (!source(offset, head, 2)) throw EBadMetadata("EXIF directory outside the file");
        const uint16_t n = order_.U16(head);
        if (n > kMaxEntries) throw EBadMetadata("EXIF directory of too many entries");
        std::vector<uint8_t> raw(size_t(n) * 12);
        if (n && !source(offset + 2, raw.data(), raw.size())) throw EBadMetadata("EXIF directory cut short");
        std::vector<Entry> entries;
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t* p = &raw[size_t(i) * 12];
            Entry e;
            e.tag = order_.U16(p);
            e.type = order_.U16(p + 2);
            e.count = order_.U32(p + 4);
            e.source = &source;
            const uint32_t size = TypeSize(e.type);
            if (IsSubDirectory(e.tag)) {
                if (e.count != 1 || (e.type != kLong && e.type != 13)) continue;  // not a pointer: dropped
                e.type = kLong;
                e.pointer = order_.U32(p + 8);
                entries.push_back(std::move(e));
                continue;
            }
            // An entry of a type not known cannot be moved safely: it is left out.
            if (size == 0 || e.count > kMaxValueBytes / size) continue;
            const uint32_t bytes = size * e.count;
            if (bytes <= 4) {
                e.value.assign(p + 8, p + 8 + bytes);
            } else {
                e.value.resize(bytes);
                if (!source(order_.U32(p + 8), e.value.data(), bytes)) continue;  // its value is not there
            }
            entries.push_back(std::move(e));
        }
        return entries;
    }

    Order order_;
    std::vector<uint8_t>& out_;
    std::set<std::pair<const TExifReader*, uint64_t>> seen_;
};

}  // namespace

bool IsExifFirstDirectoryTag(uint16_t tag) {
    switch (tag) {
        case 270:    // ImageDescription
        case 271:    // Make
        case 272:    // Model
        case 274:    // Orientation
        case 305:    // Software
        case 306:    // DateTime
        case 315:    // Artist
        case 33432:  // Copyright
        case kExifIfd:
        case kGpsIfd: return true;
        default: return false;
    }
}

uint32_t MergeExifDirectories(const std::vector<TExifDirectoryFrom>& from, bool bigEndian, std::vector<uint8_t>& out) {
    return Copier(bigEndian, out).Merge(from, 0);
}

std::vector<uint8_t> ExifBlockOfTiff(const TExifReader& file, uint64_t firstDirectory, bool bigEndian) {
    std::vector<uint8_t> block = {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    block[bigEndian ? 3 : 2] = 42;
    const uint32_t at = MergeExifDirectories({{&file, firstDirectory, IsExifFirstDirectoryTag}}, bigEndian, block);
    Order(bigEndian).Put32(&block[4], at);
    // A directory of no entries says nothing.
    if (Order(bigEndian).U16(&block[at]) == 0) return {};
    return block;
}

}  // namespace vorlix
