// The twelve routes that go through the JPEG, PNG and GIF codecs, built from a handful of
// common steps. A route owns everything it makes; the source graphic goes as soon as the
// working Bitmap holds its picture, so at most the working picture and the one being
// encoded are in memory at once.
#include <memory>
#include <string>
#include <type_traits>

#include "app/picture_list.h"
#include "app/picture_metadata.h"
#include "app/route_steps.h"
#include "app/routes.h"
#include "gif/gif_image.h"
#include "image/bitmap.h"
#include "image/jpeg_image.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "png/png_image.h"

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
    if (working.Empty()) throw EInvalidGraphic("The picture has no pixels; nothing is written");
}

// Decode-and-draw: a fresh white Bitmap of the graphic's size with the graphic drawn at
// (0, 0), so that transparent areas come out white.
Bitmap DrawnOnWhite(TGraphic& graphic) {
    // A source without a picture (a GIF with no image in it) would come out as a blank
    // white page that was never in the file.
    if (graphic.Empty()) throw EInvalidGraphic("The file holds no picture");
    const int width = graphic.Width(), height = graphic.Height();
    CheckPixelLimit(width, height);
    Bitmap working;
    working.SetSize(width, height);
    RequirePicture(working);
    working.DrawGraphic(0, 0, &graphic);
    return working;
}

// A source as the routes hold it: the working picture and what goes with it.
struct SourcePicture {
    Bitmap working;
    TPictureMetadata meta;
};

Bitmap DecodeAndDraw(TGraphic& source) { return DrawnOnWhite(source); }

// A JPEG has no transparency, so drawing it at its own size onto white gives exactly its
// decoded pixels: the working Bitmap takes those over instead of a white page and a copy,
// which saves a whole picture of memory and a pass over it.
Bitmap DecodeAndDraw(TJPEGImage& source) {
    CheckPixelLimit(source.Width(), source.Height());
    Bitmap& decoded = source.DecodedBitmap();
    const PixelLayout layout = decoded.Layout();
    if (decoded.Width() != source.Width() || decoded.Height() != source.Height() ||
        (layout != PixelLayout::Bgr24 && layout != PixelLayout::DeviceFormat))
        return DrawnOnWhite(source);
    Bitmap working;
    working.MovePictureFrom(decoded);
    working.SetTransparent(false);
    RequirePicture(working);
    return working;
}

// Decode-and-draw, with the source's metadata read and its picture turned upright.
template <class Graphic>
SourcePicture LoadPhoto(const std::string& path, const ConversionSettings& settings, bool toGif, TWarnings& warnings) {
    SourcePicture picture;
    {
        auto source = std::make_unique<Graphic>();
        source->LoadFromPath(path);
        if constexpr (std::is_same_v<Graphic, TJPEGImage>) picture.meta = ReadJpegMetadata(*source, warnings);
        else picture.meta = ReadPngMetadata(*source, warnings);
        picture.working = DecodeAndDraw(*source);
    }  // the source is freed here
    PrepareSourcePicture(picture.working, picture.meta, settings, toGif, warnings);
    return picture;
}

template <class Graphic>
SourcePicture LoadForJpegOrPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return LoadPhoto<Graphic>(path, settings, false, warnings);
}

template <class Graphic>
SourcePicture LoadForGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return LoadPhoto<Graphic>(path, settings, true, warnings);
}

SourcePicture LoadBmp(const std::string& path, const ConversionSettings&, TWarnings&) {
    SourcePicture picture;
    picture.working.LoadFromPath(path);
    RequirePicture(picture.working);
    return picture;
}

// The write steps take the working Bitmap over: its pixels are freed as soon as the
// target graphic holds its own copy, before the encoding.
void WriteJpeg(SourcePicture&& picture, const std::string& target, const ConversionSettings& settings,
               TWarnings& warnings) {
    Bitmap& working = picture.working;
    RequirePicture(working);
    TJPEGImage jpeg;
    jpeg.SetEncodeQuality(static_cast<uint8_t>(settings.JpegQuality & 0xFF));
    jpeg.SetBlockSmoothing(true);
    jpeg.WriteMarkers = JpegMarkersFor(picture.meta, working.Width(), working.Height(), warnings);
    jpeg.CopyPictureFrom(working);
    working.Clear();
    jpeg.Encode();
    if (jpeg.Data().Bytes.empty()) throw EInvalidGraphic("The JPEG encoder gave no data; nothing is written");
    jpeg.SaveToPath(target);
}

void WritePng(SourcePicture&& picture, const std::string& target, const ConversionSettings& settings,
              TWarnings& warnings) {
    Bitmap& working = picture.working;
    RequirePicture(working);
    ApplyPngDepth(working, settings);
    TPNGObject png;
    png.CopyPictureFrom(working);
    working.Clear();
    if (png.Empty() || !png.HasHeader() || png.Width() <= 0 || png.Height() <= 0)
        throw EInvalidGraphic("The PNG encoder gave no picture; nothing is written");
    AddPngMetadata(png, picture.meta, warnings);
    png.SaveToPath(target);
}

bool HasImage(const TGIFImage& image) {
    for (int i = 0; i < image.Frames().Count(); ++i)
        if (!image.Frames()[i].Empty()) return true;
    return false;
}

// A GIF file has no place for metadata that viewers read: the colours were turned into
// sRGB when the source was loaded.
void WriteGif(SourcePicture&& picture, const std::string& target, const ConversionSettings& settings, TWarnings&) {
    Bitmap& working = picture.working;
    RequirePicture(working);
    TGIFImage gif;
    ApplyGifColors(gif, settings);
    gif.CopyPictureFrom(working);
    working.Clear();
    if (!HasImage(gif)) throw EInvalidGraphic("The GIF encoder gave no image; nothing is written");
    gif.SaveToPath(target);
}

// A GIF source as the GIF routes hold it: the working picture of its first frame and,
// for an animation, a copy of the whole image to carry over.
struct GifSource {
    SourcePicture picture;
    std::unique_ptr<TGIFImage> animation;  // set for two or more frames
    bool warned = false;                   // loading reported lost or doubtful data
};

GifSource LoadGif(const std::string& path, bool drawAnimation) {
    GifSource result;
    auto source = std::make_unique<TGIFImage>();
    bool warned = false;
    source->WarningHandler = [&warned](const void*, int, const std::string&) { warned = true; };
    source->LoadFromPath(path);
    source->WarningHandler = nullptr;
    result.warned = warned;
    if (!HasImage(*source)) throw EInvalidGraphic("The file holds no picture");
    if (source->Frames().Count() >= 2) {
        // Copied before drawing, so the source (and any painter its drawing starts) is
        // gone as soon as the first frame is on the working Bitmap.
        result.animation = std::make_unique<TGIFImage>();
        result.animation->CopyPictureFrom(*source);
    }
    if (!result.animation || drawAnimation) result.picture.working = DrawnOnWhite(*source);
    return result;
}

// Carry-animation: the GIF written anew over itself, every frame as it was. When loading
// reported a warning, rewriting would replace the user's file by what was understood of
// it, and nothing is gained: the file stays as it is.
void CarryAnimation(GifSource& source, const std::string& path) {
    if (source.warned) return;
    TGIFImage& copy = *source.animation;
    if (!HasImage(copy)) throw EInvalidGraphic("The GIF encoder gave no image; nothing is written");
    copy.SaveToPath(path);
}

// Load, resize, write: a route that carries nothing over but the picture and its
// metadata. extension is the target's beside the source, or nullptr for a target over
// the source.
using LoadStep = SourcePicture (*)(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
using WriteStep = void (*)(SourcePicture&& picture, const std::string& target, const ConversionSettings& settings,
                           TWarnings& warnings);

ConvertResult Reencode(LoadStep load, WriteStep write, const std::string& path, const char* extension,
                       const ConversionSettings& settings, TWarnings& warnings) {
    SourcePicture picture = load(path, settings, warnings);
    ResizeBitmap(picture.working, settings);
    write(std::move(picture), extension ? ChangeExtension(path, extension) : path, settings, warnings);
    return ConvertDone;
}

}  // namespace



ConvertResult JpegToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadForJpegOrPng<TJPEGImage>, WriteJpeg, path, nullptr, settings, warnings);
}

ConvertResult JpegToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadForJpegOrPng<TJPEGImage>, WritePng, path, TargetExtension(ToPng), settings, warnings);
}

ConvertResult JpegToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadForGif<TJPEGImage>, WriteGif, path, TargetExtension(ToGif), settings, warnings);
}

ConvertResult PngToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadForJpegOrPng<TPNGObject>, WritePng, path, nullptr, settings, warnings);
}

ConvertResult PngToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadForJpegOrPng<TPNGObject>, WriteJpeg, path, TargetExtension(ToJpeg), settings, warnings);
}

ConvertResult PngToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadForGif<TPNGObject>, WriteGif, path, TargetExtension(ToGif), settings, warnings);
}

ConvertResult GifToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    GifSource source = LoadGif(path, false);
    if (source.animation) {
        CarryAnimation(source, path);
        return ConvertAnimated;
    }
    ResizeBitmap(source.picture.working, settings);
    WriteGif(std::move(source.picture), path, settings, warnings);
    return ConvertDone;
}

ConvertResult GifToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    GifSource source = LoadGif(path, true);
    ResizeBitmap(source.picture.working, settings);
    WriteJpeg(std::move(source.picture), ChangeExtension(path, TargetExtension(ToJpeg)), settings, warnings);
    if (!source.animation) return ConvertDone;
    CarryAnimation(source, path);
    return ConvertAnimated;
}

ConvertResult GifToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    GifSource source = LoadGif(path, true);
    ResizeBitmap(source.picture.working, settings);
    WritePng(std::move(source.picture), ChangeExtension(path, TargetExtension(ToPng)), settings, warnings);
    if (!source.animation) return ConvertDone;
    CarryAnimation(source, path);
    return ConvertAnimated;
}

ConvertResult BmpToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadBmp, WriteJpeg, path, TargetExtension(ToJpeg), settings, warnings);
}

ConvertResult BmpToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadBmp, WritePng, path, TargetExtension(ToPng), settings, warnings);
}

ConvertResult BmpToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings) {
    return Reencode(LoadBmp, WriteGif, path, TargetExtension(ToGif), settings, warnings);
}

}  // namespace vorlix
