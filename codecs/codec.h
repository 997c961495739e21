#pragma once
// The codec interface: what every picture format answers. A format is one folder below
// codecs/ holding a TCodec, and one line in codecs/registry.cpp; the routes, the memory
// budget, the pixel limit and sniffing ask the registry, never a format's own classes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/animation.h"
#include "pixels/bitmap.h"
#include "pixels/graphic.h"
#include "pixels/meta/picture_metadata.h"
#include "pixels/resize.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "reduce/reduce_colors.h"

namespace vorlix {

// Every kind of picture file Vorlix knows by name. None: not a picture kind at all.
enum class PictureKind : uint8_t { None, Jpeg, Png, Gif, Bmp, Webp, Avif, Heif, Tiff, Jxl };

// What a file's header says, read without decoding the picture: enough for the pixel limit
// and the memory budget.
struct TPictureShape {
    int64_t Width = 0, Height = 0;
    // Frames (or pages) the file holds, where the header tells; the picture is the first.
    int Frames = 1;
    // The memory decoding holds at its peak, per pixel of the source (the decoder's own
    // store and the working picture together).
    double LoadBytesPerPixel = 4.5;
    // A photo turned upright by its EXIF orientation is held twice while it turns: the
    // working picture's bytes per pixel, doubled (0: this kind is never turned).
    double OrientBytesPerPixel = 0;
    // An animation carried over as it is: the bytes its frames hold, source and copy.
    uint64_t FrameBytes = 0;
    // The EXIF orientation the header gives, where the probe reads it (1: none, or not read).
    int Orientation = 1;
    // The decoder can give the picture smaller by 2, 4 ... 2^ScaleSteps while it decodes
    // (TDecodeOptions::MinWidth); 0: only at its own size.
    int ScaleSteps = 0;
    // Of LoadBytesPerPixel, what decoding holds per pixel of the full size at any scale (a
    // progressive JPEG's coefficients); the rest shrinks with the picture.
    double UnscaledBytesPerPixel = 0;
    // The decoder can reduce the picture while it decodes (TDecodeOptions::ResizeWidth),
    // holding only the reduced picture and a few of the decoded rows.
    bool ResizesOnLoad = false;
};

// A side of a picture decoded smaller by 2^steps, rounded up as the decoders round it.
inline int64_t ScaledSide(int64_t side, int steps) { return (side + (int64_t(1) << steps) - 1) >> steps; }
// The most halvings, up to maxSteps, that keep both sides at least minWidth x minHeight (0
// when either is 0: the full size).
inline int ScaleStepsFor(int64_t width, int64_t height, int64_t minWidth, int64_t minHeight, int maxSteps) {
    if (minWidth <= 0 || minHeight <= 0) return 0;
    int steps = 0;
    while (steps < maxSteps && ScaledSide(width, steps + 1) >= minWidth && ScaledSide(height, steps + 1) >= minHeight)
        ++steps;
    return steps;
}

// How a picture is to be decoded.
struct TDecodeOptions {
    // The picture will be written over the file it comes from: a file whose data end
    // before its picture does is refused, where the header tells, before its pixel memory
    // is made.
    bool OverSource = false;
    // Read what goes with the picture: EXIF, XMP, the colour profile, blocks carried as
    // they stand.
    bool Metadata = true;
    // The working picture keeps transparency; otherwise the picture is drawn over white.
    bool KeepAlpha = false;
    // The working picture keeps samples of more than 8 bits; otherwise they become 8 bits.
    bool KeepDepth = false;
    // A decoder that can scale while decoding may give a picture smaller by a power of
    // two, as long as both sides stay at least these (0: the full size).
    int64_t MinWidth = 0, MinHeight = 0;
    // A decoder that can reduce the picture while it decodes may hand it back reduced to
    // ResizeWidth x ResizeHeight (sides as stored, no larger than the picture's) by
    // Filter, so that it is never held whole; TDecodedPicture::Resized says it did.
    // 0 x 0: the picture as decoded.
    int64_t ResizeWidth = 0, ResizeHeight = 0;
    ResizeFilter Filter = ResizeFilter::Lanczos3;
    // Pictures larger than this are refused from their header, before any pixel memory
    // (0: the limit in force, MaxPixels()).
    int64_t MaxPixels = 0;
};

// A decoded picture and what came with it.
// How a lossy kind samples the colour (chroma) of a picture against its brightness, as
// "4:4:4" (every pixel), "4:2:2" (every other column), "4:2:0" (every other column of every
// other row), "4:4:0" (every other row) and "4:1:1" (every fourth column) name it.
// Default: none known, or the encoder's own choice.
enum class TChromaSampling : uint8_t { Default, S444, S422, S420, S440, S411 };

struct TDecodedPicture {
    Bitmap Picture;
    TPictureMetadata Meta;
    TWarnings Warnings;
    // The data ended before the picture did: the missing part was filled, so the picture
    // is not the file's and must not replace it.
    bool EndedEarly = false;
    // The file is not whole though its picture is (a PNG without its IEND chunk): read, and
    // converted to other kinds, but never written over itself.
    bool Damaged = false;
    // Frames (or pages) in the file; Picture is the first.
    int Frames = 1;
    // Picture is reduced to the size TDecodeOptions::ResizeWidth x ResizeHeight asked for.
    bool Resized = false;
    // How the file sampled the picture's colour, where its kind says (a colour JPEG).
    TChromaSampling Sampling = TChromaSampling::Default;
};

// How a picture is to be encoded.
struct TEncodeOptions {
    // 0..100, for the kinds that have a quality.
    int Quality = 70;
    // A kind that can be written either way is written without loss.
    bool Lossless = false;
    // A palette kind reduces the colours it takes in by this method; unset: its own default.
    bool SetReduction = false;
    ReductionMethod Reduction = ReductionMethod::ReduceNone;
    // The octree's depth where the method takes one (0: the kind's own default).
    int ReductionDepth = 0;
    // The JPEG file the picture was decoded from, where the picture to encode is exactly
    // the one it holds (nothing turned, resized or recoloured, no quality asked for): a kind
    // that can carry a JPEG's coded data as it stands writes it from these bytes instead of
    // from the pixels, without loss (nullptr: from the pixels).
    const std::vector<uint8_t>* SourceJpeg = nullptr;
    // How a kind that samples its colour samples it (Default: the kind's own choice).
    TChromaSampling Sampling = TChromaSampling::Default;
};

class TCodec {
public:
    virtual ~TCodec() = default;

    virtual PictureKind Kind() const = 0;
    // "JPEG", "PNG": how a status line names a file of this kind ("a PNG picture named .jpg").
    virtual const char* Name() const = 0;
    // The lower-cased extensions a file of this kind is gathered by and known by, the
    // first the one a new file of this kind gets.
    virtual const std::vector<std::string>& Extensions() const = 0;
    // The library the codec is built on and its version ("libwebp 1.2.4"); "" for a codec
    // of Vorlix's own.
    virtual std::string LibraryVersion() const { return {}; }

    // Whether a file's first bytes (at most kSniffBytes of them) are of this kind.
    virtual bool Sniff(const uint8_t* bytes, size_t size) const = 0;
    // The header at the stream's position, read without decoding: false when it is not one
    // (the decoder then says why). Reads no more than the header needs.
    virtual bool Probe(TStream& stream, TPictureShape& shape) const = 0;
    // The picture at the stream's position. Raises the codec's own errors.
    virtual TDecodedPicture Decode(TStream& stream, const TDecodeOptions& options) const = 0;
    // The decoder reads its file whole from memory rather than through a buffered file.
    virtual bool DecodesFromMemory() const { return false; }

    virtual bool CanEncode() const { return true; }
    // Whether a file of this kind carries a colour profile; where not, the colours are
    // turned into sRGB before the picture is encoded.
    virtual bool CarriesProfile() const = 0;
    // Whether a file of this kind can hold transparency (an alpha channel, or a transparent
    // index) and samples of more than 8 bits: where it can, the source is decoded keeping
    // them (TDecodeOptions::KeepAlpha, KeepDepth) and Encode takes a working picture in the
    // layouts of pixels/bitmap.h that have them; where not, it is drawn over white in 8 bits.
    virtual bool KeepsAlpha() const { return false; }
    virtual bool KeepsDepth() const { return false; }
    // A graphic that holds picture encoded with meta, ready to be saved (SaveToPath); it
    // takes picture over and frees its pixels as soon as it holds its own copy. Raises
    // when the encoder gives nothing, so that nothing is written.
    virtual std::unique_ptr<TGraphic> Encode(Bitmap&& picture, const TPictureMetadata& meta,
                                             const TEncodeOptions& options, TWarnings& warnings) const = 0;
    // The memory encoding holds at its peak, per pixel of the picture encoded.
    virtual double EncodeBytesPerPixel() const = 0;

    // Whether the kind takes another kind's animation, every frame of it.
    virtual bool CanEncodeAnimation() const { return false; }
    // The animation as a file of this kind, as Encode gives a picture; only where
    // CanEncodeAnimation.
    virtual std::unique_ptr<TGraphic> EncodeAnimation(TAnimationSource& frames, const TPictureMetadata& meta,
                                                      const TEncodeOptions& options, TWarnings& warnings) const {
        throw EInvalidOperation(std::string("A ") + Name() + " file holds no animation");
    }
};

// The most bytes any codec looks at to recognise a file.
inline constexpr size_t kSniffBytes = 32;

// ---------------------------------------------------------------- steps the codecs share

// The reason a source whose data ended early is not written over itself.
inline constexpr const char* kEndedEarlyReason = "the file ends before its picture does; it was left as it is";
// The reason a damaged source (TDecodedPicture::Damaged) is not written over itself.
inline constexpr const char* kDamagedReason = "the file is not whole (its end is missing); it was left as it is";

// Nothing may be encoded from a picture without pixels: the file written would hold no
// picture, and over its source it would replace it.
void RequirePicture(const Bitmap& picture);
// Decode-and-draw: a fresh white Bitmap of the graphic's size with the graphic drawn at
// (0, 0), so that transparent areas come out white. Raises for a graphic without a picture
// and for one past the pixel limit.
Bitmap DrawnOnWhite(TGraphic& graphic);

// The EXIF block of meta as a picture of width x height written now carries it (FitExif);
// a block that does not read is dropped with a warning. Empty: no block to write.
std::vector<uint8_t> ExifToWrite(const TPictureMetadata& meta, int width, int height, TWarnings& warnings);
// An EXIF item of the box formats (HEIF, JPEG XL), which starts with the distance from its
// end to the TIFF header, taken into meta as TakeExif takes a block; an item whose distance
// points outside it is dropped with a warning.
void TakeExifItem(TPictureMetadata& meta, const std::vector<uint8_t>& item, TWarnings& warnings);

}  // namespace vorlix
