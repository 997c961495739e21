#pragma once
// The header of a HEIF file, the box format HEIC and AVIF files share: the brands of its
// ftyp box and what its meta box says of the primary picture, read without a library and
// without decoding, so that the pixel limit and the memory budget can judge a file before
// anything is made from what it claims.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/stream.h"

namespace vorlix {

// Which coding a HEIF file's brands announce.
enum class HeifCoding : uint8_t { None, Hevc, Av1 };

// By the ftyp box the bytes start with (as many of its brands as the bytes hold).
HeifCoding HeifCodingOfSignature(const uint8_t* bytes, size_t size);

struct THeifHeader {
    uint32_t MajorBrand = 0;
    std::vector<uint32_t> CompatibleBrands;
    // The primary item's type ('hvc1', 'av01', 'grid', ...).
    uint32_t PrimaryType = 0;
    // The size as shown: after the crop, the turn and the mirror the file asks for.
    int64_t Width = 0, Height = 0;
    // The turn and the mirror: quarter turns anticlockwise, and the mirror's axis (-1 none,
    // 0 top and bottom exchanged, 1 left and right), in the order the file lists them.
    int Rotation = 0;
    int Mirror = -1;
    // Bits of the first channel (8 unless a pixi property says otherwise).
    int BitDepth = 8;
    // The most pixels any picture of the file claims: every item's ispe, every grid's and
    // overlay's canvas, every HEVC sequence's coded size. A library decoding the primary
    // picture makes its planes from these (an alpha grid beside a small primary, a
    // sequence larger than its item says), so each must pass the pixel limit.
    int64_t LargestPixels = 0;
};

// Reads the ftyp and meta boxes from the stream's position. False when the bytes are not a
// HEIF file or its meta box does not say the primary picture's size; the position is then
// anywhere. Reads no more than the boxes before the meta box's end.
bool ReadHeifHeader(TStream& stream, THeifHeader& header);

// A file read whole, judged by its header before a library reads a byte of it: a picture
// past the pixel limit (0: the limit in force) is refused without any of its planes made, and so is
// a file claiming any picture (an alpha plane, a tile, a grid) past it.
// A header that does not read is left for the library to refuse.
void CheckHeifHeaderSize(const std::vector<uint8_t>& file, int64_t limit);

// Raises when a picture the header claims (LargestPixels) is past limit (0: the limit in
// force): before a library makes planes for it.
void CheckClaimedPixels(const THeifHeader& header, int64_t limit);

// The four letters of a box type, as the file stores them.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

}  // namespace vorlix
