/*
 * Converts one picture file by looking up a route from its extension and the target format, then
 * running it on a source record the route also fills with its findings. Errors end up as text in
 * the outcome, so a caller running many files can go on to the next. The resize step works out the
 * new size, checks it, and only then replaces the picture. RouteOutputs uses the same lookup to
 * name the files concerned without opening any.
 */
#include "app/routes.h"

#include <climits>

#include "image/bitmap.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "platform/strings.h"

namespace vorlix {

namespace {

struct RouteRow {
    PictureKind kind;
    // Indexed directly by the target format's value, so the order here must follow those values.
    RouteProc byTarget[4];  // KeepFormat, ToJpeg, ToPng, ToGif
};

// The KeepFormat column repeats each kind's route to itself. A kind without a row has no route.
constexpr RouteRow kRouteTable[] = {
    {PictureKind::Jpeg, {JpegToJpeg, JpegToJpeg, JpegToPng, JpegToGif}},
    {PictureKind::Png, {PngToPng, PngToJpeg, PngToPng, PngToGif}},
    {PictureKind::Gif, {GifToGif, GifToJpeg, GifToPng, GifToGif}},
    {PictureKind::Bmp, {BmpToBmp, BmpToJpeg, BmpToPng, BmpToGif}},
};

// The kind the file's first bytes announce; None when it cannot be read, so that the
// extension's decoder reports the error as it always has.
PictureKind KindOfFileBytes(const std::string& path) {
    try {
        TFileStream stream(path, FileMode::Read);
        return SniffKind(stream);
    } catch (const Exception&) {
        return PictureKind::None;
    }
}

// A new Bitmap of the given size in model's pixel layout. An indexed picture keeps its own
// colour table: a standard one would posterise it.
Bitmap BlankLike(const Bitmap& model, int width, int height) {
    Bitmap blank;
    blank.SetPixelLayout(model.Layout());
    if (IsIndexed(model.Layout())) blank.SetPaletteEntries(model.Palette());
    blank.SetSize(width, height);
    return blank;
}

}  // namespace

const char* TargetExtension(int32_t targetFormat) {
    switch (targetFormat) {
        case ToJpeg: return ".jpg";
        case ToPng: return ".png";
        case ToGif: return ".gif";
        default: return nullptr;
    }
}

RouteProc FindRoute(const std::string& lowerExtension, int32_t targetFormat) {
    // Must come before the lookup: the value is used as an index into a row of four.
    if (targetFormat < KeepFormat || targetFormat > ToGif) return nullptr;
    const PictureKind kind = KindOfExtension(lowerExtension);
    for (const RouteRow& row : kRouteTable)
        if (row.kind == kind) return row.byTarget[targetFormat];
    return nullptr;
}

// Judged by extension alone. For "a.png" and ToJpeg it gives "a.png" and "a.jpg"; for KeepFormat
// only "a.png".
std::vector<std::string> RouteOutputs(const std::string& path, int32_t targetFormat) {
    const std::string extension = LowerExtension(path);
    if (!FindRoute(extension, targetFormat)) return {};
    const PictureKind kind = KindOfExtension(extension);
    std::vector<std::string> out{path};
    // A target of the source's own kind is written over the source.
    const char* target = TargetExtension(targetFormat);
    // Kinds are compared, not spellings, so another extension of the same kind adds no second
    // file.
    if (target && KindOfExtension(target) != kind) out.push_back(ChangeExtension(path, target));
    return out;
}

FileConversion ConvertFileOutcome(const std::string& path, const ConversionSettings& settings) {
    FileConversion out;
    try {
        const std::string extension = LowerExtension(path);
        // The extension picks the route even when the content turns out to be of another kind;
        // that only changes source.kind and adds a note.
        RouteProc route = FindRoute(extension, settings.TargetFormat);
        if (!route) {
            out.error = "No conversion for \"" + path + "\" to this format";
            return out;
        }
        RouteSource source;
        source.path = path;
        source.kind = KindOfExtension(extension);
        const PictureKind content = KindOfFileBytes(path);
        if (content != PictureKind::None && content != source.kind) {
            source.kind = content;
            out.note = std::string("a ") + KindName(content) + " picture named " + extension;
        }
        // The route gets source by reference, so endedEarly and warnings can be read only after it
        // returns.
        out.result = route(source, settings);
        if (source.endedEarly) {
            // Nothing was written over the file: an animation was not carried over.
            const char* said = out.result == ConvertAnimated ? kEndedEarlyReason : "the file ends before its picture does";
            out.note += (out.note.empty() ? "" : "; ") + std::string(said);
        }
        // Notes are joined with "; ", and the separator is left out before the first.
        for (const std::string& w : source.warnings) out.note += (out.note.empty() ? "" : "; ") + w;
        return out;
    } catch (const std::exception& e) {
        out.error = e.what();
    } catch (...) {
        out.error = "Unknown error";
    }
    // Set here for both handlers, since an exception thrown while the note is put together would
    // come after the route has stored its own result. A note already made stays beside the error.
    out.result = ConvertFailed;
    return out;
}

ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings, std::string& error) {
    FileConversion outcome = ConvertFileOutcome(path, settings);
    // Replaces whatever the caller's string held, also when the conversion gave no error.
    error = std::move(outcome.error);
    return outcome.result;
}

ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings) {
    return ConvertFileOutcome(path, settings).result;
}

void ResizedSize(int width, int height, const ConversionSettings& settings, int64_t& newWidth, int64_t& newHeight) {
    newWidth = width;
    newHeight = height;
    if (settings.ResizeMode == ResizePercent) {
        // dimension x percent / 100, halves to the even neighbour, in 64 bits so no product wraps.
        auto scale = [&](int64_t v) {
            int64_t p = v * settings.ZoomPercent;
            // Rounded away from zero when there is a remainder, so a product of -1 gives -1 rather
            // than a 0 that hides the sign.
            if (p < 0) return p / 100 - ((p % 100) ? 1 : 0);  // negative: fails anyway
            int64_t q = p / 100, r = p % 100;
            // At 50 percent, 5 gives 250, so q is 2 and stays; 7 gives 350, so q is 3 and becomes
            // 4. A side of 1 gives 0, which ResizeBitmap refuses.
            if (r > 50 || (r == 50 && (q & 1))) ++q;
            return q;
        };
        newWidth = scale(width);
        newHeight = scale(height);
    } else if (settings.ResizeMode == ResizeFixed) {
        // Both sides are taken as given; the picture's proportions play no part.
        newWidth = settings.TargetWidth;
        newHeight = settings.TargetHeight;
    }
}

void ResizeBitmap(Bitmap& bitmap, const ConversionSettings& settings) {
    // Any other mode leaves the picture at its size.
    if (settings.ResizeMode != ResizePercent && settings.ResizeMode != ResizeFixed) return;
    int64_t w, h;
    ResizedSize(bitmap.Width(), bitmap.Height(), settings, w, h);
    // A side of 0 would leave nothing to write, and the file over the source would be lost.
    if (w <= 0 || h <= 0)
        throw EInvalidOperation(Format("Cannot resize to %lld x %lld pixels", static_cast<long long>(w),
                                       static_cast<long long>(h)));
    CheckPixelLimit(w, h);
    // Has to precede the casts to int below, which would cut a larger side down to a wrong value.
    if (w > INT_MAX || h > INT_MAX)
        throw EOutOfResources(Format("Picture too large: %lld x %lld pixels", static_cast<long long>(w),
                                     static_cast<long long>(h)));
    Bitmap fresh = BlankLike(bitmap, static_cast<int>(w), static_cast<int>(h));
    fresh.StretchDrawGraphic(TRect(0, 0, static_cast<int>(w), static_cast<int>(h)), &bitmap);
    // The last step, after everything that checks or draws, so an error before it leaves the
    // caller's picture as it was.
    bitmap.MovePictureFrom(fresh);
}

ConvertResult BmpToBmp(RouteSource& source, const ConversionSettings& settings) {
    // Set before LoadWorking is handed the source.
    source.overSource = true;
    Bitmap work = LoadWorking(source);
    ResizeBitmap(work, settings);
    Bitmap out = BlankLike(work, work.Width(), work.Height());
    out.DrawGraphic(0, 0, &work);
    // Drawing carries pixels only and BlankLike sets just layout, palette and size, so the
    // resolution and the count of important colours are copied by hand before saving over the
    // source.
    out.XPelsPerMeter = work.XPelsPerMeter;
    out.YPelsPerMeter = work.YPelsPerMeter;
    out.ColorsImportant = work.ColorsImportant;
    out.SaveToPath(source.path);
    return ConvertDone;
}

}  // namespace vorlix
