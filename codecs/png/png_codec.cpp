#include "codecs/png/png_codec.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/png/png_image.h"
#include "codecs/png/png_metadata.h"
#include "pixels/big_endian.h"
#include "platform/exceptions.h"

namespace vorlix {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

class TPngCodec final : public TCodec {
public:
    PictureKind Kind() const override { return PictureKind::Png; }
    const char* Name() const override { return "PNG"; }
    const std::vector<std::string>& Extensions() const override {
        static const std::vector<std::string> extensions{".png"};
        return extensions;
    }

    bool Sniff(const uint8_t* bytes, size_t size) const override {
        return size >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
    }

    // The header chunk, which must come first: the size, and the bytes a pixel of the
    // decoded store takes beside the working picture.
    bool Probe(TStream& s, TPictureShape& shape) const override {
        uint8_t b[26];
        if (s.Read(b, sizeof b) != sizeof b || b[0] != 0x89 || b[1] != 'P' || std::memcmp(b + 12, "IHDR", 4) != 0)
            return false;
        shape.Width = BE32(b + 16);
        shape.Height = BE32(b + 20);
        const int depth = b[24], colorType = b[25];
        const int channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
        // The working picture takes 8 bytes a pixel where it keeps 16-bit samples.
        shape.LoadBytesPerPixel = (depth == 16 ? 8.5 : 4.5) + std::max(1, channels * depth / 8);
        shape.OrientBytesPerPixel = 2 * 4;
        return true;
    }

    TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const override {
        TPixelLimit limit(options.MaxPixels);
        TDecodedPicture out;
        auto source = std::make_unique<TPNGObject>();
        // Samples taken whole also find a 16-bit transparent key exactly.
        source->KeepDeepSamples = options.KeepAlpha || options.KeepDepth;
        source->LoadFromStream(stream);
        out.EndedEarly = source->DataEndedEarly();
        for (const std::string& type : source->DroppedChunks)
            out.Warnings.push_back({WarningKind::ChunkDropped,
                                    type + " chunk dropped: its CRC does not match its bytes",
                                    {type, "its CRC does not match its bytes"}});
        if (source->EndMissing) {
            out.Damaged = true;
            out.Warnings.push_back({WarningKind::EndMissing, "the file ends without its IEND chunk"});
        }
        if (options.Metadata) out.Meta = ReadPngMetadata(*source, out.Warnings);
        // A picture with transparency or deeper samples, where they are to be kept, is
        // taken as it is; every other one is drawn over white as it always was.
        if ((options.KeepAlpha || options.KeepDepth) &&
            source->CopyToWorking(out.Picture, options.KeepAlpha, options.KeepDepth))
            return out;
        out.Picture = DrawnOnWhite(*source);  // the source is freed on the way out
        return out;
    }

    bool CarriesProfile() const override { return true; }
    // An alpha channel, a tRNS chunk, 16-bit samples.
    bool KeepsAlpha() const override { return true; }
    bool KeepsDepth() const override { return true; }

    std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta, const TEncodeOptions& options,
                                     TWarnings& warnings) const override {
        auto png = std::make_unique<TPNGObject>();
        png->CopyPictureFrom(picture);
        picture.Clear();
        if (png->Empty() || !png->HasHeader() || png->Width() <= 0 || png->Height() <= 0)
            throw EInvalidGraphic("The PNG encoder gave no picture; nothing is written", ErrorKind::EncoderGaveNothing,
                                  {"PNG"});
        AddPngMetadata(*png, meta, warnings);
        return png;
    }

    double EncodeBytesPerPixel() const override { return 7.5; }
};

}  // namespace

const TCodec& PngCodec() {
    static const TPngCodec codec;
    return codec;
}

}  // namespace vorlix
