/*
 * Applies a source's orientation and, where needed, its colour profile to the pixels, keeping the
 * metadata in step.
 */
#include "convert/picture_metadata.h"

#include "pixels/bitmap.h"
#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"
#include "pixels/orientation.h"

namespace vorlix {

void OrientSourcePicture(Bitmap& working, TPictureMetadata& meta, const ConversionSettings& settings) {
    if (!settings.AutoOrient || meta.Orientation == 1) return;
    ApplyOrientation(working, meta.Orientation);
    // Orientation itself keeps its value: ResizeWorking reads both to decide whether the full
    // sides swap.
    meta.OrientationApplied = true;
}

void PrepareForTarget(Bitmap& working, TPictureMetadata& meta, bool targetCarriesProfile,
                      const ConversionSettings& settings, TWarnings& warnings) {
    if (!meta.Icc.empty()) {
        bool grayProfile = false;
        try {
            grayProfile = CheckColorProfile(meta.Icc) == TProfileSpace::Gray;
        } catch (const EBadMetadata&) {
        }
        if (!targetCarriesProfile || settings.StripMetadata || grayProfile) {
            try {
                ConvertToSrgb(working, meta.Icc);
            } catch (const EBadMetadata& e) {
                WarnDropped(warnings, WarningKind::ProfileDropped, e);
            }
            // Cleared after a failed conversion too; kept after a successful one, it would be
            // applied twice.
            meta.Icc.clear();
        }
    }
    // Last, because the conversion above still needs the profile.
    if (settings.StripMetadata) meta.Clear();
}

}  // namespace vorlix
