#pragma once
// What a photograph holds beside its pixels (orientation, colour profile, EXIF, XMP and
// the rest), as the routes carry it from a source file to the file they write. A bad
// block never fails a picture: it is dropped with a warning.
#include <string>
#include <vector>

#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/png/png_metadata.h"
#include "convert/conversion_run.h"

namespace vorlix {

class Bitmap;
class TJPEGImage;
class TPNGObject;

// What a route dropped on the way without failing the file (metadata that could not be
// carried), one message each.
using TWarnings = std::vector<std::string>;

struct TPictureMetadata {
    std::vector<uint8_t> Exif;  // from the TIFF header on
    std::vector<uint8_t> Icc;   // a profile Little CMS takes
    std::vector<uint8_t> Xmp;   // the packet
    int Orientation = 1;        // what the EXIF block says
    bool OrientationApplied = false;
    // A JPEG source's segments in file order: Other ones are carried to a JPEG file as
    // they stand; the EXIF, XMP and ICC ones mark where those are written again.
    struct Segment {
        TJpegSegmentKind Kind = TJpegSegmentKind::Other;
        TJpegMarker Marker;
    };
    std::vector<Segment> JpegSegments;
    // A PNG source's chunks carried to a PNG file as they stand (sRGB, cHRM, text, tIME,
    // pHYs), in file order.
    std::vector<TPngChunkBytes> PngChunks;

    void Clear() { *this = TPictureMetadata(); }
};

TPictureMetadata ReadJpegMetadata(const TJPEGImage& jpeg, TWarnings& warnings);
TPictureMetadata ReadPngMetadata(TPNGObject& png, TWarnings& warnings);

// Before the resize: turns the picture upright by its EXIF orientation, unless the
// settings say not to.
void OrientSourcePicture(Bitmap& working, TPictureMetadata& meta, const ConversionSettings& settings);
// Before the target takes the picture: where the profile does not go on (a target that
// cannot carry it, stripped metadata, a gray profile on colour pixels), the colours are
// turned into sRGB through it; stripping then drops everything.
void PrepareForTarget(Bitmap& working, TPictureMetadata& meta, bool targetCarriesProfile,
                      const ConversionSettings& settings, TWarnings& warnings);

// The segments a JPEG file of width x height writes for meta.
std::vector<TJpegMarker> JpegMarkersFor(const TPictureMetadata& meta, int width, int height, TWarnings& warnings);
// Adds meta's chunks to a PNG image just made from the picture.
void AddPngMetadata(TPNGObject& png, const TPictureMetadata& meta, TWarnings& warnings);

}  // namespace vorlix
