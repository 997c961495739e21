// The twelve routes of the codec kinds, built from a handful of common steps over the
// codec interface. A route owns everything it makes; the source graphic goes as soon as the
// working Bitmap holds its picture, so at most the working picture and the one being
// encoded are in memory at once.
#include <memory>
#include <string>
#include <sys/stat.h>

#include "codecs/gif/gif_codec.h"
#include "codecs/gif/gif_frames.h"
#include "codecs/registry.h"
#include "convert/output_options.h"
#include "convert/picture_metadata.h"
#include "convert/route_steps.h"
#include "convert/routes.h"
#include "pixels/bitmap.h"
#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace vorlix {

// ---------------------------------------------------------------- settings steps

PngDepthAction PngDepthFor(TPngColors colors) {
    using R = ReductionMethod;
    using C = TPngColors;
    switch (colors) {
        case C::TrueColor: return {PngDepthAction::TrueColor, R::ReduceNone, 8};
        case C::Colors256: return {PngDepthAction::Reduce, R::ReduceByOctree, 8};
        case C::Colors128: return {PngDepthAction::Reduce, R::ReduceByOctree, 7};
        case C::Colors64: return {PngDepthAction::Reduce, R::ReduceByOctree, 6};
        case C::Colors32: return {PngDepthAction::Reduce, R::ReduceByOctree, 5};
        case C::Colors16: return {PngDepthAction::Reduce, R::ReduceByOctree, 4};
        case C::Colors8: return {PngDepthAction::Reduce, R::ReduceByOctree, 3};
        case C::Colors4: return {PngDepthAction::Reduce, R::ReduceByOctree, 2};
        case C::Colors2: return {PngDepthAction::Reduce, R::ReduceByOctree, 1};
        case C::Gray256: return {PngDepthAction::Reduce, R::ReduceToGrayRamp, 8};
        case C::Gray4: return {PngDepthAction::Reduce, R::ReduceToSystemGray4, 8};
        case C::Gray2: return {PngDepthAction::Reduce, R::ReduceToBlackWhite, 8};
    }
    return {};
}

void ApplyPngDepth(Bitmap& working, const ConversionSettings& settings) {
    const PngDepthAction action = PngDepthFor(settings.PngColors);
    if (action.kind == PngDepthAction::TrueColor) {
        // Transparency and 16-bit samples are written as they are.
        const PixelLayout layout = working.Layout();
        if (HasAlpha(layout) || IsDeep(layout)) return;
        working.SetPixelLayout(working.HoldsAlpha() ? PixelLayout::Bgra32 : PixelLayout::Bgr24);
    } else if (action.kind == PngDepthAction::Reduce) {
        Bitmap reduced = ReduceBitmapColors(working, action.method, DitherMethod::DitherNearest, action.bits, nullptr);
        working = std::move(reduced);
    }
}

GifColorChoice GifColorsFor(TGifColors colors) {
    using R = ReductionMethod;
    using C = TGifColors;
    switch (colors) {
        case C::Colors256: return {true, R::ReduceByOctreeSystem, 0};
        case C::WebSafe216: return {true, R::ReduceToWebSafe216, 0};
        case C::Colors128: return {true, R::ReduceByOctree, 7};
        case C::Colors64: return {true, R::ReduceByOctree, 6};
        case C::Colors32: return {true, R::ReduceByOctree, 5};
        case C::System20: return {true, R::ReduceToSystem20, 0};
        case C::Colors16: return {true, R::ReduceByOctree, 4};
        case C::Colors8: return {true, R::ReduceByOctree, 3};
        case C::Colors4: return {true, R::ReduceByOctree, 2};
        case C::Colors2: return {true, R::ReduceByOctree, 1};
        case C::Gray256: return {true, R::ReduceToGrayRamp, 0};
        case C::Gray4: return {true, R::ReduceToSystemGray4, 0};
        case C::Gray2: return {true, R::ReduceToBlackWhite, 0};
    }
    return {};
}

namespace {

// ---------------------------------------------------------------- common steps

[[noreturn]] void RefuseEndedEarly() { throw EInvalidGraphic(kEndedEarlyReason, ErrorKind::EndedEarly); }

const TCodec& CodecOf(PictureKind kind) {
    const TCodec* codec = CodecFor(kind);
    if (!codec) throw EInvalidGraphic("Unknown picture kind", ErrorKind::InvalidOperation);
    return *codec;
}

// The encode options a target kind takes from the settings.
TEncodeOptions EncodeOptionsFor(PictureKind target, const ConversionSettings& settings) {
    TEncodeOptions options;
    options.Quality = settings.JpegQuality;
    options.Lossless = settings.Lossless;
    if (target == PictureKind::Gif) {
        const GifColorChoice choice = GifColorsFor(settings.GifColors);
        options.SetReduction = choice.set;
        options.Reduction = choice.reduction;
        options.ReductionDepth = choice.depth;
    }
    return options;
}

// The write step: the working picture taken over by the target kind's codec, which frees
// its pixels as soon as the encoded picture holds its own copy. The source's metadata goes
// with it where the target has a place for it; a target that carries no profile gets its
// colours in sRGB.
void WriteAs(PictureKind target, Bitmap&& working, RouteSource& source, const std::string& path,
             const ConversionSettings& settings, bool resized = true) {
    const TCodec& codec = CodecOf(target);
    RequirePicture(working);
    PrepareForTarget(working, source.meta, codec.CarriesProfile(), settings, source.warnings);
    if (target == PictureKind::Png) ApplyPngDepth(working, settings);
    TEncodeOptions options = EncodeOptionsFor(target, settings);
    // A JPEG written from a JPEG samples its colour as the source did, unless told otherwise.
    if (target == PictureKind::Jpeg)
        options.Sampling = settings.JpegSampling != TChromaSampling::Default ? settings.JpegSampling
                           : source.kind == PictureKind::Jpeg                ? source.sampling
                                                                             : TChromaSampling::Default;
    // A JPEG written as JPEG XL keeps its coded data as it stands, so that the very JPEG can
    // be rebuilt from the new file, unless new pixels are asked for: a resize, a quality
    // given by the user, or stripped metadata (whose profile turns the colours into sRGB).
    // Its orientation goes along in the file and turns it as before.
    std::vector<uint8_t> jpeg;
    if (target == PictureKind::Jxl && source.kind == PictureKind::Jpeg && !resized && !settings.QualityGiven &&
        !settings.StripMetadata && !source.endedEarly) {
        jpeg = ReadWholeFile(source.path);
        options.SourceJpeg = &jpeg;
    }
    std::unique_ptr<TGraphic> encoded = codec.Encode(std::move(working), source.meta, options, source.warnings);
    encoded->SaveToPath(path);
}

// Carry-animation: the GIF written anew over itself, every frame as it was. When loading
// reported a warning, rewriting would replace the user's file by what was understood of
// it, and nothing is gained: the file stays as it is. With an output folder the source is
// never touched: its bytes are copied there unchanged.
// A file carried into the output folder as it is, byte for byte.
void CopyIntoOutputs(const std::string& path, const ConversionSettings& settings) {
    const std::string target = OutputPath(path, nullptr, settings);
    struct stat st;
    if (settings.Outputs->Existing != ExistingTarget::Overwrite && ::lstat(target.c_str(), &st) == 0) {
        if (settings.Outputs->Existing == ExistingTarget::Fail)
            throw EFOpenError("The target \"" + target + "\" exists", ErrorKind::TargetExists, {target});
        return;
    }
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    WriteFileAtomically(target, [&](TStream& out) { out.Write(bytes.data(), bytes.size()); });
}

void CarryAnimation(TGifSource& source, const std::string& path, const ConversionSettings& settings) {
    if (OutputsElsewhere(settings)) {
        CopyIntoOutputs(path, settings);
        return;
    }
    if (source.Warned) return;
    TGIFImage& copy = *source.Animation;
    if (!HasImage(copy))
        throw EInvalidGraphic("The GIF encoder gave no image; nothing is written", ErrorKind::EncoderGaveNothing,
                              {"GIF"});
    copy.SaveToPath(path);
}

// The file as a stream for its decoder: whole in memory for a decoder that wants it so,
// through a buffered file for the others.
template <class Step>
auto WithSourceStream(const RouteSource& source, Step step) {
    const TCodec* codec = CodecFor(source.kind);
    if (codec && codec->DecodesFromMemory()) {
        const std::vector<uint8_t> bytes = ReadWholeFile(source.path);
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        return step(stream);
    }
    TFileStream stream(source.path, FileMode::Read);
    return step(stream);
}

TDecodedPicture DecodeAs(TStream& stream, PictureKind kind, bool overSource, bool metadata,
                         const RouteSource* source = nullptr, ResizeFilter filter = ResizeFilter::Lanczos3) {
    TDecodeOptions options;
    options.OverSource = overSource;
    options.Metadata = metadata;
    if (source) {
        options.KeepAlpha = source->keepAlpha;
        options.KeepDepth = source->keepDepth;
        options.MinWidth = source->minWidth;
        options.MinHeight = source->minHeight;
        options.ResizeWidth = source->resizeWidth;
        options.ResizeHeight = source->resizeHeight;
        options.Filter = filter;
    }
    return CodecOf(kind).Decode(stream, options);
}

// What the source keeps for a target: transparency where the target's files can hold it;
// deeper samples where they can too, and for a PNG only in true colour (a palette holds 8
// bits). A JPEG target takes its picture over white as it always has.
void KeepWhatTargetHolds(RouteSource& source, PictureKind target, const ConversionSettings& settings) {
    const TCodec* codec = CodecFor(target);
    source.keepAlpha = codec && codec->KeepsAlpha();
    source.keepDepth =
        codec && codec->KeepsDepth() && (target != PictureKind::Png || settings.PngColors == TPngColors::TrueColor);
}

// A resize that filters lets a decoder that can shrink while decoding give the picture
// smaller, so that a large photo made small is never held at its full size; the header
// says whether it can and how large the picture is.
void PlanShrinkOnLoad(RouteSource& source, const ConversionSettings& settings) {
    const TCodec* codec = CodecFor(source.kind);
    if (!codec || settings.ResizeMode == TResizeMode::None || ResizeFilterOf(settings) == ResizeFilter::Nearest) return;
    TPictureShape shape;
    try {
        TFileStream stream(source.path, FileMode::Read);
        if (!codec->Probe(stream, shape)) return;
    } catch (const std::exception&) {
        return;  // the decoder says why
    }
    const TLoadResize load = LoadResizeFor(shape, settings);
    source.minWidth = load.MinWidth;
    source.minHeight = load.MinHeight;
    source.resizeWidth = load.Width;
    source.resizeHeight = load.Height;
    source.filter = ResizeFilterOf(settings);
    source.fullWidth = shape.Width;
    source.fullHeight = shape.Height;
}

// What the status line says of an animation carried over while the settings resize.
void NoteNotResized(RouteSource& source, const ConversionSettings& settings) {
    if (settings.ResizeMode != TResizeMode::None)
        source.warnings.push_back({WarningKind::NotResized, "an animation, carried over as it is: not resized"});
}

TGifSource LoadGifOf(RouteSource& source, TGifUse use) {
    TGifSource gif = WithSourceStream(source, [&](TStream& s) { return LoadGifSource(s, use, source.keepAlpha); });
    source.endedEarly = gif.Warned;
    return gif;
}

// Load, turn upright, resize, write: a route that carries nothing over but the picture and
// its metadata. extension is the target's beside the source, or nullptr for a target over
// the source.
ConvertResult Reencode(PictureKind target, RouteSource& source, const char* extension,
                       const ConversionSettings& settings) {
    source.overSource = extension == nullptr && !OutputsElsewhere(settings);
    KeepWhatTargetHolds(source, target, settings);
    PlanShrinkOnLoad(source, settings);
    Bitmap working = LoadWorking(source);
    OrientSourcePicture(working, source.meta, settings);
    ResizeWorking(working, source, settings);
    WriteAs(target, std::move(working), source, OutputPath(source.path, extension, settings), settings,
            settings.ResizeMode != TResizeMode::None);
    return ConvertResult::Done;
}

// Only the first of a file's frames (or pages) went into the file written. The status line
// of a kind read through a library says so; the old kinds' lines stay as they were.
TWarning FirstOfMany(PictureKind kind, int frames) {
    const bool ownCodec =
        kind == PictureKind::Jpeg || kind == PictureKind::Png || kind == PictureKind::Gif || kind == PictureKind::Bmp;
    if (ownCodec) return {WarningKind::FirstFrameOnly, ""};
    const char* what = kind == PictureKind::Tiff ? "pages" : "frames";
    return {
        WarningKind::FirstFrameOnly, Format("the first of its %d %s", frames, what), {std::to_string(frames), what}};
}

// Writes the drawn picture beside the GIF, then carries an animation over.
ConvertResult GifBeside(PictureKind target, RouteSource& source, const char* extension,
                        const ConversionSettings& settings) {
    if (source.kind != PictureKind::Gif) return Reencode(target, source, extension, settings);
    KeepWhatTargetHolds(source, target, settings);
    TGifSource gif = LoadGifOf(source, TGifUse::KeepAndDraw);
    ResizeBitmap(gif.Working, settings);
    if (gif.Animation) source.warnings.push_back({WarningKind::FirstFrameOnly, ""});
    WriteAs(target, std::move(gif.Working), source, OutputPath(source.path, extension, settings), settings);
    if (!gif.Animation) return ConvertResult::Done;
    CarryAnimation(gif, source.path, settings);
    NoteNotResized(source, settings);
    return ConvertResult::Animated;
}

// A GIF into a kind that holds animations: every frame goes into the new file, composited
// as a viewer shows it, at its own delay and with the loop count; an animation is not
// resized, as when it is carried over. A still GIF is written as a picture.
ConvertResult GifAsAnimation(PictureKind target, RouteSource& source, const char* extension,
                             const ConversionSettings& settings) {
    source.overSource = extension == nullptr && !OutputsElsewhere(settings);
    KeepWhatTargetHolds(source, target, settings);
    TGifSource gif = LoadGifOf(source, TGifUse::Keep);
    if (gif.Warned && source.overSource) RefuseEndedEarly();
    const std::string path = OutputPath(source.path, extension, settings);
    if (!gif.Animation) {
        ResizeBitmap(gif.Working, settings);
        WriteAs(target, std::move(gif.Working), source, path, settings);
        return ConvertResult::Done;
    }
    TGifFrames frames(*gif.Animation);
    CodecOf(target).EncodeAnimation(frames, {}, EncodeOptionsFor(target, settings), source.warnings)->SaveToPath(path);
    return ConvertResult::Done;
}

}  // namespace

Bitmap LoadWorking(RouteSource& source) {
    TDecodedPicture decoded = WithSourceStream(
        source, [&](TStream& s) { return DecodeAs(s, source.kind, source.overSource, true, &source, source.filter); });
    source.endedEarly = decoded.EndedEarly;
    source.sampling = decoded.Sampling;
    source.resizedOnLoad = decoded.Resized;
    source.meta = std::move(decoded.Meta);
    for (TWarning& w : decoded.Warnings) source.warnings.push_back(std::move(w));
    if (decoded.Frames > 1) source.warnings.push_back(FirstOfMany(source.kind, decoded.Frames));
    if (source.endedEarly && source.overSource) RefuseEndedEarly();
    if (decoded.Damaged && source.overSource) throw EInvalidGraphic(kDamagedReason, ErrorKind::Damaged);
    return std::move(decoded.Picture);
}

Bitmap DecodeWorking(TStream& stream, PictureKind nameKind, bool& endedEarly) {
    const PictureKind content = SniffKind(stream);
    TDecodedPicture decoded = DecodeAs(stream, content != PictureKind::None ? content : nameKind, false, false);
    endedEarly = decoded.EndedEarly;
    return std::move(decoded.Picture);
}

// ---------------------------------------------------------------- the routes

ConvertResult JpegToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Jpeg, source, nullptr, settings);
}

ConvertResult JpegToPng(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Png, source, TargetExtension(PictureKind::Png), settings);
}

ConvertResult JpegToGif(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Gif, source, TargetExtension(PictureKind::Gif), settings);
}

ConvertResult PngToPng(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Png, source, nullptr, settings);
}

ConvertResult PngToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Jpeg, source, TargetExtension(PictureKind::Jpeg), settings);
}

ConvertResult PngToGif(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Gif, source, TargetExtension(PictureKind::Gif), settings);
}

// A GIF route over bytes of another kind has no animation to carry: it re-encodes.
ConvertResult GifToGif(RouteSource& source, const ConversionSettings& settings) {
    if (source.kind != PictureKind::Gif) return Reencode(PictureKind::Gif, source, nullptr, settings);
    KeepWhatTargetHolds(source, PictureKind::Gif, settings);
    TGifSource gif = LoadGifOf(source, TGifUse::Keep);
    if (gif.Animation) {
        CarryAnimation(gif, source.path, settings);
        NoteNotResized(source, settings);
        return ConvertResult::Animated;
    }
    // Written into an output folder, the file itself stays as it is.
    if (gif.Warned && !OutputsElsewhere(settings)) RefuseEndedEarly();
    ResizeBitmap(gif.Working, settings);
    WriteAs(PictureKind::Gif, std::move(gif.Working), source, OutputPath(source.path, nullptr, settings), settings);
    return ConvertResult::Done;
}

ConvertResult GifToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return GifBeside(PictureKind::Jpeg, source, TargetExtension(PictureKind::Jpeg), settings);
}

ConvertResult GifToPng(RouteSource& source, const ConversionSettings& settings) {
    return GifBeside(PictureKind::Png, source, TargetExtension(PictureKind::Png), settings);
}

ConvertResult BmpToJpeg(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Jpeg, source, TargetExtension(PictureKind::Jpeg), settings);
}

ConvertResult BmpToPng(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Png, source, TargetExtension(PictureKind::Png), settings);
}

ConvertResult BmpToGif(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Gif, source, TargetExtension(PictureKind::Gif), settings);
}

// How many frames (or pages) the file's header says it holds; 1 where it does not tell.
int FramesOf(const RouteSource& source) {
    TPictureShape shape;
    TFileStream stream(source.path, FileMode::Read);
    return CodecOf(source.kind).Probe(stream, shape) ? shape.Frames : 1;
}

ConvertResult RecodeRoute(RouteSource& source, const ConversionSettings& settings) {
    const PictureKind named = KindOfExtension(LowerExtension(source.path));
    const PictureKind target = settings.TargetFormat == KeepFormat ? named : settings.TargetFormat;
    const char* extension = target == named ? nullptr : TargetExtension(settings.TargetFormat);
    // An animation or a file of pages written as its own kind would keep only its first
    // picture: like an animated GIF it is carried over as it is instead (left in place, or
    // copied into the output folder), never resized.
    if (extension == nullptr && source.kind == named && source.kind != PictureKind::Gif && FramesOf(source) > 1) {
        if (OutputsElsewhere(settings)) CopyIntoOutputs(source.path, settings);
        NoteNotResized(source, settings);
        return ConvertResult::Animated;
    }
    if (source.kind == PictureKind::Gif && CodecOf(target).CanEncodeAnimation())
        return GifAsAnimation(target, source, extension, settings);
    // A GIF beside which a picture of another kind is written keeps its animation as the
    // table's GIF routes keep it.
    if (source.kind == PictureKind::Gif && extension) return GifBeside(target, source, extension, settings);
    return Reencode(target, source, extension, settings);
}

ConvertResult BmpToBmp(RouteSource& source, const ConversionSettings& settings) {
    return Reencode(PictureKind::Bmp, source, nullptr, settings);
}

}  // namespace vorlix
