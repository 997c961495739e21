#include "codecs/bmp/bmp_codec.h"

#include <memory>

#include "platform/exceptions.h"

namespace vorlix {

namespace {

Bitmap OverWhite(Bitmap& picture) {
    Bitmap white;
    white.SetPixelLayout(PixelLayout::Bgrx32);
    white.SetSize(picture.Width(), picture.Height());
    white.DrawGraphic(0, 0, &picture);
    // As an opaque 32-bit file loads: the fourth byte no alpha.
    for (int y = 0; y < white.Height(); ++y) {
        uint8_t* row = white.Row(y);
        for (int x = 0; x < white.Width(); ++x) row[4 * x + 3] = 0;
    }
    white.XPelsPerMeter = picture.XPelsPerMeter;
    white.YPelsPerMeter = picture.YPelsPerMeter;
    white.ColorsImportant = picture.ColorsImportant;
    return white;
}

class TBmpCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Bmp; }
    const char* Name() const override { return "BMP"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".bmp"};
        return extensions;
    }

    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    }

    bool Probe(TStream& s, TPictureShape& shape) const override {
        return Bitmap::ReadBmpSize(s, shape.Width, shape.Height);
    }

    // A BMP cut short is known from its headers: refused before its pixel memory is made (a
    // header claiming 16000 x 16000 pixels would otherwise take 768 MB to find that out).
    // The picture stays in its own layout.
    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        TPixelLimit limit(options.MaxPixels);
        if (options.OverSource && Bitmap::PixelRowsCutShort(stream))
            throw EInvalidGraphic(kEndedEarlyReason, ErrorKind::EndedEarly);
        TDecodedPicture out;
        out.Picture.LoadBmp(stream, true);
        out.EndedEarly = out.Picture.DataEndedEarly;
        RequirePicture(out.Picture);
        // A target without alpha takes the picture over white, as it takes a PNG's: the
        // colours stored under transparent pixels are no part of the picture.
        if (!options.KeepAlpha && out.Picture.Layout() == PixelLayout::Bgra32) out.Picture = OverWhite(out.Picture);
        return out;
    }

    bool CarriesProfile() const override { return false; }
    // 32 bits with an alpha mask.
    bool KeepsAlpha() const override { return true; }

    // Drawn onto a fresh picture of its own layout, with the fields a BMP file carries.
    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata&, const TEncodeOptions&,
                                     TWarnings&) const override {
        auto out = std::make_unique<Bitmap>(BlankLike(picture, picture.Width(), picture.Height()));
        out->DrawGraphic(0, 0, &picture);
        out->XPelsPerMeter = picture.XPelsPerMeter;
        out->YPelsPerMeter = picture.YPelsPerMeter;
        out->ColorsImportant = picture.ColorsImportant;
        picture.Clear();
        return out;
    }

    double EncodeBytesPerPixel() const override { return 6.5; }
};

}  // namespace

const TCodec& BmpCodec() {
    static const TBmpCodec codec;
    return codec;
}

}  // namespace vorlix
