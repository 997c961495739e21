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
        meta.Orientation = ReadExif(block.data(), block.size()).Orientation;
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
