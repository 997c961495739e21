/*
 * Tells EXIF, XMP and ICC segments apart by marker code and leading prefix, and moves their
 * payloads out of and into such segments. Reading rests on SegmentKind, whose answer decides how
 * many header bytes SegmentBody drops and which segments AssembleIccProfile gathers. Writing puts
 * the same prefixes in front, and a profile cut up by SplitIccProfile goes back together in
 * AssembleIccProfile. Payloads that do not fit and inconsistent ICC numbering raise EBadMetadata.
 */
#include "codecs/jpeg/jpeg_markers.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pixels/meta/exif.h"

namespace vorlix {

namespace {

// The prefixes, each with its closing zero byte(s).
constexpr std::string_view kExifPrefix{"Exif\0\0", 6};
// The explicit length keeps the closing zero, at which a view built from the bare literal would
// stop.
constexpr std::string_view kXmpPrefix{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kIccPrefix{"ICC_PROFILE\0", 12};
// An ICC segment: the prefix, its sequence number (from 1) and the count of segments.
constexpr size_t kIccHeader = kIccPrefix.size() + 2;
constexpr size_t kIccPiece = kMaxMarkerData - kIccHeader;

bool StartsWith(const TJpegMarker& m, std::string_view prefix) {
    return m.Data.size() >= prefix.size() && std::memcmp(m.Data.data(), prefix.data(), prefix.size()) == 0;
}

// The limit covers prefix and body together; subtracting the prefix from it, rather than adding to
// n, keeps a huge n from wrapping around.
TJpegMarker Segment(uint8_t code, std::string_view prefix, const uint8_t* body, size_t n, const char* what) {
    if (n > kMaxMarkerData - prefix.size()) throw EBadMetadata(std::string(what) + " too large for a JPEG file");
    TJpegMarker m{code, std::vector<uint8_t>(prefix.begin(), prefix.end())};
    m.Data.insert(m.Data.end(), body, body + n);
    return m;
}

}  // namespace

TJpegSegmentKind SegmentKind(const TJpegMarker& m) {
    if (m.Code == kJpegApp1 && StartsWith(m, kExifPrefix)) return TJpegSegmentKind::Exif;
    if (m.Code == kJpegApp1 && StartsWith(m, kXmpPrefix)) return TJpegSegmentKind::Xmp;
    if (m.Code == kJpegApp2 && StartsWith(m, kIccPrefix)) return TJpegSegmentKind::Icc;
    return TJpegSegmentKind::Other;
}

std::vector<uint8_t> SegmentBody(const TJpegMarker& m) {
    size_t skip = 0;
    switch (SegmentKind(m)) {
        case TJpegSegmentKind::Exif: skip = kExifPrefix.size(); break;
        case TJpegSegmentKind::Xmp: skip = kXmpPrefix.size(); break;
        case TJpegSegmentKind::Icc: skip = kIccHeader; break;
        case TJpegSegmentKind::Other: break;
    }
    // An ICC segment is recognised by its 12-byte prefix alone, so one of 12 or 13 bytes is
    // shorter than the 14 to skip and gives an empty body.
    skip = std::min(skip, m.Data.size());
    return std::vector<uint8_t>(m.Data.begin() + std::ptrdiff_t(skip), m.Data.end());
}

// Segments may come in any order: each is filed under its sequence number, then joined from 1 up.
// With no ICC segment the result is empty, which is not an error.
std::vector<uint8_t> AssembleIccProfile(const std::vector<TJpegMarker>& markers) {
    std::vector<const TJpegMarker*> pieces;
    int count = 0;
    for (const TJpegMarker& m : markers) {
        if (SegmentKind(m) != TJpegSegmentKind::Icc) continue;
        if (m.Data.size() < kIccHeader) throw EBadMetadata("ICC profile segment too short");
        const int sequence = m.Data[kIccPrefix.size()];
        const int total = m.Data[kIccPrefix.size() + 1];
        // The first ICC segment fixes the count for the rest. Zero must be refused here, since it
        // also means that none has been seen.
        if (count == 0) {
            if (total == 0) throw EBadMetadata("ICC profile of no segments");
            count = total;
            pieces.assign(size_t(count), nullptr);
        }
        if (total != count) throw EBadMetadata("ICC profile segments disagree on their count");
        if (sequence < 1 || sequence > count) throw EBadMetadata("ICC profile segment numbered beyond its count");
        if (pieces[size_t(sequence - 1)]) throw EBadMetadata("ICC profile segment given twice");
        pieces[size_t(sequence - 1)] = &m;
    }
    std::vector<uint8_t> profile;
    for (const TJpegMarker* piece : pieces) {
        if (!piece) throw EBadMetadata("ICC profile segment missing");
        profile.insert(profile.end(), piece->Data.begin() + kIccHeader, piece->Data.end());
    }
    return profile;
}

std::vector<TJpegMarker> SplitIccProfile(const std::vector<uint8_t>& profile) {
    // Rounds up, so kIccPiece + 1 bytes make two segments, the second holding one byte, and an
    // empty profile makes none.
    const size_t count = (profile.size() + kIccPiece - 1) / kIccPiece;
    // The count and sequence number are stored in one byte each.
    if (count > 255) throw EBadMetadata("ICC profile too large for a JPEG file");
    std::vector<TJpegMarker> out;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * kIccPiece, n = std::min(kIccPiece, profile.size() - from);
        TJpegMarker m{kJpegApp2, std::vector<uint8_t>(kIccPrefix.begin(), kIccPrefix.end())};
        m.Data.push_back(uint8_t(i + 1));
        m.Data.push_back(uint8_t(count));
        m.Data.insert(m.Data.end(), profile.begin() + std::ptrdiff_t(from), profile.begin() + std::ptrdiff_t(from + n));
        out.push_back(std::move(m));
    }
    return out;
}

TJpegMarker ExifSegment(const std::vector<uint8_t>& block) {
    return Segment(kJpegApp1, kExifPrefix, block.data(), block.size(), "EXIF block");
}

TJpegMarker XmpSegment(const std::vector<uint8_t>& packet) {
    return Segment(kJpegApp1, kXmpPrefix, packet.data(), packet.size(), "XMP packet");
}

}  // namespace vorlix
