/*
 * Moves metadata between JPEG marker segments and the codecs' shared TPictureMetadata. Reading
 * fills Exif, Xmp and Icc, and leaves in Carried an ordered list where those three are empty
 * placeholders and the other segments kept are whole. Writing builds fresh segments from the three
 * fields and uses that list to put them back in their places. While writing, a part that raises
 * EBadMetadata is dropped with a warning and the rest goes on.
 */
#include "codecs/jpeg/jpeg_metadata.h"

#include "codecs/jpeg/jpeg_image.h"
#include "pixels/meta/exif.h"

namespace vorlix {

namespace {

using Role = TCarriedBlock::Role;

Role RoleOf(TJpegSegmentKind kind) {
    switch (kind) {
        case TJpegSegmentKind::Exif: return Role::Exif;
        case TJpegSegmentKind::Xmp: return Role::Xmp;
        case TJpegSegmentKind::Icc: return Role::Icc;
        default: return Role::Other;
    }
}

}  // namespace

TPictureMetadata ReadJpegMetadata(const TJPEGImage& jpeg, TWarnings& warnings) {
    TPictureMetadata meta;
    meta.CarriedBy = kJpegBlocks;
    bool seen[4] = {};
    for (const TJpegMarker& m : jpeg.Data().Markers) {
        const TJpegSegmentKind kind = SegmentKind(m);
        if (kind == TJpegSegmentKind::Other) {
            // Other APP2 segments (multi-picture indexes, FlashPix) describe bytes of the
            // source file that the new one does not have.
            if (m.Code != kJpegApp2) meta.Carried.push_back({Role::Other, m.Code, m.Data});
            continue;
        }
        // A reference into seen, so setting it marks the kind for the rest of the loop. A second
        // EXIF or XMP segment is skipped, while the later pieces of an ICC profile lose nothing,
        // because AssembleIccProfile goes over all the markers again below.
        bool& first = seen[int(kind)];
        if (first) continue;
        first = true;
        meta.Carried.push_back({RoleOf(kind), m.Code, {}});
        if (kind == TJpegSegmentKind::Exif) TakeExif(meta, SegmentBody(m), warnings);
        else if (kind == TJpegSegmentKind::Xmp) meta.Xmp = SegmentBody(m);
    }
    try {
        const TJPEGData& data = jpeg.Data();
        const TSourceColors pixels = data.Cmyk   ? TSourceColors::Cmyk
                                     : data.Gray ? TSourceColors::Gray
                                                 : TSourceColors::Rgb;
        TakeProfile(meta, AssembleIccProfile(data.Markers), warnings, pixels);
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ProfileDropped, e);
    }
    return meta;
}

std::vector<TJpegMarker> JpegMarkersFor(const TPictureMetadata& meta, int width, int height, TWarnings& warnings) {
    std::vector<TJpegMarker> exif, xmp, icc;
    try {
        if (!meta.Exif.empty()) exif.push_back(ExifSegment(FitExif(meta.Exif, meta.OrientationApplied, width, height)));
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ExifDropped, e);
    }
    try {
        if (!meta.Xmp.empty()) xmp.push_back(XmpSegment(meta.Xmp));
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::XmpDropped, e);
    }
    try {
        if (!meta.Icc.empty()) icc = SplitIccProfile(meta.Icc);
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ProfileDropped, e);
    }
    std::vector<TJpegMarker> out;
    // Clearing from makes a second append of the same list add nothing. A list left empty because
    // its part was absent or dropped adds nothing either, so its placeholder simply vanishes.
    auto append = [&out](std::vector<TJpegMarker>& from) {
        for (TJpegMarker& m : from) out.push_back(std::move(m));
        from.clear();
    };
    // Blocks of another kind's file say nothing of where these go in a JPEG file.
    const bool ours = meta.CarriedBy == kJpegBlocks;
    // Where the source said nothing of their places (a PNG source), they come first.
    bool placed[4] = {};
    if (ours)
        for (const TCarriedBlock& b : meta.Carried) placed[int(b.Place)] = true;
    // With Carried holding Other, Icc, Other and an EXIF block added since, EXIF goes first here
    // and the profile still lands between the two others in the loop below.
    if (!placed[int(Role::Exif)]) append(exif);
    if (!placed[int(Role::Xmp)]) append(xmp);
    if (!placed[int(Role::Icc)]) append(icc);
    if (!ours) return out;
    for (const TCarriedBlock& b : meta.Carried) {
        switch (b.Place) {
            case Role::Exif: append(exif); break;
            case Role::Xmp: append(xmp); break;
            case Role::Icc: append(icc); break;
            case Role::Other: out.push_back({static_cast<uint8_t>(b.Code), b.Bytes}); break;
        }
    }
    return out;
}

}  // namespace vorlix
