#include "codecs/heif/heif_codec.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/encoded_file.h"
#include "codecs/heif_header.h"
#include "codecs/library_rows.h"
#include "codecs/nclx_profile.h"
#include "pixels/color.h"

namespace vorlix {

namespace {

using TContext = TLibraryPtr<heif_context, heif_context_free>;
using THandle = TLibraryPtr<heif_image_handle, heif_image_handle_release>;
using TImage = TLibraryPtr<heif_image, heif_image_release>;
using TEncoder = TLibraryPtr<heif_encoder, heif_encoder_release>;
using TDecodingOptions = TLibraryPtr<heif_decoding_options, heif_decoding_options_free>;
using TEncodingOptions = TLibraryPtr<heif_encoding_options, heif_encoding_options_free>;
using TNclx = TLibraryPtr<heif_color_profile_nclx, heif_nclx_color_profile_free>;

void Check(const heif_error& e) {
    if (e.code == heif_error_Ok) return;
    throw EHeifError(e.message && *e.message ? e.message : "libheif failed");
}

// Metadata blocks of one type ("Exif", "mime") of the picture, as libheif holds them.
std::vector<std::vector<uint8_t>> MetadataBlocks(const heif_image_handle* handle, const char* type,
                                                 const char* contentType = nullptr) {
    std::vector<std::vector<uint8_t>> out;
    const int n = heif_image_handle_get_number_of_metadata_blocks(handle, type);
    if (n <= 0) return out;
    std::vector<heif_item_id> ids(static_cast<size_t>(n));
    const int got = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), n);
    for (int i = 0; i < got; ++i) {
        if (contentType &&
            std::strcmp(heif_image_handle_get_metadata_content_type(handle, ids[size_t(i)]), contentType) != 0)
            continue;
        std::vector<uint8_t> block(heif_image_handle_get_metadata_size(handle, ids[size_t(i)]));
        if (block.empty() || heif_image_handle_get_metadata(handle, ids[size_t(i)], block.data()).code != heif_error_Ok)
            continue;
        out.push_back(std::move(block));
    }
    return out;
}

void ReadMetadata(const heif_image_handle* handle, TPictureMetadata& meta, TWarnings& warnings) {
    std::vector<std::vector<uint8_t>> exif = MetadataBlocks(handle, "Exif");
    if (!exif.empty()) TakeExifItem(meta, exif.front(), warnings);
    std::vector<std::vector<uint8_t>> xmp = MetadataBlocks(handle, "mime", "application/rdf+xml");
    if (!xmp.empty()) meta.Xmp = std::move(xmp.front());

    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
        if (!icc.empty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            TakeProfile(meta, std::move(icc), warnings);
        return;
    }
    heif_color_profile_nclx* raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw) return;
    TNclx nclx(raw);
    TakeProfile(meta, ProfileForNclx(nclx->color_primaries, nclx->transfer_characteristics), warnings);
}

// Colours with alpha premultiplied into them, taken out again in place: rows of R, G, B, A
// samples no larger than top, stride samples apart.
template <class Sample>
void Unpremultiply(Sample* first, std::ptrdiff_t stride, int width, int height, uint32_t top) {
    for (int y = 0; y < height; ++y) {
        Sample* p = first + stride * y;
        for (int x = 0; x < width; ++x, p += 4) {
            const uint32_t a = p[3];
            for (int c = 0; c < 3; ++c) p[c] = Sample(StraightSample(p[c], a, top));
        }
    }
}

heif_error WriteToVector(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

class THeifCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Heif; }
    const char* Name() const override { return "HEIF"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".heic", ".heif"};
        return extensions;
    }

    std::string LibraryVersion() const override { return std::string("libheif ") + heif_get_version(); }

    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return HeifCodingOfSignature(bytes, size) == HeifCoding::Hevc;
    }

    bool Probe(TStream& stream, TPictureShape& shape) const override {
        THeifHeader header;
        if (!ReadHeifHeader(stream, header)) return false;
        shape.Width = header.Width;
        shape.Height = header.Height;
        // The decoder's planes (up to three bytes a pixel for 4:4:4), libheif's RGB
        // picture, a second one while it turns or crops, and the working picture.
        shape.LoadBytesPerPixel = header.Rotation || header.Mirror >= 0 ? 13 : 10;
        return true;
    }

    bool DecodesFromMemory() const override { return true; }

    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        const std::vector<uint8_t> file = ReadRemainingBytes(stream);
        CheckHeifHeaderSize(file, options.MaxPixels);
        TContext context(heif_context_alloc());
        if (!context) throw EOutOfResources();
        Check(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr));
        heif_image_handle* rawHandle = nullptr;
        Check(heif_context_get_primary_image_handle(context.get(), &rawHandle));
        THandle handle(rawHandle);
        CheckDecodeSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()),
                        options.MaxPixels);

        const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        TDecodingOptions decoding(heif_decoding_options_alloc());
        // Past 8 bits the samples stay as deep as the file has them where the decode asks.
        const bool deep = options.KeepDepth && heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
        decoding->convert_hdr_to_8bit = deep ? 0 : 1;
        const heif_chroma chroma =
            deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                 : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
        heif_image* rawImage = nullptr;
        Check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, decoding.get()));
        TImage image(rawImage);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!plane || width <= 0 || height <= 0) throw EHeifError("libheif gave no picture");

        TDecodedPicture out;
        const int channels = alpha ? 4 : 3;
        // libheif hands premultiplied colours over as they are stored; the picture's are straight.
        const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
        if (deep) {
            // Little-endian 16-bit words, as libheif lays them out, into the machine's own.
            std::vector<uint16_t> samples(size_t(width) * size_t(channels) * size_t(height));
            for (int y = 0; y < height; ++y) {
                const uint8_t* in = plane + std::ptrdiff_t(stride) * y;
                uint16_t* o = &samples[size_t(y) * size_t(width) * size_t(channels)];
                for (size_t i = 0; i < size_t(width) * size_t(channels); ++i)
                    o[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
            }
            const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
            image.reset();
            if (premultiplied)
                Unpremultiply(samples.data(), std::ptrdiff_t(width) * 4, width, height,
                              (1u << (bits > 8 && bits <= 16 ? bits : 16)) - 1);
            out.Picture = BitmapFromRgb16Rows(samples.data(), std::ptrdiff_t(width) * channels, width, height, channels,
                                              bits > 8 && bits <= 16 ? bits : 16, options.KeepAlpha);
        } else {
            if (premultiplied) Unpremultiply(plane, stride, width, height, 255);
            out.Picture = BitmapFromRgbRows(plane, stride, width, height, channels, options.KeepAlpha);
        }
        image.reset();
        if (options.Metadata) ReadMetadata(handle.get(), out.Meta, out.Warnings);
        // libheif has turned and mirrored the picture as the file asks; an EXIF orientation
        // beside it only repeats that, so the picture is upright and the block says 1 when
        // it is written.
        out.Meta.OrientationApplied = out.Meta.Orientation != 1;
        out.Meta.Orientation = 1;
        out.Frames = heif_context_get_number_of_top_level_images(context.get());
        return out;
    }

    bool CarriesProfile() const override { return true; }
    bool KeepsAlpha() const override { return true; }

    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override {
        RequirePicture(picture);
        const int width = picture.Width(), height = picture.Height();
        TContext context(heif_context_alloc());
        if (!context) throw EOutOfResources();
        heif_encoder* rawEncoder = nullptr;
        Check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder));
        TEncoder encoder(rawEncoder);
        if (options.Lossless) {
            Check(heif_encoder_set_lossless(encoder.get(), 1));
            Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "444"));
        } else {
            Check(heif_encoder_set_lossy_quality(encoder.get(), options.Quality));
        }
        // x265's slow preset, as libheif's own default, without its psycho-visual weighting of
        // quantization: the same fidelity in fewer bytes and less time for a still picture.
        Check(heif_encoder_set_parameter_string(encoder.get(), "preset", "slow"));
        Check(heif_encoder_set_parameter_string(encoder.get(), "x265:psy-rdoq", "0"));

        const bool alpha = HasAlpha(picture.Layout());
        heif_image* rawImage = nullptr;
        Check(heif_image_create(width, height, heif_colorspace_RGB,
                                alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage));
        TImage image(rawImage);
        Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        RgbRowsOf(picture, 0, height, alpha, plane, stride);
        picture.Clear();
        if (!meta.Icc.empty())
            Check(heif_image_set_raw_color_profile(image.get(), "prof", meta.Icc.data(), meta.Icc.size()));

        TEncodingOptions encoding(heif_encoding_options_alloc());
        // HEIF readers turn a picture by its irot and imir boxes and leave the EXIF
        // orientation aside: a picture not yet turned upright is written with the boxes
        // that turn it.
        if (!meta.OrientationApplied && meta.Orientation >= 1 && meta.Orientation <= 8)
            encoding->image_orientation = heif_orientation(meta.Orientation);
        // Without loss the samples are coded as red, green and blue themselves (the identity
        // matrix, full range), which readers learn from an nclx box beside any profile.
        TNclx nclx;
        if (options.Lossless) {
            nclx.reset(heif_nclx_color_profile_alloc());
            if (!nclx) throw EOutOfResources();
            nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
            nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
            nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
            nclx->full_range_flag = 1;
            encoding->output_nclx_profile = nclx.get();
            encoding->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
        }
        heif_image_handle* rawHandle = nullptr;
        Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), encoding.get(), &rawHandle));
        THandle handle(rawHandle);
        image.reset();
        const std::vector<uint8_t> exif = ExifToWrite(meta, width, height, warnings);
        if (!exif.empty()) {
            try {
                Check(heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size())));
            } catch (const EHeifError& e) {
                WarnDropped(warnings, WarningKind::ExifDropped, e);
            }
        }
        if (!meta.Xmp.empty())
            Check(heif_context_add_XMP_metadata(context.get(), handle.get(), meta.Xmp.data(), int(meta.Xmp.size())));

        std::vector<uint8_t> bytes;
        heif_writer writer{1, WriteToVector};
        Check(heif_context_write(context.get(), &writer, &bytes));
        return std::make_unique<TEncodedFile>(std::move(bytes), width, height, "THeifImage");
    }

    // The RGB picture handed over, libheif's YCbCr copy of it, and x265's own pictures and
    // analysis: a 5640x3172 photograph from JPEG peaks at 20 bytes a pixel in all.
    double EncodeBytesPerPixel() const override { return 17; }
};

}  // namespace

const TCodec& HeifCodec() {
    static const THeifCodec codec;
    return codec;
}

}  // namespace vorlix
