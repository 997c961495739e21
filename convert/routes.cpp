#include "convert/routes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>

#include "codecs/foreign_kinds.h"
#include "codecs/registry.h"
#include "convert/output_options.h"
#include "pixels/bitmap.h"
#include "pixels/orientation.h"
#include "pixels/resize.h"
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
// extension's decoder reports the error as it always has. foreign: the kind no codec here
// reads that the bytes announce instead, where they announce one.
PictureKind KindOfFileBytes(const std::string& path, const TForeignKind*& foreign) {
    foreign = nullptr;
    try {
        TFileStream stream(path, FileMode::Read);
        uint8_t head[kForeignSniffBytes];
        const size_t got = stream.ReadAtMost(head, sizeof head);
        const PictureKind kind = KindOfSignature(head, got < kSniffBytes ? got : kSniffBytes);
        if (kind == PictureKind::None) foreign = ForeignKindOf(head, got);
        return kind;
    } catch (const Exception&) {
        return PictureKind::None;
    }
}

// Whether the file's header tells of two frames or more.
bool ProbesAnimation(const std::string& path, TPictureShape& shape) {
    const TCodec* codec = CodecFor(PictureKind::Gif);
    try {
        TFileStream stream(path, FileMode::Read);
        return codec && codec->Probe(stream, shape) && shape.Frames >= 2;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

const char* TargetExtension(PictureKind targetFormat) {
    switch (targetFormat) {
        case PictureKind::Jpeg: return ".jpg";
        case PictureKind::Png: return ".png";
        case PictureKind::Gif: return ".gif";
        case KeepFormat: return nullptr;
        default: return KindExtension(targetFormat);
    }
}

namespace {

// The kinds a route beyond the table goes between: both with a codec in this build, the
// target one that writes. False where there is no such route.
bool RecodeReaches(const std::string& lowerExtension, PictureKind targetFormat, PictureKind& from, PictureKind& to) {
    from = KindOfExtension(lowerExtension);
    to = targetFormat == KeepFormat ? from : targetFormat;
    const TCodec* writer = CodecFor(to);
    return from != PictureKind::None && writer && writer->CanEncode();
}

// "WebpToJpeg": the routes beyond the table are named as the table's are.
const char* RecodeName(PictureKind from, PictureKind to) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int f = 0; f < 16; ++f)
            for (int t = 0; t < 16; ++t) {
                std::string a = KindName(PictureKind(f)), b = KindName(PictureKind(t));
                for (size_t i = 1; i < a.size(); ++i) a[i] = char(std::tolower(static_cast<unsigned char>(a[i])));
                for (size_t i = 1; i < b.size(); ++i) b[i] = char(std::tolower(static_cast<unsigned char>(b[i])));
                all.push_back(a + "To" + b);
            }
        return all;
    }();
    return names[size_t(from) % 16 * 16 + size_t(to) % 16].c_str();
}

}  // namespace

RouteProc FindRoute(const std::string& lowerExtension, PictureKind targetFormat) {
    if (const RouteRow* row = RowFor(lowerExtension, targetFormat)) return row->byTarget[TargetColumn(targetFormat)];
    PictureKind from, to;
    return RecodeReaches(lowerExtension, targetFormat, from, to) ? RecodeRoute : nullptr;
}

const char* RouteName(const std::string& lowerExtension, PictureKind targetFormat) {
    if (const RouteRow* row = RowFor(lowerExtension, targetFormat)) return row->names[TargetColumn(targetFormat)];
    PictureKind from, to;
    return RecodeReaches(lowerExtension, targetFormat, from, to) ? RecodeName(from, to) : "";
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
// file is not to be converted (out's result and error say why).
bool PrepareOutputs(const std::string& path, const ConversionSettings& settings, FileConversion& out,
                    PreparedOutputs& prepared) {
    const OutputOptions* o = settings.Outputs.get();
    if (!o) return true;
    const std::string target = PictureTarget(path, settings);
    const bool overSource = FileIdentity(target) == FileIdentity(path);
    if (overSource && OutputsElsewhere(settings)) {
        // An output folder that holds the sources must still leave them as they are.
        out.result = ConvertResult::Failed;
        out.error = "Not converted: its output \"" + target + "\" is the source itself";
        out.errorInfo = {ErrorKind::OutputIsSource, {target}};
        return false;
    }
    struct stat st;
    if (!overSource && o->Existing != ExistingTarget::Overwrite && ::lstat(target.c_str(), &st) == 0) {
        out.result = o->Existing == ExistingTarget::Skip ? ConvertResult::Skipped : ConvertResult::Failed;
        out.error = "The target \"" + target + "\" exists";
        out.errorInfo = {ErrorKind::TargetExists, {target}};
        return false;
    }
    if (o->KeepDates) {
        if (::stat(path.c_str(), &st) != 0) {
            const int e = errno;
            throw EFOpenError(Format("Cannot open \"%s\": %s", path.c_str(), std::strerror(e)), ErrorKind::CannotOpen,
                              {path}, e);
        }
        prepared.sourceTime = st.st_mtim;
        const std::string carry = OutputPath(path, nullptr, settings);
        prepared.carryLeftAlone = OutputsElsewhere(settings) && o->Existing == ExistingTarget::Skip &&
                                  carry != target && ::lstat(carry.c_str(), &st) == 0;
    }
    if (OutputsElsewhere(settings)) {
        const std::string folder = target.substr(0, target.rfind('/'));
        std::error_code ec;
        if (settings.DryRun) {
            // The folders the run would make: the nearest one there must be a folder that
            // takes new entries, and the output folder a folder.
            std::string there = folder;
            int error = 0;
            while (::stat(there.c_str(), &st) != 0) {
                const size_t slash = there.rfind('/');
                if (errno != ENOENT || slash == std::string::npos || there == "/") {
                    error = errno;
                    break;
                }
                there = slash == 0 ? "/" : there.substr(0, slash);
            }
            if (error == 0 && !S_ISDIR(st.st_mode)) error = ENOTDIR;
            else if (error == 0 && there != folder && ::access(there.c_str(), W_OK | X_OK) != 0) error = errno;
            if (error != 0) ec = std::error_code(error, std::generic_category());
        } else {
            std::filesystem::create_directories(folder, ec);
        }
        if (ec)
            throw EFOpenError("Cannot make the folder \"" + folder + "\": " + ec.message(), ErrorKind::CannotMakeFolder,
                              {folder}, ec.value());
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
        if (::utimensat(AT_FDCWD, w.c_str(), times, 0) != 0) {
            const int e = errno;
            throw EWriteError(Format("Cannot set the time of \"%s\": %s", w.c_str(), std::strerror(e)),
                              ErrorKind::CannotSetTime, {w}, e);
        }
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
            out.errorInfo = {ErrorKind::NoRoute, {path}};
            return out;
        }
        RouteSource source;
        source.path = path;
        source.kind = KindOfExtension(extension);
        const TForeignKind* foreign = nullptr;
        const PictureKind content = KindOfFileBytes(path, foreign);
        // Its name's decoder would only say that the bytes are not its kind.
        if (foreign)
            throw EInvalidGraphic(std::string(foreign->Phrase) + ", a kind Vorlix does not read",
                                  ErrorKind::ForeignKind, {foreign->Name});
        if (content != PictureKind::None && content != source.kind) {
            source.kind = content;
            out.warnings.push_back({WarningKind::NamedForAnotherKind,
                                    std::string("a ") + KindName(content) + " picture named " + extension,
                                    {KindName(content), extension}});
        }
        PreparedOutputs prepared;
        if (!PrepareOutputs(path, settings, out, prepared)) return out;
        if (settings.DryRun) {
            // The picture's file, and for an animated GIF into another kind the GIF carried
            // over as well, as its header tells.
            const std::string target = PictureTarget(path, settings);
            const std::string carried = OutputPath(path, nullptr, settings);
            const PictureKind named = KindOfExtension(extension);
            const TCodec* writer = CodecFor(settings.TargetFormat == KeepFormat ? named : settings.TargetFormat);
            TPictureShape shape;
            out.result = ConvertResult::Done;
            if (source.kind != PictureKind::Gif || !ProbesAnimation(path, shape)) {
                out.note = "would write " + target;
            } else if (writer && writer->Kind() != PictureKind::Gif && writer->CanEncodeAnimation()) {
                out.note = "would write " + target + " with every frame";
            } else {
                out.result = ConvertResult::Animated;
                out.note = target == carried ? "would carry the animation over to " + carried
                                             : "would write " + target + " and carry the animation over to " + carried;
            }
            // What the run would fail before it writes: a source it cannot open or whose
            // header is past the pixel limit, a file it may not replace or make (an
            // animation carried over is written anew, in place too).
            TFileStream opened(path, FileMode::Read);
            if (const TCodec* reader = CodecFor(source.kind)) {
                TPictureShape header;
                bool probed = false;
                try {
                    probed = reader->Probe(opened, header);
                } catch (const Exception& e) {
                    // Other faults of the file are the decoder's to word.
                    if (e.Kind() == ErrorKind::TooManyPixels) throw;
                }
                if (probed) CheckPixelLimit(header.Width, header.Height);
            }
            CheckTargetWritable(target);
            if (out.result == ConvertResult::Animated && carried != target) CheckTargetWritable(carried);
            return out;
        }
        const TWritePolicyScope policy(WritePolicyFor(path, settings));
        out.result = route(source, settings);
        if (settings.Outputs && settings.Outputs->KeepDates) KeepDate(path, out.result, settings, prepared);
        if (source.endedEarly) {
            // Nothing was written over the file: an animation was not carried over.
            if (out.result == ConvertResult::Animated)
                out.warnings.push_back({WarningKind::EndedEarlyLeftAsItIs, kEndedEarlyReason});
            else out.warnings.push_back({WarningKind::EndedEarly, "the file ends before its picture does"});
        }
        for (TWarning& w : source.warnings) out.warnings.push_back(std::move(w));
        out.note = WarningsText(out.warnings);
        return out;
    } catch (const ETargetExists& e) {
        // It appeared after the check above, while the file was converted.
        out.error = e.what();
        out.errorInfo = e.Info();
        out.result =
            settings.Outputs->Existing == ExistingTarget::Skip ? ConvertResult::Skipped : ConvertResult::Failed;
        return out;
    } catch (const std::exception& e) {
        out.error = e.what();
        out.errorInfo = ErrorInfoOf(e);
    } catch (...) {
        out.error = "Unknown error";
        out.errorInfo = {ErrorKind::Unknown};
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

namespace {

// a x b / c rounded to the nearest integer (halves up), at least 1; for the sides of a fit.
int64_t Proportional(int64_t a, int64_t b, int64_t c) {
    using Wide = unsigned __int128;  // a x b of two sides of 31 bits, doubled, leaves 64 bits
    const Wide q = (Wide(a) * Wide(b) * 2 + Wide(c)) / (Wide(c) * 2);
    return std::max<int64_t>(1, q > Wide(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(q));
}

// The resize of a picture whose own size is width x height (which bitmap may be smaller
// than, when decoded shrunk).
void ResizeFrom(Bitmap& bitmap, int width, int height, const ConversionSettings& settings) {
    if (settings.ResizeMode == TResizeMode::None) return;
    int64_t w, h;
    ResizedSize(width, height, settings, w, h);
    const std::string size = Format("%lld x %lld", static_cast<long long>(w), static_cast<long long>(h));
    // A side of 0 would leave nothing to write, and the file over the source would be lost.
    if (w <= 0 || h <= 0) throw EInvalidOperation("Cannot resize to " + size + " pixels", ErrorKind::BadResize, {size});
    CheckPixelLimit(w, h);
    if (w > INT_MAX || h > INT_MAX)
        throw EOutOfResources("Picture too large: " + size + " pixels", ErrorKind::TooManyPixels, {size});
    const ResizeFilter filter = ResizeFilterOf(settings);
    // The window's resizes by nearest pixel always draw the picture anew; the others leave
    // a picture that has its size already as it is.
    const bool designed = (settings.ResizeMode == TResizeMode::Percent || settings.ResizeMode == TResizeMode::Fixed) &&
                          filter == ResizeFilter::Nearest;
    if (!designed && w == bitmap.Width() && h == bitmap.Height()) return;
    Bitmap fresh = ResizePicture(bitmap, static_cast<int>(w), static_cast<int>(h), filter);
    bitmap.MovePictureFrom(fresh);
}

}  // namespace

void ResizedSize(int width, int height, const ConversionSettings& settings, int64_t& newWidth, int64_t& newHeight) {
    newWidth = width;
    newHeight = height;
    const int64_t boxWidth = settings.TargetWidth, boxHeight = settings.TargetHeight;
    switch (settings.ResizeMode) {
        case TResizeMode::None: return;
        case TResizeMode::Percent: {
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
            return;
        }
        case TResizeMode::Fixed:
            newWidth = boxWidth;
            newHeight = boxHeight;
            return;
        case TResizeMode::Fit:
            if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0) {
                newWidth = boxWidth;
                newHeight = boxHeight;
                return;
            }
            // A picture inside its box stays as it is.
            if (!settings.Enlarge && width <= boxWidth && height <= boxHeight) return;
            // The side that meets the box first is the box's; the other follows.
            if (boxWidth * height <= boxHeight * int64_t(width)) {
                newWidth = boxWidth;
                newHeight = std::min(boxHeight, Proportional(height, boxWidth, width));
            } else {
                newHeight = boxHeight;
                newWidth = std::min(boxWidth, Proportional(width, boxHeight, height));
            }
            return;
        case TResizeMode::OneSide:
            if (width <= 0 || height <= 0) return;
            if (boxWidth > 0) {
                newWidth = boxWidth;
                newHeight = Proportional(height, boxWidth, width);
            } else {
                newHeight = boxHeight;
                newWidth = Proportional(width, boxHeight, height);
            }
            return;
    }
}

void ResizeBitmap(Bitmap& bitmap, const ConversionSettings& settings) {
    ResizeFrom(bitmap, bitmap.Width(), bitmap.Height(), settings);
}

void ResizeWorking(Bitmap& working, const RouteSource& source, const ConversionSettings& settings) {
    if (source.resizedOnLoad) return;
    int64_t w = source.fullWidth, h = source.fullHeight;
    if (source.meta.OrientationApplied && OrientationSwapsSides(source.meta.Orientation)) std::swap(w, h);
    // Only a picture that is the source's own shrunk by a power of two is taken for one.
    bool shrunk = false;
    for (int steps = 1; steps <= 3 && w > 0 && h > 0 && w <= INT_MAX && h <= INT_MAX; ++steps)
        shrunk = shrunk || (ScaledSide(w, steps) == working.Width() && ScaledSide(h, steps) == working.Height());
    if (shrunk) ResizeFrom(working, static_cast<int>(w), static_cast<int>(h), settings);
    else ResizeBitmap(working, settings);
}

TLoadResize LoadResizeFor(const TPictureShape& shape, const ConversionSettings& settings) {
    TLoadResize load;
    if ((shape.ScaleSteps <= 0 && !shape.ResizesOnLoad) || settings.ResizeMode == TResizeMode::None ||
        ResizeFilterOf(settings) == ResizeFilter::Nearest)
        return load;
    if (shape.Width <= 0 || shape.Height <= 0 || shape.Width > INT_MAX || shape.Height > INT_MAX) return load;
    // The new size is that of the upright picture; the decoder's sides are as stored.
    const bool turned = settings.AutoOrient && OrientationSwapsSides(shape.Orientation);
    int64_t w, h;
    ResizedSize(static_cast<int>(turned ? shape.Height : shape.Width),
                static_cast<int>(turned ? shape.Width : shape.Height), settings, w, h);
    if (w <= 0 || h <= 0) return load;
    if (turned) std::swap(w, h);
    if (shape.ScaleSteps > 0) {
        load.MinWidth = 2 * w;
        load.MinHeight = 2 * h;
    }
    if (shape.ResizesOnLoad && w <= shape.Width && h <= shape.Height && (w < shape.Width || h < shape.Height)) {
        load.Width = w;
        load.Height = h;
    }
    return load;
}

}  // namespace vorlix
