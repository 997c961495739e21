#include "codecs/jpeg/jpeg_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/jpeg/jpeg_image.h"
#include "codecs/jpeg/jpeg_metadata.h"
#include "pixels/big_endian.h"
#include "pixels/meta/exif.h"
#include "platform/exceptions.h"

namespace vorlix {

namespace {

class TJpegCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Jpeg; }
    const char* Name() const override { return "JPEG"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".jpg", ".jpeg", ".jpe"};
        return extensions;
    }

    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    }

    // The size from the first frame header, and the orientation from the first EXIF block
    // before it; the other segments are skipped unread.
    bool Probe(TStream& s, TPictureShape& shape) const override {
        uint8_t b[9];
        if (s.Read(b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
        bool exifSeen = false;
        for (int segments = 0; segments < 10000; ++segments) {
            if (s.Read(b, 2) != 2 || b[0] != 0xFF) return false;
            while (b[1] == 0xFF)  // fill bytes before a marker
                if (s.Read(b + 1, 1) != 1) return false;
            const uint8_t marker = b[1];
            if (s.Read(b + 2, 2) != 2) return false;
            const uint16_t length = BE16(b + 2);
            if (length < 2) return false;
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (length < 8 || s.Read(b, 6) != 6) return false;
                shape.Height = BE16(b + 1);
                shape.Width = BE16(b + 3);
                shape.OrientBytesPerPixel = 2 * 3;
                shape.ScaleSteps = 3;  // libjpeg's scaled IDCT: 1/2, 1/4, 1/8
                shape.ResizesOnLoad = true;
                // A progressive picture's coefficients are held whole, whatever the scale:
                // two bytes each, for every sample of every component.
                const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
                const int components = b[5];
                if (progressive && components > 0 && length >= 8 + 3 * components) {
                    std::vector<uint8_t> c(size_t(components) * 3);
                    if (s.Read(c.data(), c.size()) != c.size()) return true;
                    int maxH = 1, maxV = 1;
                    for (int i = 0; i < components; ++i) {
                        maxH = std::max(maxH, c[3 * i + 1] >> 4);
                        maxV = std::max(maxV, c[3 * i + 1] & 15);
                    }
                    double samples = 0;
                    for (int i = 0; i < components; ++i)
                        samples +=
                            double(std::max(1, c[3 * i + 1] >> 4)) * std::max(1, c[3 * i + 1] & 15) / (maxH * maxV);
                    shape.UnscaledBytesPerPixel = 2 * samples;
                    shape.LoadBytesPerPixel += shape.UnscaledBytesPerPixel;
                }
                return true;
            }
            if (marker == 0xE1 && !exifSeen && length >= 2 + 6) {
                // The first EXIF block is the one the decoder reads.
                std::vector<uint8_t> body(length - 2u);
                if (s.Read(body.data(), body.size()) != body.size()) return false;
                if (std::memcmp(body.data(), "Exif\0\0", 6) != 0) continue;
                exifSeen = true;
                try {
                    shape.Orientation = ReadExif(body.data() + 6, body.size() - 6).Orientation;
                } catch (const EBadMetadata&) {
                }
                continue;
            }
            s.Seek(length - 2, SeekOrigin::Current);
        }
        return false;
    }

    // A JPEG has no transparency, so drawing it at its own size onto white gives exactly
    // its decoded pixels: the working picture takes those over instead of a white page and
    // a copy, which saves a whole picture of memory and a pass over it.
    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        TPixelLimit limit(options.MaxPixels);
        TDecodedPicture out;
        auto source = std::make_unique<TJPEGImage>();
        source->LoadFromStream(stream);
        CheckPixelLimit(source->Width(), source->Height());
        // Smaller while decoding where the caller allows it: a 24-megapixel photo made 800
        // pixels wide is never held at its full size.
        source->SetScaleDown(ScaleStepsFor(source->Width(), source->Height(), options.MinWidth, options.MinHeight, 3));
        if (options.Metadata) out.Meta = ReadJpegMetadata(*source, out.Warnings);
        out.Sampling = source->Data().Sampling;
        // A reduction is made from the decoder's rows as they come: the decoded picture is
        // never held, only the reduced one.
        if (options.ResizeWidth > 0 && options.ResizeHeight > 0 && options.ResizeWidth <= source->Width() &&
            options.ResizeHeight <= source->Height() && !source->GrayOutput()) {
            out.Picture = source->DecodeResized(static_cast<int>(options.ResizeWidth),
                                                static_cast<int>(options.ResizeHeight), options.Filter);
            out.EndedEarly = out.Picture.DataEndedEarly;
            out.Resized = true;
            RequirePicture(out.Picture);
            return out;
        }
        Bitmap& decoded = source->DecodedBitmap();
        out.EndedEarly = decoded.DataEndedEarly;
        const PixelLayout layout = decoded.Layout();
        if (decoded.Width() != source->Width() || decoded.Height() != source->Height() ||
            (layout != PixelLayout::Bgr24 && layout != PixelLayout::DeviceFormat)) {
            out.Picture = DrawnOnWhite(*source);
            return out;
        }
        out.Picture.MovePictureFrom(decoded);
        out.Picture.SetTransparent(false);
        RequirePicture(out.Picture);
        return out;
    }

    bool CarriesProfile() const override { return true; }

    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override {
        auto jpeg = std::make_unique<TJPEGImage>();
        jpeg->SetEncodeQuality(static_cast<uint8_t>(options.Quality & 0xFF));
        jpeg->SetEncodeSampling(options.Sampling);
        jpeg->SetBlockSmoothing(true);
        jpeg->WriteMarkers = JpegMarkersFor(meta, picture.Width(), picture.Height(), warnings);
        jpeg->CopyPictureFrom(picture);
        picture.Clear();
        jpeg->Encode();
        if (jpeg->Data().Bytes.empty())
            throw EInvalidGraphic("The JPEG encoder gave no data; nothing is written", ErrorKind::EncoderGaveNothing,
                                  {"JPEG"});
        return jpeg;
    }

    double EncodeBytesPerPixel() const override { return 8.5; }
};

}  // namespace

const TCodec& JpegCodec() {
    static const TJpegCodec codec;
    return codec;
}

}  // namespace vorlix
