/*
 * Decides which metadata of a loaded picture is kept, and turns each refusal into a warning so
 * that loading can go on. The Take functions validate a block first and move it into the picture's
 * metadata last, so a refused block leaves that metadata as it was. EBadMetadata is caught here;
 * other exceptions pass through to the caller.
 */
#include "pixels/meta/picture_metadata.h"

#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"

namespace vorlix {

void WarnDropped(TWarnings& warnings, WarningKind kind, const std::exception& why) {
    const char* what = kind == WarningKind::ExifDropped  ? "EXIF block"
                       : kind == WarningKind::XmpDropped ? "XMP packet"
                                                         : "Colour profile";
    // The reason appears in the message and again alone as the warning's argument, as in "EXIF
    // block dropped: EXIF block too short".
    warnings.push_back({kind, std::string(what) + " dropped: " + why.what(), {why.what()}});
}

void WarnChunkDropped(TWarnings& warnings, const std::string& type, const std::exception& why) {
    warnings.push_back({WarningKind::ChunkDropped, type + " chunk dropped: " + why.what(), {type, why.what()}});
}

void TakeExif(TPictureMetadata& meta, std::vector<uint8_t> block, TWarnings& warnings) {
    try {
        const TExifInfo info = ReadExif(block.data(), block.size());
        meta.Orientation = info.Orientation;
        // A bad value does not cost the whole block: for 9 the warning carries "9", Orientation is
        // already 1 and the block is still kept.
        if (info.OrientationOutOfRange) {
            const std::string value = std::to_string(info.OrientationTag);
            warnings.push_back({WarningKind::OrientationDropped,
                                "EXIF Orientation " + value + " is none of 1 to 8: not applied, written as 1",
                                {value}});
        }
        meta.Exif = std::move(block);
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ExifDropped, e);
    }
}

namespace {
// The last branch may stand for CMYK because TakeProfile has refused Other before it asks for a
// name.
const char* ProfileName(TProfileSpace space) {
    return space == TProfileSpace::Rgb    ? "an RGB profile"
           : space == TProfileSpace::Gray ? "a gray profile"
                                          : "a CMYK profile";
}
const char* PixelsName(TSourceColors pixels) {
    return pixels == TSourceColors::Rgb ? "RGB pixels" : pixels == TSourceColors::Gray ? "gray pixels" : "CMYK pixels";
}
}  // namespace

void TakeProfile(TPictureMetadata& meta, std::vector<uint8_t> profile, TWarnings& warnings, TSourceColors pixels) {
    if (profile.empty()) return;
    try {
        const TProfileSpace space = CheckColorProfile(profile);
        if (space == TProfileSpace::Other) throw EBadMetadata("Colour profile of neither RGB nor gray colours");
        // Pixels of none of the three named kinds accept the profile's own space, so the
        // comparison below cannot fail for them. A gray profile on RGB pixels is dropped with "a
        // gray profile on RGB pixels".
        const TProfileSpace fits = pixels == TSourceColors::Rgb    ? TProfileSpace::Rgb
                                   : pixels == TSourceColors::Gray ? TProfileSpace::Gray
                                   : pixels == TSourceColors::Cmyk ? TProfileSpace::Cmyk
                                                                   : space;
        if (space != fits) throw EBadMetadata(std::string(ProfileName(space)) + " on " + PixelsName(pixels));
        // A matching CMYK profile is neither stored nor warned about, so Icc receives only RGB or
        // gray profiles from here.
        if (space == TProfileSpace::Cmyk) return;
        meta.Icc = std::move(profile);
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ProfileDropped, e);
    }
}

}  // namespace vorlix
