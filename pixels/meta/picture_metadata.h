#pragma once
// What a picture file holds beside its pixels, in words every codec shares: the EXIF block,
// the colour profile, the XMP packet, the orientation, and the blocks that only a file of
// the source's own kind takes back as they stand. A bad block never fails a picture: it
// is dropped with a warning.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/warnings.h"

namespace vorlix {

// A block of the source file that a file of the same kind takes back as it stands (a JPEG
// marker segment, a PNG chunk), or the place where a block made anew goes among them.
struct TCarriedBlock {
    // Other: carried as it stands; the rest mark where the EXIF block, the XMP packet or
    // the colour profile was, for the writer to put the new one there.
    enum class Role : uint8_t { Other, Exif, Xmp, Icc };
    Role Place = Role::Other;
    // The source format's own name for the block: a JPEG marker byte, a PNG chunk type
    // (its four letters, big-endian).
    uint32_t Code = 0;
    std::vector<uint8_t> Bytes;
};

struct TPictureMetadata {
    std::vector<uint8_t> Exif;  // from the TIFF header on
    std::vector<uint8_t> Icc;   // a profile Little CMS takes
    std::vector<uint8_t> Xmp;   // the packet
    int Orientation = 1;        // what the EXIF block says
    bool OrientationApplied = false;
    // The name of the codec that read Carried (its Name()); only that codec writes them.
    std::string CarriedBy;
    std::vector<TCarriedBlock> Carried;

    void Clear() { *this = TPictureMetadata(); }
};

// The EXIF block, if it reads as one; its orientation goes into meta (the first tag's,
// where it holds two; a value out of range is not applied, with a warning). A bad one is
// dropped with a warning.
void TakeExif(TPictureMetadata& meta, std::vector<uint8_t> block, TWarnings& warnings);
// The colours a source file's pixels are stored in, where its decoder knows them.
enum class TSourceColors : uint8_t { Unknown, Gray, Rgb, Cmyk };

// A profile goes on only where it speaks of the colours the picture has: RGB. A gray
// profile is kept for the picture to be turned through it (it is not written on); a CMYK
// profile has done its work when the CMYK samples were decoded. Others are dropped with a
// warning, and so is a profile of other colours than the source's pixels (an RGB profile
// on CMYK or gray pixels, a CMYK or gray one on RGB pixels), where they are known: carried
// or applied, it would make the colours wrong.
void TakeProfile(TPictureMetadata& meta, std::vector<uint8_t> profile, TWarnings& warnings,
                 TSourceColors pixels = TSourceColors::Unknown);
// "EXIF block dropped: <why>", "XMP packet ..." or "Colour profile ...", as kind says.
void WarnDropped(TWarnings& warnings, WarningKind kind, const std::exception& why);
// "<type> chunk dropped: <why>".
void WarnChunkDropped(TWarnings& warnings, const std::string& type, const std::exception& why);

}  // namespace vorlix
