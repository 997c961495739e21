#include "pixels/meta/picture_metadata.h"

#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"

namespace vorlix {

void WarnDropped(TWarnings& warnings, const std::string& what, const std::exception& why) {
    warnings.push_back(what + " dropped: " + why.what());
}

void TakeExif(TPictureMetadata& meta, std::vector<uint8_t> block, TWarnings& warnings) {
    try {
        meta.Orientation = ReadExif(block.data(), block.size()).Orientation;
        meta.Exif = std::move(block);
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, "EXIF block", e);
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
        WarnDropped(warnings, "Colour profile", e);
    }
}

}  // namespace vorlix
