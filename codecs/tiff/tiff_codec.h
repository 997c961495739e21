#pragma once
// TIFF files through libtiff: the first page of a file, in every sample layout and
// compression libtiff reads (palette and gray pictures kept as palette pictures, CMYK
// turned through its profile), and pictures written without loss: deflate with the
// horizontal predictor, palette and gray kept as such, the colour profile, the XMP packet
// and the orientation carried.
#include <memory>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "platform/exceptions.h"

namespace vorlix {

// Every error libtiff reports, in its own words ("TIFF error: TIFFReadDirectory: ..."), and
// what this codec finds wrong with a file before libtiff sees it.
class ETiff : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

class TTiffCodec : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Tiff; }
    const char* Name() const override { return "TIFF"; }
    const std::vector<std::string>& Extensions() const override;
    std::string LibraryVersion() const override;

    bool Sniff(const uint8_t* bytes, size_t size) const override;
    bool Probe(TStream& stream, TPictureShape& shape) const override;
    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override;

    bool CarriesProfile() const override { return true; }
    bool KeepsAlpha() const override { return true; }
    bool KeepsDepth() const override { return true; }
    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override;
    double EncodeBytesPerPixel() const override { return 4; }
};

const TCodec& TiffCodec();

}  // namespace vorlix
