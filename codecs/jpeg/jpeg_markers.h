#pragma once
// The JPEG marker segments that hold a photograph's metadata: which is which, the colour
// profile spread over APP2 segments, and segments made for writing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlix {

// One marker segment as it stands in the file, without its length field.
struct TJpegMarker {
    uint8_t Code = 0;  // the byte after 0xFF: 0xE1 APP1 .. 0xEF APP15, 0xFE COM
    std::vector<uint8_t> Data;
};

inline constexpr uint8_t kJpegApp1 = 0xE1;
inline constexpr uint8_t kJpegApp2 = 0xE2;
inline constexpr uint8_t kJpegApp13 = 0xED;
inline constexpr uint8_t kJpegCom = 0xFE;
// The most bytes a segment holds: its length field counts itself and stops at 65535.
inline constexpr size_t kMaxMarkerData = 65533;

enum class TJpegSegmentKind { Other, Exif, Xmp, Icc };
TJpegSegmentKind SegmentKind(const TJpegMarker& marker);
// What follows the segment's identifying prefix (the TIFF block, the XMP packet).
std::vector<uint8_t> SegmentBody(const TJpegMarker& marker);

// The colour profile of the ICC segments among markers, put together by their sequence
// numbers; empty when there are none. Raises EBadMetadata when the pieces do not make
// one whole (a piece missing, twice, or numbered beyond the count).
std::vector<uint8_t> AssembleIccProfile(const std::vector<TJpegMarker>& markers);
// profile in as few APP2 segments as the format allows; raises EBadMetadata beyond 255.
std::vector<TJpegMarker> SplitIccProfile(const std::vector<uint8_t>& profile);
// The APP1 segments for an EXIF block and an XMP packet; raise EBadMetadata when the
// bytes do not fit in one segment.
TJpegMarker ExifSegment(const std::vector<uint8_t>& block);
TJpegMarker XmpSegment(const std::vector<uint8_t>& packet);

}  // namespace vorlix
