#include "pixels/meta/picture_metadata.h"

#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"

namespace vorlix {

void WarnDropped(TWarnings& warnings, WarningKind kind, const std::exception& why) {
    const char* what = kind == WarningKind::ExifDropped  ? "EXIF block"
                       : kind == WarningKind::XmpDropped ? "XMP packet"
                                                         : "Colour profile";
    warnings.push_back({kind, std::string(what) + " dropped: " + why.what(), {why.what()}});
}

void WarnChunkDropped(TWarnings& warnings, const std::string& type, const std::exception& why) {
    warnings.push_back({WarningKind::ChunkDropped, type + " chunk dropped: " + why.what(), {type, why.what()}});
}

void TakeExif(TPictureMetadata& meta, std::vector<uint8_t> block, TWarnings& warnings) {
    try {
        const TExifInfo info = ReadExif(block.data(), block.size());
        meta.Orientation = info.Orientation;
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

void TakeProfile(TPictureMetadata& meta, std::vector<uint8_t> profile, TWarnings& warnings) {
    if (profile.empty()) return;
    try {
        const TProfileSpace space = CheckColorProfile(profile);
        if (space == TProfileSpace::Cmyk) return;
        if (space == TProfileSpace::Other) throw EBadMetadata("Colour profile of neither RGB nor gray colours");
        meta.Icc = std::move(profile);
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ProfileDropped, e);
    }
}

}  // namespace vorlix
