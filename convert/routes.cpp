#include "convert/routes.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

#include "convert/output_options.h"
#include "pixels/bitmap.h"
#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/stream.h"
#include "platform/strings.h"

namespace vorlix {

namespace {

struct RouteRow {
    PictureKind kind;
    RouteProc byTarget[4];  // keep, JPEG, PNG, GIF
    const char* names[4];
};

// The column of the table for a target; -1 for a target no route writes.
int TargetColumn(PictureKind target) {
    switch (target) {
        case KeepFormat: return 0;
        case PictureKind::Jpeg: return 1;
        case PictureKind::Png: return 2;
        case PictureKind::Gif: return 3;
        default: return -1;
    }
}

constexpr RouteRow kRouteTable[] = {
    {PictureKind::Jpeg,
     {JpegToJpeg, JpegToJpeg, JpegToPng, JpegToGif},
     {"JpegToJpeg", "JpegToJpeg", "JpegToPng", "JpegToGif"}},
    {PictureKind::Png, {PngToPng, PngToJpeg, PngToPng, PngToGif}, {"PngToPng", "PngToJpeg", "PngToPng", "PngToGif"}},
    {PictureKind::Gif, {GifToGif, GifToJpeg, GifToPng, GifToGif}, {"GifToGif", "GifToJpeg", "GifToPng", "GifToGif"}},
    {PictureKind::Bmp, {BmpToBmp, BmpToJpeg, BmpToPng, BmpToGif}, {"BmpToBmp", "BmpToJpeg", "BmpToPng", "BmpToGif"}},
};

const RouteRow* RowFor(const std::string& lowerExtension, PictureKind targetFormat) {
    if (TargetColumn(targetFormat) < 0) return nullptr;
    const PictureKind kind = KindOfExtension(lowerExtension);
    for (const RouteRow& row : kRouteTable)
        if (row.kind == kind) return &row;
    return nullptr;
}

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

}  // namespace

const char* TargetExtension(PictureKind targetFormat) {
    switch (targetFormat) {
        case PictureKind::Jpeg: return ".jpg";
        case PictureKind::Png: return ".png";
        case PictureKind::Gif: return ".gif";
        default: return nullptr;
    }
}

RouteProc FindRoute(const std::string& lowerExtension, PictureKind targetFormat) {
    const RouteRow* row = RowFor(lowerExtension, targetFormat);
    return row ? row->byTarget[TargetColumn(targetFormat)] : nullptr;
}

const char* RouteName(const std::string& lowerExtension, PictureKind targetFormat) {
    const RouteRow* row = RowFor(lowerExtension, targetFormat);
    return row ? row->names[TargetColumn(targetFormat)] : "";
}

std::vector<std::string> RouteOutputs(const std::string& path, PictureKind targetFormat) {
    const std::string extension = LowerExtension(path);
    if (!FindRoute(extension, targetFormat)) return {};
    const PictureKind kind = KindOfExtension(extension);
    std::vector<std::string> out{path};
    // A target of the source's own kind is written over the source.
    const char* target = TargetExtension(targetFormat);
    if (target && KindOfExtension(target) != kind) out.push_back(ChangeExtension(path, target));
    return out;
}

std::vector<std::string> RouteOutputs(const std::string& path, const ConversionSettings& settings) {
    std::vector<std::string> out = RouteOutputs(path, settings.TargetFormat);
    if (!OutputsElsewhere(settings)) return out;
    // The same files below the output folder: there the source's own name is written only
    // by a route of its own kind or an animation carried over, never the source itself.
    for (std::string& o : out)
        o = OutputPath(path, o == path ? nullptr : TargetExtension(settings.TargetFormat), settings);
    return out;
}

std::string PictureTarget(const std::string& path, const ConversionSettings& settings) {
    const char* target = TargetExtension(settings.TargetFormat);
    const bool ownKind = !target || KindOfExtension(target) == KindOfExtension(LowerExtension(path));
    return OutputPath(path, ownKind ? nullptr : target, settings);
}

namespace {

struct PreparedOutputs {
    struct timespec sourceTime {};
    // An animation carried into the output folder finds a file there already, which skip
    // leaves as it is, its time too.
    bool carryLeftAlone = false;
};

// What the output options ask of a file before its route runs: the target that is there
// already, the folders below the output folder, the source's time. Returns false when the
// file is not to be converted (result and error say why).
bool PrepareOutputs(const std::string& path, const ConversionSettings& settings, ConvertResult& result,
                    std::string& error, PreparedOutputs& prepared) {
    const OutputOptions* o = settings.Outputs.get();
    if (!o) return true;
    const std::string target = PictureTarget(path, settings);
    const bool overSource = FileIdentity(target) == FileIdentity(path);
    if (overSource && OutputsElsewhere(settings)) {
        // An output folder that holds the sources must still leave them as they are.
        result = ConvertResult::Failed;
        error = "Not converted: its output \"" + target + "\" is the source itself";
        return false;
    }
    struct stat st;
    if (!overSource && o->Existing != ExistingTarget::Overwrite && ::lstat(target.c_str(), &st) == 0) {
        result = o->Existing == ExistingTarget::Skip ? ConvertResult::Skipped : ConvertResult::Failed;
        error = "The target \"" + target + "\" exists";
        return false;
    }
    if (o->KeepDates) {
        if (::stat(path.c_str(), &st) != 0)
            throw EFOpenError(Format("Cannot open \"%s\": %s", path.c_str(), std::strerror(errno)));
        prepared.sourceTime = st.st_mtim;
        const std::string carry = OutputPath(path, nullptr, settings);
        prepared.carryLeftAlone = OutputsElsewhere(settings) && o->Existing == ExistingTarget::Skip &&
                                  carry != target && ::lstat(carry.c_str(), &st) == 0;
    }
    if (OutputsElsewhere(settings)) {
        const size_t slash = target.rfind('/');
        std::error_code ec;
        std::filesystem::create_directories(target.substr(0, slash), ec);
        if (ec) throw EFOpenError("Cannot make the folder \"" + target.substr(0, slash) + "\": " + ec.message());
    }
    return true;
}

// --keep-dates: the files the route wrote get the source's modification time.
void KeepDate(const std::string& path, ConvertResult result, const ConversionSettings& settings,
              const PreparedOutputs& prepared) {
    std::vector<std::string> written{PictureTarget(path, settings)};
    if (result == ConvertResult::Animated && !prepared.carryLeftAlone)
        written.push_back(OutputPath(path, nullptr, settings));
    const struct timespec times[2] = {{0, UTIME_OMIT}, prepared.sourceTime};
    for (const std::string& w : written)
        if (::utimensat(AT_FDCWD, w.c_str(), times, 0) != 0)
            throw EWriteError(Format("Cannot set the time of \"%s\": %s", w.c_str(), std::strerror(errno)));
}

// What the files written for path may do: a new one gets no more permission than its source
// has, and under skip or fail no target but the source itself is replaced, even one that
// appears while the file converts.
TWritePolicy WritePolicyFor(const std::string& path, const ConversionSettings& settings) {
    TWritePolicy policy;
    policy.Replace = !settings.Outputs || settings.Outputs->Existing == ExistingTarget::Overwrite;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        policy.NewFileMode = st.st_mode & 0666;
        policy.HasReplaceable = true;
        policy.ReplaceableDevice = st.st_dev;
        policy.ReplaceableInode = st.st_ino;
    }
    return policy;
}

}  // namespace

FileConversion ConvertFileOutcome(const std::string& path, const ConversionSettings& settings) {
    FileConversion out;
    const TPixelLimit limit(settings.MaxPixels);
    try {
        const std::string extension = LowerExtension(path);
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
        PreparedOutputs prepared;
        if (!PrepareOutputs(path, settings, out.result, out.error, prepared)) return out;
        const TWritePolicyScope policy(WritePolicyFor(path, settings));
        out.result = route(source, settings);
        if (settings.Outputs && settings.Outputs->KeepDates) KeepDate(path, out.result, settings, prepared);
        if (source.endedEarly) {
            // Nothing was written over the file: an animation was not carried over.
            const char* said =
                out.result == ConvertResult::Animated ? kEndedEarlyReason : "the file ends before its picture does";
            out.note += (out.note.empty() ? "" : "; ") + std::string(said);
        }
        for (const std::string& w : source.warnings) out.note += (out.note.empty() ? "" : "; ") + w;
        return out;
    } catch (const ETargetExists& e) {
        // It appeared after the check above, while the file was converted.
        out.error = e.what();
        out.result =
            settings.Outputs->Existing == ExistingTarget::Skip ? ConvertResult::Skipped : ConvertResult::Failed;
        return out;
    } catch (const std::exception& e) {
        out.error = e.what();
    } catch (...) {
        out.error = "Unknown error";
    }
    out.result = ConvertResult::Failed;
    return out;
}

ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings, std::string& error) {
    FileConversion outcome = ConvertFileOutcome(path, settings);
    error = std::move(outcome.error);
    return outcome.result;
}

ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings) {
    return ConvertFileOutcome(path, settings).result;
}

void ResizedSize(int width, int height, const ConversionSettings& settings, int64_t& newWidth, int64_t& newHeight) {
    newWidth = width;
    newHeight = height;
    if (settings.ResizeMode == TResizeMode::Percent) {
        // dimension x percent / 100, halves to the even neighbour, in 64 bits so no product wraps.
        auto scale = [&](int64_t v) {
            int64_t p = v * settings.ZoomPercent;
            if (p < 0) return p / 100 - ((p % 100) ? 1 : 0);  // negative: fails anyway
            int64_t q = p / 100, r = p % 100;
            if (r > 50 || (r == 50 && (q & 1))) ++q;
            return q;
        };
        newWidth = scale(width);
        newHeight = scale(height);
    } else if (settings.ResizeMode == TResizeMode::Fixed) {
        newWidth = settings.TargetWidth;
        newHeight = settings.TargetHeight;
    }
}

void ResizeBitmap(Bitmap& bitmap, const ConversionSettings& settings) {
    if (settings.ResizeMode != TResizeMode::Percent && settings.ResizeMode != TResizeMode::Fixed) return;
    int64_t w, h;
    ResizedSize(bitmap.Width(), bitmap.Height(), settings, w, h);
    // A side of 0 would leave nothing to write, and the file over the source would be lost.
    if (w <= 0 || h <= 0)
        throw EInvalidOperation(
            Format("Cannot resize to %lld x %lld pixels", static_cast<long long>(w), static_cast<long long>(h)));
    CheckPixelLimit(w, h);
    if (w > INT_MAX || h > INT_MAX)
        throw EOutOfResources(
            Format("Picture too large: %lld x %lld pixels", static_cast<long long>(w), static_cast<long long>(h)));
    Bitmap fresh = BlankLike(bitmap, static_cast<int>(w), static_cast<int>(h));
    fresh.StretchDrawGraphic(TRect(0, 0, static_cast<int>(w), static_cast<int>(h)), &bitmap);
    bitmap.MovePictureFrom(fresh);
}

}  // namespace vorlix
