#pragma once
// What becomes of a photograph's metadata on its way from the source file to the file
// written: the codecs read it and write it (pixels/meta/picture_metadata.h holds it in
// words they share); here is decided what of it goes on.
#include "convert/settings.h"
#include "pixels/meta/picture_metadata.h"

namespace vorlix {

class Bitmap;

// Before the resize: turns the picture upright by its EXIF orientation, unless the
// settings say not to.
void OrientSourcePicture(Bitmap& working, TPictureMetadata& meta, const ConversionSettings& settings);
// Before the target takes the picture: where the profile does not go on (a target that
// cannot carry it, stripped metadata, a gray profile on colour pixels), the colours are
// turned into sRGB through it; stripping then drops everything.
void PrepareForTarget(Bitmap& working, TPictureMetadata& meta, bool targetCarriesProfile,
                      const ConversionSettings& settings, TWarnings& warnings);

}  // namespace vorlix
