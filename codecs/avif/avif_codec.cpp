#include "codecs/avif/avif_codec.h"

#include <avif/avif.h>

#include <algorithm>
#include <memory>
#include <string>

#include "codecs/encoded_file.h"
#include "codecs/heif_header.h"
#include "codecs/library_rows.h"
#include "codecs/nclx_profile.h"
#include "pixels/orientation.h"

namespace vorlix {

namespace {

using TDecoder = TLibraryPtr<avifDecoder, avifDecoderDestroy>;
using TEncoder = TLibraryPtr<avifEncoder, avifEncoderDestroy>;
using TImage = TLibraryPtr<avifImage, avifImageDestroy>;
// An RGB picture whose pixels libavif made.
struct TRgbPixels {
    avifRGBImage Rgb{};
    ~TRgbPixels() { avifRGBImageFreePixels(&Rgb); }
};
struct TOutput {
    avifRWData Data = AVIF_DATA_EMPTY;
    ~TOutput() { avifRWDataFree(&Data); }
};

void Check(avifResult r, const avifDiagnostics* diag = nullptr) {
    if (r == AVIF_RESULT_OK) return;
    std::string message = avifResultToString(r);
    if (diag && diag->error[0]) message += std::string(": ") + diag->error;
    if (r == AVIF_RESULT_OUT_OF_MEMORY) throw EOutOfResources(message);
    throw EAvifError(message);
}

// The turn and the mirror of the file's irot and imir boxes, applied in that order, as the
// libheif family of readers shows them. libavif leaves the pixels as they are stored.
void TurnAsStored(Bitmap& picture, const avifImage& image) {
    if (image.transformFlags & AVIF_TRANSFORM_IROT) {
        // Quarter turns anticlockwise, as EXIF orientations.
        constexpr int kTurn[4] = {1, 8, 3, 6};
        ApplyOrientation(picture, kTurn[image.irot.angle & 3]);
    }
    if (image.transformFlags & AVIF_TRANSFORM_IMIR) ApplyOrientation(picture, (image.imir.mode & 1) ? 2 : 4);
}

class TAvifCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Avif; }
    const char* Name() const override { return "AVIF"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".avif"};
        return extensions;
    }

    std::string LibraryVersion() const override { return std::string("libavif ") + avifVersion(); }

    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return HeifCodingOfSignature(bytes, size) == HeifCoding::Av1;
    }

    bool Probe(TStream& stream, TPictureShape& shape) const override {
        THeifHeader header;
        if (!ReadHeifHeader(stream, header)) return false;
        shape.Width = header.Width;
        shape.Height = header.Height;
        // dav1d's planes (two bytes a sample past 8 bits), libavif's RGB picture, the
        // working picture, and a second one while it turns.
        const double planes = header.BitDepth > 8 ? 6 : 3;
        shape.LoadBytesPerPixel = planes + 4 + 3 + (header.Rotation || header.Mirror >= 0 ? 3 : 0);
        return true;
    }

    bool DecodesFromMemory() const override { return true; }

    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        const std::vector<uint8_t> file = ReadRemainingBytes(stream);
        CheckHeifHeaderSize(file, options.MaxPixels);
        TDecoder decoder(avifDecoderCreate());
        if (!decoder) throw EOutOfResources();
        // Files from cameras and web tools that bend the rules a little are still pictures.
        decoder->strictFlags = AVIF_STRICT_DISABLED;
        decoder->ignoreExif = decoder->ignoreXMP = options.Metadata ? AVIF_FALSE : AVIF_TRUE;
        Check(avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()));
        Check(avifDecoderParse(decoder.get()), &decoder->diag);
        const avifImage& image = *decoder->image;
        CheckDecodeSize(image.width, image.height, options.MaxPixels);
        Check(avifDecoderNextImage(decoder.get()), &decoder->diag);

        const bool alpha = image.alphaPlane != nullptr;
        TDecodedPicture out;
        {
            // Past 8 bits the samples stay as deep as the file has them where the decode asks.
            const bool deep = options.KeepDepth && image.depth > 8;
            TRgbPixels rgb;
            avifRGBImageSetDefaults(&rgb.Rgb, &image);
            rgb.Rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
            rgb.Rgb.depth = deep ? image.depth : 8;
            avifRGBImageAllocatePixels(&rgb.Rgb);
            if (!rgb.Rgb.pixels) throw EOutOfResources();
            Check(avifImageYUVToRGB(&image, &rgb.Rgb));
            if (deep)
                out.Picture = BitmapFromRgb16Rows(reinterpret_cast<const uint16_t*>(rgb.Rgb.pixels),
                                                  rgb.Rgb.rowBytes / 2, int(image.width), int(image.height),
                                                  alpha ? 4 : 3, int(image.depth), options.KeepAlpha);
            else
                out.Picture = BitmapFromRgbRows(rgb.Rgb.pixels, rgb.Rgb.rowBytes, int(image.width), int(image.height),
                                                alpha ? 4 : 3, options.KeepAlpha);
        }
        TurnAsStored(out.Picture, image);
        out.Frames = std::max(1, decoder->imageCount);
        if (options.Metadata) {
            if (image.exif.size > 0)
                TakeExif(out.Meta, std::vector<uint8_t>(image.exif.data, image.exif.data + image.exif.size),
                         out.Warnings);
            if (image.xmp.size > 0) out.Meta.Xmp.assign(image.xmp.data, image.xmp.data + image.xmp.size);
            if (image.icc.size > 0)
                TakeProfile(out.Meta, std::vector<uint8_t>(image.icc.data, image.icc.data + image.icc.size),
                            out.Warnings);
            else
                TakeProfile(out.Meta, ProfileForNclx(image.colorPrimaries, image.transferCharacteristics),
                            out.Warnings);
        }
        // The picture stands as its boxes turn it; an EXIF orientation beside them only
        // repeats that, so the block says 1 when it is written.
        out.Meta.OrientationApplied = out.Meta.Orientation != 1;
        out.Meta.Orientation = 1;
        return out;
    }

    bool CarriesProfile() const override { return true; }
    bool KeepsAlpha() const override { return true; }

    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override {
        RequirePicture(picture);
        const int width = picture.Width(), height = picture.Height();
        TImage image(avifImageCreate(uint32_t(width), uint32_t(height), 8,
                                     options.Lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420));
        if (!image) throw EOutOfResources();
        image->yuvRange = AVIF_RANGE_FULL;
        if (options.Lossless) image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
        {
            // The picture goes to libavif in strips, each turned into the image's YUV planes
            // at once, so that no whole RGB copy is held beside them.
            const bool alpha = HasAlpha(picture.Layout());
            const size_t channels = alpha ? 4 : 3;
            std::vector<uint8_t> strip(size_t(width) * channels * kStripRows);
            Check(avifImageAllocatePlanes(image.get(), alpha ? AVIF_PLANES_ALL : AVIF_PLANES_YUV));
            for (int top = 0; top < height; top += kStripRows) {
                const int rows = std::min(kStripRows, height - top);
                RgbRowsOf(picture, top, rows, alpha, strip.data(), std::ptrdiff_t(width * channels));
                avifImage view{};
                const avifCropRect rect{0, uint32_t(top), uint32_t(width), uint32_t(rows)};
                Check(avifImageSetViewRect(&view, image.get(), &rect));
                avifRGBImage rgb;
                avifRGBImageSetDefaults(&rgb, &view);
                rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
                rgb.depth = 8;
                rgb.pixels = strip.data();
                rgb.rowBytes = uint32_t(width * channels);
                // The alpha samples go into their plane as they are; only the colours are turned.
                rgb.ignoreAlpha = AVIF_TRUE;
                Check(avifImageRGBToYUV(&view, &rgb));
                for (int y = 0; alpha && y < rows; ++y) {
                    const uint8_t* in = &strip[size_t(y) * size_t(width) * channels + 3];
                    uint8_t* out = image->alphaPlane + size_t(top + y) * image->alphaRowBytes;
                    for (int x = 0; x < width; ++x) out[x] = in[4 * size_t(x)];
                }
            }
        }
        picture.Clear();
        if (!meta.Icc.empty()) {
            avifImageSetProfileICC(image.get(), meta.Icc.data(), meta.Icc.size());
        } else {
            image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
            image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
        }
        // libavif also turns the block's orientation into irot and imir boxes, which is what
        // AVIF readers turn a picture by.
        const std::vector<uint8_t> exif = ExifToWrite(meta, width, height, warnings);
        if (!exif.empty()) avifImageSetMetadataExif(image.get(), exif.data(), exif.size());
        if (!meta.Xmp.empty()) avifImageSetMetadataXMP(image.get(), meta.Xmp.data(), meta.Xmp.size());

        TEncoder encoder(avifEncoderCreate());
        if (!encoder) throw EOutOfResources();
        encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
        encoder->speed = kSpeed;
        const int q = options.Lossless ? AVIF_QUANTIZER_LOSSLESS : AvifQuantizerFor(options.Quality);
        encoder->minQuantizer = encoder->maxQuantizer = q;
        encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = q;
        TOutput output;
        Check(avifEncoderWrite(encoder.get(), image.get(), &output.Data), &encoder->diag);
        std::vector<uint8_t> bytes(output.Data.data, output.Data.data + output.Data.size);
        return std::make_unique<TEncodedFile>(std::move(bytes), width, height, "TAvifImage");
    }

    // The YUV planes, the strip, and aom's own pictures and analysis: a 5640x3172
    // photograph from JPEG peaks at 17 bytes a pixel in all.
    double EncodeBytesPerPixel() const override { return 14; }

private:
    static constexpr int kStripRows = 64;
    // aom's speed 6 with 4:2:0 chroma: a third of the time libvips takes (speed 5 through
    // libheif) for files a little smaller at the same quality.
    static constexpr int kSpeed = 6;
};

}  // namespace

int AvifQuantizerFor(int quality) {
    quality = std::clamp(quality, 0, 100);
    return ((100 - quality) * 63 + 50) / 100;
}

const TCodec& AvifCodec() {
    static const TAvifCodec codec;
    return codec;
}

}  // namespace vorlix
