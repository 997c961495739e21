#pragma once
// One file's conversion: the route table, the resize step every route uses and the
// BMP-to-BMP route. Everything here takes the settings as a value it only reads, so that
// several files convert on several threads at once.
#include <string>
#include <vector>

#include "codecs/registry.h"
#include "convert/picture_metadata.h"
#include "convert/settings.h"
#include "pixels/bitmap.h"
#include "platform/exceptions.h"

namespace vorlix {

// What one file's conversion gave.
struct FileConversion {
    ConvertResult result = ConvertResult::Failed;
    std::string error;     // why it failed or was skipped
    TErrorInfo errorInfo;  // what error says, as values
    std::string note;      // what its status line adds about the source, e.g. the kind it really is
    TWarnings warnings;    // each thing note says, and what it does not, with its kind
};

// Picks the route from the lower-cased extension and TargetFormat, and the decoder from
// the file's first bytes (the extension's where no signature matches); never raises:
// every error of the route, and a path no route takes, give ConvertResult::Failed.
FileConversion ConvertFileOutcome(const std::string& path, const ConversionSettings& settings);
ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings);
// The same, handing back the message of the error that failed the file.
ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings, std::string& error);

// The source as a route takes it.
struct RouteSource {
    std::string path;
    PictureKind kind = PictureKind::None;  // its decoder: what its bytes are, else what its name says
    bool overSource = false;               // set by the route before loading: the picture is written over the file
    bool endedEarly = false;               // set by loading: the data ended before the picture did
    TChromaSampling sampling = TChromaSampling::Default;  // set by loading: how the file sampled its colour
    // Set by the route before loading, from what its target can hold: the working picture
    // keeps transparency, and samples of more than 8 bits.
    bool keepAlpha = false, keepDepth = false;
    TPictureMetadata meta;                 // set by loading a JPEG or PNG: what goes with its picture
    TWarnings warnings;                    // metadata dropped on the way, for the status line
    // Set by the route before loading, for a resize that filters: a decoder that can shrink
    // the picture while it decodes may go down to these sides, and the resize is then
    // reckoned from the picture's own size, fullWidth x fullHeight as stored.
    int64_t minWidth = 0, minHeight = 0;
    int64_t fullWidth = 0, fullHeight = 0;
    // Set by the route before loading: the new size as stored, which a decoder that can may
    // give the picture while decoding; set by loading when it did.
    int64_t resizeWidth = 0, resizeHeight = 0;
    ResizeFilter filter = ResizeFilter::Lanczos3;
    bool resizedOnLoad = false;
};

// The source's picture on a fresh working Bitmap, as the routes hold it before resizing:
// a BMP in its own layout, the other kinds drawn over white (a GIF's first frame), unless
// they have transparency or deeper samples the route asks to keep. Raises
// kEndedEarlyReason when the data end early and the picture would be written over them.
Bitmap LoadWorking(RouteSource& source);
// The same from bytes in a stream, decoded as their signature says, or as nameKind where
// none matches: the content-sniffing entry point.
Bitmap DecodeWorking(TStream& stream, PictureKind nameKind, bool& endedEarly);

// Applies ResizeMode to the working Bitmap in place, with ResizeFilterOf(settings) (by
// nearest pixel an indexed picture keeps its own palette). Raises when the new size has a
// 0 or negative side, leaving bitmap untouched.
void ResizeBitmap(Bitmap& bitmap, const ConversionSettings& settings);
// The same for a working picture that loading may have shrunk: the new size is reckoned
// from the source's own size (turned upright where it was).
void ResizeWorking(Bitmap& working, const RouteSource& source, const ConversionSettings& settings);
// The new size ResizeBitmap would give a width x height picture (percent halves to even;
// a fit or one side rounds to the nearest pixel, never below 1).
void ResizedSize(int width, int height, const ConversionSettings& settings, int64_t& newWidth, int64_t& newHeight);
// What a resize that filters asks of a decoder that shrinks or reduces while it decodes, for
// a picture of this shape (all sides as stored):
struct TLoadResize {
    // The least sides it may shrink the picture to: twice the new size, so that the filter
    // still has the last reduction to make (a scaled decode alone aliases). 0 x 0: none.
    int64_t MinWidth = 0, MinHeight = 0;
    // The new size, where it is a reduction the decoder may make itself. 0 x 0: none.
    int64_t Width = 0, Height = 0;
};
TLoadResize LoadResizeFor(const TPictureShape& shape, const ConversionSettings& settings);

ConvertResult BmpToBmp(RouteSource& source, const ConversionSettings& settings);

// The codec routes. Each writes what its name says; a source whose bytes are another kind
// is decoded as that kind (an animation is then drawn as its first frame).
ConvertResult JpegToJpeg(RouteSource& source, const ConversionSettings& settings);
ConvertResult JpegToPng(RouteSource& source, const ConversionSettings& settings);
ConvertResult JpegToGif(RouteSource& source, const ConversionSettings& settings);
ConvertResult PngToPng(RouteSource& source, const ConversionSettings& settings);
ConvertResult PngToJpeg(RouteSource& source, const ConversionSettings& settings);
ConvertResult PngToGif(RouteSource& source, const ConversionSettings& settings);
ConvertResult GifToGif(RouteSource& source, const ConversionSettings& settings);
ConvertResult GifToJpeg(RouteSource& source, const ConversionSettings& settings);
ConvertResult GifToPng(RouteSource& source, const ConversionSettings& settings);
ConvertResult BmpToJpeg(RouteSource& source, const ConversionSettings& settings);
ConvertResult BmpToPng(RouteSource& source, const ConversionSettings& settings);
ConvertResult BmpToGif(RouteSource& source, const ConversionSettings& settings);

// Every other pair of kinds, through the registry's codecs: the target is the settings'
// (the name's own kind under keep).
ConvertResult RecodeRoute(RouteSource& source, const ConversionSettings& settings);

using RouteProc = ConvertResult (*)(RouteSource& source, const ConversionSettings& settings);
// The route for a lower-cased extension and a TargetFormat; nullptr where the table has none.
RouteProc FindRoute(const std::string& lowerExtension, PictureKind targetFormat);
// The extension of the file a route to targetFormat writes beside a source of another
// kind: ".jpg", ".png" or ".gif"; nullptr for KeepFormat and any other value.
const char* TargetExtension(PictureKind targetFormat);
// Every file the route for path may write or rewrite: the source itself and, for a target
// of another kind, the file beside it. Empty when no route takes path.
std::vector<std::string> RouteOutputs(const std::string& path, PictureKind targetFormat);
// The same with the settings' output options: below the output folder when they have one.
std::vector<std::string> RouteOutputs(const std::string& path, const ConversionSettings& settings);
// The file the route for path writes its picture to (the source itself for its own kind,
// unless the outputs go to a folder of their own).
std::string PictureTarget(const std::string& path, const ConversionSettings& settings);
// The route's name ("JpegToPng"), "" where the table has none.
const char* RouteName(const std::string& lowerExtension, PictureKind targetFormat);

}  // namespace vorlix
