/*
 * Steps the codecs share: refusing pictures without pixels, drawing a graphic over white, and
 * moving EXIF in and out, where an unreadable block costs a warning and not the picture.
 */
#include "codecs/codec.h"

#include "pixels/big_endian.h"
#include "pixels/meta/exif.h"
#include "platform/exceptions.h"

namespace vorlix {

void RequirePicture(const Bitmap& picture) {
    if (picture.Empty()) throw EInvalidGraphic("The picture has no pixels; nothing is written", ErrorKind::NoPixels);
}

Bitmap DrawnOnWhite(TGraphic& graphic) {
    // A source without a picture (a GIF with no image in it) would come out as a blank
    // white page that was never in the file.
    if (graphic.Empty()) throw EInvalidGraphic("The file holds no picture", ErrorKind::NoPicture);
    const int width = graphic.Width(), height = graphic.Height();
    // Checked before SetSize, so that an oversized graphic is refused before its pixel memory is
    // made.
    CheckPixelLimit(width, height);
    Bitmap working;
    working.SetSize(width, height);
    RequirePicture(working);
    working.DrawGraphic(0, 0, &graphic);
    return working;
}

std::vector<uint8_t> ExifToWrite(const TPictureMetadata& meta, int width, int height, TWarnings& warnings) {
    if (meta.Exif.empty()) return {};
    try {
        return FitExif(meta.Exif, meta.OrientationApplied, width, height);
    } catch (const EBadMetadata& e) {
        // Only EBadMetadata ends here; other exceptions reach the caller.
        WarnDropped(warnings, WarningKind::ExifDropped, e);
        return {};
    }
}

void TakeExifItem(TPictureMetadata& meta, const std::vector<uint8_t>& item, TWarnings& warnings) {
    // The size test comes first: it keeps the four-byte read inside the item and the subtraction
    // from wrapping.
    if (item.size() < 4 || BE32(item.data()) > item.size() - 4) {
        WarnDropped(warnings, WarningKind::ExifDropped, EBadMetadata("the offset of its TIFF header lies outside it"));
        return;
    }
    // A distance of 6 starts the block at byte 10; one equal to size - 4 passes and gives an empty
    // block.
    TakeExif(meta, std::vector<uint8_t>(item.begin() + 4 + std::ptrdiff_t(BE32(item.data())), item.end()), warnings);
}

}  // namespace vorlix
