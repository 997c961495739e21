#pragma once
// A JPEG file's metadata in the codecs' shared words: read from its marker segments, and
// the segments a new file writes for it.
#include <vector>

#include "codecs/jpeg/jpeg_markers.h"
#include "pixels/meta/picture_metadata.h"

namespace vorlix {

class TJPEGImage;

// The name JPEG's carried blocks are kept under (TPictureMetadata::CarriedBy).
inline constexpr const char* kJpegBlocks = "JPEG";

// The EXIF block, XMP packet and colour profile of the file, and its other segments in file
// order, to be carried to a JPEG file as they stand (with the places of the first three).
TPictureMetadata ReadJpegMetadata(const TJPEGImage& jpeg, TWarnings& warnings);
// The segments a JPEG file of width x height writes for meta.
std::vector<TJpegMarker> JpegMarkersFor(const TPictureMetadata& meta, int width, int height, TWarnings& warnings);

}  // namespace vorlix
