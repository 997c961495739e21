// The twelve routes that go through the JPEG, PNG and GIF codecs, built from a handful of
// common steps. A route owns everything it makes; the source graphic goes as soon as the
// working Bitmap holds its picture, so at most the working picture and the one being
// encoded are in memory at once.
#include <memory>
#include <string>
#include <sys/stat.h>

#include "codecs/gif/gif_image.h"
#include "codecs/jpeg/jpeg_image.h"
#include "codecs/png/png_image.h"
#include "convert/output_options.h"
#include "convert/picture_metadata.h"
#include "convert/route_steps.h"
#include "convert/routes.h"
#include "pixels/bitmap.h"
#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/paths.h"

namespace vorlix {

// ---------------------------------------------------------------- settings steps

PngDepthAction PngDepthFor(int32_t index) {
    using R = ReductionMethod;
    if (index == 0) return {PngDepthAction::TrueColor, R::ReduceNone, 8};
    if (index >= 1 && index <= 8) return {PngDepthAction::Reduce, R::ReduceByOctree, 9 - index};
    if (index == 9) return {PngDepthAction::Reduce, R::ReduceToGrayRamp, 8};
    if (index == 10) return {PngDepthAction::Reduce, R::ReduceToSystemGray4, 8};
    if (index == 11) return {PngDepthAction::Reduce, R::ReduceToBlackWhite, 8};
    return {};
}

void ApplyPngDepth(Bitmap& working, const ConversionSettings& settings) {
    const PngDepthAction action = PngDepthFor(settings.PngDepthIndex);
    if (action.kind == PngDepthAction::TrueColor) {
        working.SetPixelLayout(PixelLayout::Bgr24);
    } else if (action.kind == PngDepthAction::Reduce) {
        Bitmap reduced = ReduceBitmapColors(working, action.method, DitherMethod::DitherNearest, action.bits, nullptr);
        working = std::move(reduced);
    }
}

GifColorChoice GifColorsFor(int32_t index) {
    using R = ReductionMethod;
    switch (index) {
        case 0: return {true, R::ReduceByOctreeSystem, 0};
        case 1: return {true, R::ReduceToWebSafe216, 0};
        case 2: return {true, R::ReduceByOctree, 7};
        case 3: return {true, R::ReduceByOctree, 6};
        case 4: return {true, R::ReduceByOctree, 5};
        case 5: return {true, R::ReduceToSystem20, 0};
        case 6: return {true, R::ReduceByOctree, 4};
        case 7: return {true, R::ReduceByOctree, 3};
        case 8: return {true, R::ReduceByOctree, 2};
        case 9: return {true, R::ReduceByOctree, 1};
        case 10: return {true, R::ReduceToGrayRamp, 0};
        case 11: return {true, R::ReduceToSystemGray4, 0};
        case 12: return {true, R::ReduceToBlackWhite, 0};
        default: return {};
    }
}

void ApplyGifColors(TGIFImage& image, const ConversionSettings& settings) {
    const GifColorChoice choice = GifColorsFor(settings.GifColorIndex);
    if (!choice.set) return;
    image.Reduction = choice.reduction;
    if (choice.depth != 0) image.ReductionDepth = choice.depth;
}

namespace {

// ---------------------------------------------------------------- common steps

// Nothing may be encoded from a picture without pixels: the file written would hold no
// picture, and in the same-kind routes it would replace the source.
void RequirePicture(const Bitmap& working) {
    if (working.Empty()) throw EInvalidGraphic("The picture has no pixels; nothing is written", ErrorKind::NoPixels);
}

// Decode-and-draw: a fresh white Bitmap of the graphic's size with the graphic drawn at
// (0, 0), so that transparent areas come out white.
Bitmap DrawnOnWhite(TGraphic& graphic) {
    // A source without a picture (a GIF with no image in it) would come out as a blank
    // white page that was never in the file.
    if (graphic.Empty()) throw EInvalidGraphic("The file holds no picture", ErrorKind::NoPicture);
    const int width = graphic.Width(), height = graphic.Height();
    CheckPixelLimit(width, height);
    Bitmap working;
    working.SetSize(width, height);
    RequirePicture(working);
    working.DrawGraphic(0, 0, &graphic);
    return working;
}

[[noreturn]] void RefuseEndedEarly() { throw EInvalidGraphic(kEndedEarlyReason, ErrorKind::EndedEarly); }

// meta, where given, takes what goes with the picture; what cannot goes to warnings.
Bitmap DecodePng(TStream& stream, bool& endedEarly, TPictureMetadata* meta, TWarnings* warnings) {
    auto source = std::make_unique<TPNGObject>();
    source->LoadFromStream(stream);
    endedEarly = source->DataEndedEarly();
    if (meta) *meta = ReadPngMetadata(*source, *warnings);
    return DrawnOnWhite(*source);  // the source is freed on the way out
}

// A JPEG has no transparency, so drawing it at its own size onto white gives exactly its
// decoded pixels: the working Bitmap takes those over instead of a white page and a copy,
// which saves a whole picture of memory and a pass over it.
Bitmap DecodeJpeg(TStream& stream, bool& endedEarly, TPictureMetadata* meta, TWarnings* warnings) {
    auto source = std::make_unique<TJPEGImage>();
    source->LoadFromStream(stream);
    CheckPixelLimit(source->Width(), source->Height());
    if (meta) *meta = ReadJpegMetadata(*source, *warnings);
    Bitmap& decoded = source->DecodedBitmap();
    endedEarly = decoded.DataEndedEarly;
    const PixelLayout layout = decoded.Layout();
    if (decoded.Width() != source->Width() || decoded.Height() != source->Height() ||
        (layout != PixelLayout::Bgr24 && layout != PixelLayout::DeviceFormat))
        return DrawnOnWhite(*source);
    Bitmap working;
    working.MovePictureFrom(decoded);
    working.SetTransparent(false);
    RequirePicture(working);
    return working;
}

// A BMP cut short is known from its headers: refused before its pixel memory is made (a
// header claiming 16000 x 16000 pixels would otherwise take 768 MB to find that out).
Bitmap LoadBmp(TStream& stream, bool overSource, bool& endedEarly) {
    if (overSource && Bitmap::PixelRowsCutShort(stream)) RefuseEndedEarly();
    Bitmap working;
    working.LoadFromStream(stream);
    endedEarly = working.DataEndedEarly;
    RequirePicture(working);
    return working;
}

// The write steps take the working Bitmap over: its pixels are freed as soon as the
// target graphic holds its own copy, before the encoding. The source's metadata goes
// with it where the target has a place for it.
void WriteJpeg(Bitmap&& working, RouteSource& source, const std::string& target, const ConversionSettings& settings) {
    RequirePicture(working);
    PrepareForTarget(working, source.meta, true, settings, source.warnings);
    TJPEGImage jpeg;
    jpeg.SetEncodeQuality(static_cast<uint8_t>(settings.JpegQuality & 0xFF));
    jpeg.SetBlockSmoothing(true);
    jpeg.WriteMarkers = JpegMarkersFor(source.meta, working.Width(), working.Height(), source.warnings);
    jpeg.CopyPictureFrom(working);
    working.Clear();
    jpeg.Encode();
    if (jpeg.Data().Bytes.empty())
        throw EInvalidGraphic("The JPEG encoder gave no data; nothing is written", ErrorKind::EncoderGaveNothing,
                              {"JPEG"});
    jpeg.SaveToPath(target);
}

void WritePng(Bitmap&& working, RouteSource& source, const std::string& target, const ConversionSettings& settings) {
    RequirePicture(working);
    PrepareForTarget(working, source.meta, true, settings, source.warnings);
    ApplyPngDepth(working, settings);
    TPNGObject png;
    png.CopyPictureFrom(working);
    working.Clear();
    if (png.Empty() || !png.HasHeader() || png.Width() <= 0 || png.Height() <= 0)
        throw EInvalidGraphic("The PNG encoder gave no picture; nothing is written", ErrorKind::EncoderGaveNothing,
                              {"PNG"});
    AddPngMetadata(png, source.meta, source.warnings);
    png.SaveToPath(target);
}

bool HasImage(const TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count(); ++i)
        if (!image.Frames()[i].Empty()) return true;
    return false;
}

// A GIF file has no place for a profile that viewers read: the colours go into sRGB.
void WriteGif(Bitmap&& working, RouteSource& source, const std::string& target, const ConversionSettings& settings) {
    RequirePicture(working);
    PrepareForTarget(working, source.meta, false, settings, source.warnings);
    TGIFImage gif;
    ApplyGifColors(gif, settings);
    gif.CopyPictureFrom(working);
    working.Clear();
    if (!HasImage(gif))
        throw EInvalidGraphic("The GIF encoder gave no image; nothing is written", ErrorKind::EncoderGaveNothing,
                              {"GIF"});
    gif.SaveToPath(target);
}

// A GIF source as the GIF routes hold it: the working picture of its first frame and,
// for an animation, a copy of the whole image to carry over.
struct GifSource {
    Bitmap working;
    std::unique_ptr<TGIFImage> animation;  // set for two or more frames
    bool warned = false;                   // loading reported lost or doubtful data
};

// What a route takes of a GIF: the animation to carry over (keep), the first frame drawn
// (draw: always for a single frame), or both.
enum class GifUse { Keep, Draw, KeepAndDraw };

GifSource LoadGif(TStream& stream, GifUse use) {
    GifSource result;
    auto source = std::make_unique<TGIFImage>();
    bool warned = false;
    source->WarningHandler = [&warned](const void*, int, const std::string&) { warned = true; };
    source->LoadFromStream(stream);
    source->WarningHandler = nullptr;
    result.warned = warned;
    if (!HasImage(*source)) throw EInvalidGraphic("The file holds no picture", ErrorKind::NoPicture);
    if (source->Frames().Count() >= 2 && use != GifUse::Draw) {
        // Copied before drawing, so the source (and any painter its drawing starts) is
        // gone as soon as the first frame is on the working Bitmap.
        result.animation = std::make_unique<TGIFImage>();
        result.animation->CopyPictureFrom(*source);
    }
    if (!result.animation || use != GifUse::Keep) result.working = DrawnOnWhite(*source);
    return result;
}

// Carry-animation: the GIF written anew over itself, every frame as it was. When loading
// reported a warning, rewriting would replace the user's file by what was understood of
// it, and nothing is gained: the file stays as it is. With an output folder the source is
// never touched: its bytes are copied there unchanged.
void CarryAnimation(GifSource& source, const std::string& path, const ConversionSettings& settings) {
    if (OutputsElsewhere(settings)) {
        const std::string target = OutputPath(path, nullptr, settings);
        struct stat st;
        if (settings.Outputs->Existing != ExistingTarget::Overwrite && ::lstat(target.c_str(), &st) == 0) {
            if (settings.Outputs->Existing == ExistingTarget::Fail)
                throw EFOpenError("The target \"" + target + "\" exists", ErrorKind::TargetExists, {target});
            return;
        }
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        WriteFileAtomically(target, [&](TStream& out) { out.Write(bytes.data(), bytes.size()); });
        return;
    }
    if (source.warned) return;
    TGIFImage& copy = *source.animation;
    if (!HasImage(copy))
        throw EInvalidGraphic("The GIF encoder gave no image; nothing is written", ErrorKind::EncoderGaveNothing,
                              {"GIF"});
    copy.SaveToPath(path);
}

// The file as a stream for its decoder: a GIF whole in memory, since its decoder reads it
// sub-block by sub-block; the others through a buffered file.
template <class Step>
auto WithSourceStream(const RouteSource& source, Step step) {
    if (source.kind == PictureKind::Gif) {
        const std::vector<uint8_t> bytes = ReadWholeFile(source.path);
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        return step(stream);
    }
    TFileStream stream(source.path, FileMode::Read);
    return step(stream);
}

Bitmap DecodeAs(TStream& stream, PictureKind kind, bool overSource, bool& endedEarly, TPictureMetadata* meta,
                TWarnings* warnings) {
    switch (kind) {
        case PictureKind::Jpeg: return DecodeJpeg(stream, endedEarly, meta, warnings);
        case PictureKind::Png: return DecodePng(stream, endedEarly, meta, warnings);
        case PictureKind::Gif: {
            GifSource gif = LoadGif(stream, GifUse::Draw);
            endedEarly = gif.warned;
            return std::move(gif.working);
        }
        case PictureKind::Bmp: return LoadBmp(stream, overSource, endedEarly);
        default: throw EInvalidGraphic("Unknown picture kind", ErrorKind::InvalidOperation);
    }
}

GifSource LoadGifSource(RouteSource& source, GifUse use) {
    GifSource gif = WithSourceStream(source, [&](TStream& s) { return LoadGif(s, use); });
    source.endedEarly = gif.warned;
    return gif;
}

// Load, turn upright, resize, write: a route that carries nothing over but the picture and
// its metadata. extension is the target's beside the source, or nullptr for a target over
// the source.
using WriteStep = void (*)(Bitmap&& working, RouteSource& source, const std::string& target,
                           const ConversionSettings& settings);

ConvertResult Reencode(WriteStep write, RouteSource& source, const char* extension,
                       const ConversionSettings& settings) {
    source.overSource = extension == nullptr && !OutputsElsewhere(settings);
    Bitmap working = LoadWorking(source);
    OrientSourcePicture(working, source.meta, settings);
    ResizeBitmap(working, settings);
    write(std::move(working), source, OutputPath(source.path, extension, settings), settings);
    return ConvertDone;
}

// Writes the drawn picture beside the GIF, then carries an animation over.
ConvertResult GifBeside(WriteStep write, RouteSource& source, const char* extension,
                        const ConversionSettings& settings) {
    if (source.kind != PictureKind::Gif) return Reencode(write, source, extension, settings);
    GifSource gif = LoadGifSource(source, GifUse::KeepAndDraw);
    ResizeBitmap(gif.working, settings);
    write(std::move(gif.working), source, OutputPath(source.path, extension, settings), settings);
    if (!gif.animation) return ConvertDone;
    CarryAnimation(gif, source.path, settings);
    return ConvertAnimated;
}

}  // namespace

Bitmap LoadWorking(RouteSource& source) {
    Bitmap working = WithSourceStream(source, [&](TStream& s) {
        return DecodeAs(s, source.kind, source.overSource, source.endedEarly, &source.meta, &source.warnings);
    });
    if (source.endedEarly && source.overSource) RefuseEndedEarly();
    return working;
}

Bitmap DecodeWorking(TStream& stream, PictureKind nameKind, bool& endedEarly) {
    const PictureKind content = SniffKind(stream);
    return DecodeAs(stream, content != PictureKind::None ? content : nameKind, false, endedEarly, nullptr, nullptr);
}

// ---------------------------------------------------------------- the routes

ConvertResult JpegToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WriteJpeg, source, nullptr, settings);
}

ConvertResult JpegToPng(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WritePng, source, TargetExtension(ToPng), settings);
}

ConvertResult JpegToGif(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WriteGif, source, TargetExtension(ToGif), settings);
}

ConvertResult PngToPng(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WritePng, source, nullptr, settings);
}

ConvertResult PngToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WriteJpeg, source, TargetExtension(ToJpeg), settings);
}

ConvertResult PngToGif(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WriteGif, source, TargetExtension(ToGif), settings);
}

// A GIF route over bytes of another kind has no animation to carry: it re-encodes.
ConvertResult GifToGif(RouteSource& source, const ConversionSettings& settings) {
    if (source.kind != PictureKind::Gif) return Reencode(WriteGif, source, nullptr, settings);
    GifSource gif = LoadGifSource(source, GifUse::Keep);
    if (gif.animation) {
        CarryAnimation(gif, source.path, settings);
        return ConvertAnimated;
    }
    // Written into an output folder, the file itself stays as it is.
    if (gif.warned && !OutputsElsewhere(settings)) RefuseEndedEarly();
    ResizeBitmap(gif.working, settings);
    WriteGif(std::move(gif.working), source, OutputPath(source.path, nullptr, settings), settings);
    return ConvertDone;
}

ConvertResult GifToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return GifBeside(WriteJpeg, source, TargetExtension(ToJpeg), settings);
}

ConvertResult GifToPng(RouteSource& source, const ConversionSettings& settings) {
    return GifBeside(WritePng, source, TargetExtension(ToPng), settings);
}

ConvertResult BmpToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WriteJpeg, source, TargetExtension(ToJpeg), settings);
}

ConvertResult BmpToPng(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WritePng, source, TargetExtension(ToPng), settings);
}

ConvertResult BmpToGif(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(WriteGif, source, TargetExtension(ToGif), settings);
}

}  // namespace vorlix
