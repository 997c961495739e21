#include "convert/picture_metadata.h"

#include <algorithm>
#include <cstring>

#include "codecs/jpeg/jpeg_image.h"
#include "codecs/png/png_image.h"
#include "pixels/bitmap.h"
#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"
#include "pixels/orientation.h"

namespace vorlix {

namespace {

using Segment = TPictureMetadata::Segment;

// The chunks one PNG file hands to another as they stand.
constexpr const char* kCarriedPngChunks[] = {"sRGB", "cHRM", "tEXt", "zTXt", "iTXt", "tIME", "pHYs"};

bool IsCarriedPngChunk(const std::string& code) {
    return std::any_of(std::begin(kCarriedPngChunks), std::end(kCarriedPngChunks),
                       [&](const char* c) { return code == c; });
}

void Warn(TWarnings& warnings, const std::string& what, const std::exception& why) {
    warnings.push_back(what + " dropped: " + why.what());
}

// The EXIF block, if it reads as one; its orientation goes into meta.
void TakeExif(TPictureMetadata& meta, std::vector<uint8_t> block, TWarnings& warnings) {
    try {
        meta.Orientation = ReadExif(block.data(), block.size()).Orientation;
        meta.Exif = std::move(block);
    } catch (const EBadMetadata& e) {
        Warn(warnings, "EXIF block", e);
    }
}

// A profile goes on only where it speaks of the colours the picture has: RGB. A gray
// profile is applied to the picture and then dropped (the picture is written in colour);
// a CMYK profile has done its work when the CMYK samples were decoded.
void TakeProfile(TPictureMetadata& meta, std::vector<uint8_t> profile, TWarnings& warnings) {
    if (profile.empty()) return;
    try {
        const TProfileSpace space = CheckColorProfile(profile);
        if (space == TProfileSpace::Cmyk) return;
        if (space == TProfileSpace::Other) throw EBadMetadata("Colour profile of neither RGB nor gray colours");
        meta.Icc = std::move(profile);
    } catch (const EBadMetadata& e) {
        Warn(warnings, "Colour profile", e);
    }
}

}  // namespace

TPictureMetadata ReadJpegMetadata(const TJPEGImage& jpeg, TWarnings& warnings) {
    TPictureMetadata meta;
    bool seen[4] = {};
    for (const TJpegMarker& m : jpeg.Data().Markers) {
        const TJpegSegmentKind kind = SegmentKind(m);
        if (kind == TJpegSegmentKind::Other) {
            // Other APP2 segments (multi-picture indexes, FlashPix) describe bytes of the
            // source file that the new one does not have.
            if (m.Code != kJpegApp2) meta.JpegSegments.push_back({kind, m});
            continue;
        }
        bool& first = seen[int(kind)];
        if (first) continue;
        first = true;
        meta.JpegSegments.push_back({kind, {}});
        if (kind == TJpegSegmentKind::Exif) TakeExif(meta, SegmentBody(m), warnings);
        else if (kind == TJpegSegmentKind::Xmp) meta.Xmp = SegmentBody(m);
    }
    try {
        TakeProfile(meta, AssembleIccProfile(jpeg.Data().Markers), warnings);
    } catch (const EBadMetadata& e) {
        Warn(warnings, "Colour profile", e);
    }
    return meta;
}

TPictureMetadata ReadPngMetadata(TPNGObject& png, TWarnings& warnings) {
    TPictureMetadata meta;
    for (int i = 0; i < png.ChunkList.Count(); ++i) {
        TChunk& chunk = *png.ChunkList.Item(i);
        const std::string code = TypeCodeString(chunk.TypeCode);
        const bool known = code == "iCCP" || code == "eXIf" || IsCarriedPngChunk(code);
        if (!known) continue;
        TPngChunkBytes bytes = ChunkBytes(chunk);
        const uint8_t* p = bytes.Payload.data();
        const size_t n = bytes.Payload.size();
        try {
            if (code == "iCCP") {
                if (meta.Icc.empty()) TakeProfile(meta, ProfileFromIccp(p, n), warnings);
            } else if (code == "eXIf") {
                if (meta.Exif.empty()) TakeExif(meta, std::move(bytes.Payload), warnings);
            } else if (code == "iTXt") {
                TPngInternationalText text = ReadInternationalText(p, n);
                if (text.Keyword != kXmpKeyword) meta.PngChunks.push_back(std::move(bytes));
                else if (meta.Xmp.empty()) meta.Xmp.assign(text.Text.begin(), text.Text.end());
            } else {
                meta.PngChunks.push_back(std::move(bytes));
            }
        } catch (const EBadMetadata& e) {
            Warn(warnings, code + " chunk", e);
        }
    }
    return meta;
}

void OrientSourcePicture(Bitmap& working, TPictureMetadata& meta, const ConversionSettings& settings) {
    if (!settings.AutoOrient || meta.Orientation == 1) return;
    ApplyOrientation(working, meta.Orientation);
    meta.OrientationApplied = true;
    if (OrientationSwapsSides(meta.Orientation)) {
        // Pixels per unit across and down change places with the sides.
        for (TPngChunkBytes& c : meta.PngChunks)
            if (TypeCodeString(c.Type) == "pHYs" && c.Payload.size() >= 8)
                std::swap_ranges(c.Payload.begin(), c.Payload.begin() + 4, c.Payload.begin() + 4);
    }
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
                Warn(warnings, "Colour profile", e);
            }
            meta.Icc.clear();
        }
    }
    if (settings.StripMetadata) meta.Clear();
}

std::vector<TJpegMarker> JpegMarkersFor(const TPictureMetadata& meta, int width, int height, TWarnings& warnings) {
    std::vector<TJpegMarker> exif, xmp, icc;
    try {
        if (!meta.Exif.empty()) exif.push_back(ExifSegment(FitExif(meta.Exif, meta.OrientationApplied, width, height)));
    } catch (const EBadMetadata& e) {
        Warn(warnings, "EXIF block", e);
    }
    try {
        if (!meta.Xmp.empty()) xmp.push_back(XmpSegment(meta.Xmp));
    } catch (const EBadMetadata& e) {
        Warn(warnings, "XMP packet", e);
    }
    try {
        if (!meta.Icc.empty()) icc = SplitIccProfile(meta.Icc);
    } catch (const EBadMetadata& e) {
        Warn(warnings, "Colour profile", e);
    }
    std::vector<TJpegMarker> out;
    auto append = [&out](std::vector<TJpegMarker>& from) {
        for (TJpegMarker& m : from) out.push_back(std::move(m));
        from.clear();
    };
    // Where the source said nothing of their places (a PNG source), they come first.
    bool placed[4] = {};
    for (const Segment& s : meta.JpegSegments) placed[int(s.Kind)] = true;
    if (!placed[int(TJpegSegmentKind::Exif)]) append(exif);
    if (!placed[int(TJpegSegmentKind::Xmp)]) append(xmp);
    if (!placed[int(TJpegSegmentKind::Icc)]) append(icc);
    for (const Segment& s : meta.JpegSegments) {
        switch (s.Kind) {
            case TJpegSegmentKind::Exif: append(exif); break;
            case TJpegSegmentKind::Xmp: append(xmp); break;
            case TJpegSegmentKind::Icc: append(icc); break;
            case TJpegSegmentKind::Other: out.push_back(s.Marker); break;
        }
    }
    return out;
}

void AddPngMetadata(TPNGObject& png, const TPictureMetadata& meta, TWarnings& warnings) {
    std::vector<std::unique_ptr<TChunk>> chunks;
    auto add = [&](const char* type, std::vector<uint8_t> payload) {
        chunks.push_back(MakeChunk(png, {MakeTypeCode(type), std::move(payload)}));
    };
    try {
        if (!meta.Icc.empty()) add("iCCP", IccpPayload(meta.Icc));
    } catch (const EBadMetadata& e) {
        Warn(warnings, "Colour profile", e);
    }
    try {
        if (!meta.Exif.empty()) add("eXIf", FitExif(meta.Exif, meta.OrientationApplied, png.Width(), png.Height()));
    } catch (const EBadMetadata& e) {
        Warn(warnings, "EXIF block", e);
    }
    if (!meta.Xmp.empty()) add("iTXt", InternationalTextPayload(kXmpKeyword, meta.Xmp));
    for (const TPngChunkBytes& c : meta.PngChunks) chunks.push_back(MakeChunk(png, c));
    InsertAfterHeader(png, std::move(chunks));
}

}  // namespace vorlix
