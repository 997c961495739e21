#pragma once
// WebP files through libwebp: lossy and lossless pictures, their alpha, the EXIF, XMP and
// ICCP chunks of the extended container, and animations (the first frame read; frames of
// another kind's animation written as one).
#include <memory>
#include <string>
#include <vector>

#include "codecs/animation.h"
#include "codecs/codec.h"
#include "platform/exceptions.h"

namespace vorlix {

// Every error libwebp reports, in its own words ("WebP error: VP8_STATUS_BITSTREAM_ERROR"),
// and what this codec finds wrong with a file before libwebp sees it.
class EWebP : public EInvalidGraphic {
    using EInvalidGraphic::EInvalidGraphic;
};

class TWebPCodec : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Webp; }
    const char* Name() const override { return "WebP"; }
    const std::vector<std::string>& Extensions() const override;
    std::string LibraryVersion() const override;

    bool Sniff(const uint8_t* bytes, size_t size) const override;
    bool Probe(TStream& stream, TPictureShape& shape) const override;
    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override;
    bool DecodesFromMemory() const override { return true; }

    bool CarriesProfile() const override { return true; }
    bool KeepsAlpha() const override { return true; }
    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override;
    double EncodeBytesPerPixel() const override { return 10; }

    bool CanEncodeAnimation() const override { return true; }
    std::unique_ptr<TGraphic> EncodeAnimation(TAnimationSource& frames, const TPictureMetadata& meta,
                                              const TEncodeOptions& options, TWarnings& warnings) const override;
};

const TCodec& WebPCodec();

}  // namespace vorlix
