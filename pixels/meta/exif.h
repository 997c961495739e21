#pragma once
// EXIF blocks (a TIFF header and its IFDs, as a JPEG's APP1 "Exif" segment or a PNG's
// eXIf chunk hold them): the few tags a conversion must read or change, and a copy fitted
// to the picture that is written.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"

namespace vorlix {

// A block that cannot be what it claims: it is dropped, never trusted in part.
class EBadMetadata : public Exception {
public:
    explicit EBadMetadata(std::string message) : Exception(std::move(message), ErrorKind::BadMetadata) {}
};

// Where a SHORT or LONG tag's value lies in the block, so it can be changed in place.
struct TExifValueAt {
    size_t Offset = 0;  // 0: the tag is not there
    uint16_t Type = 0;  // 3 SHORT or 4 LONG
};

struct TExifInfo {
    bool BigEndian = false;
    // 1..8, as the first Orientation tag says (as viewers read a block that has two); 1
    // when absent or out of range.
    int Orientation = 1;
    // Every Orientation tag of IFD0, in order: a block may hold more than one.
    std::vector<TExifValueAt> OrientationValues;
    // The first tag's value as it stands, and whether it is none of 1..8.
    uint32_t OrientationTag = 0;
    bool OrientationOutOfRange = false;
    bool OrientationsDisagree = false;     // two tags that say different things
    TExifValueAt Width, Height;            // IFD0 ImageWidth, ImageLength
    TExifValueAt PixelWidth, PixelHeight;  // Exif IFD PixelXDimension, PixelYDimension
    size_t NextIfdLink = 0;                // where IFD0's link to IFD1 (the thumbnail) lies
    // The end of everything IFD0, the Exif, GPS and Interoperability IFDs use: what
    // follows belongs to the thumbnail only.
    size_t UsedEnd = 0;
};

// Reads the block's structure. Raises EBadMetadata for a block that is not TIFF, an IFD
// or value that does not fit, or IFDs that point back at one another.
TExifInfo ReadExif(const uint8_t* data, size_t size);

// The block as the written picture should carry it: the thumbnail unlinked and cut off
// (it no longer shows the picture), every Orientation tag 1 when the pixels were turned,
// and the size tags set to width x height. Tags that disagree, or a value out of range,
// all become the orientation the block was read as (1 for a value out of range), so that
// no reader turns the picture another way. Raises EBadMetadata where ReadExif does, or
// when the changes would make the block read otherwise.
std::vector<uint8_t> FitExif(const std::vector<uint8_t>& block, bool orientationApplied, int width, int height);

}  // namespace vorlix
