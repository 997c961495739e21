#pragma once
// One file's conversion: the route table, the resize step every route uses and the
// BMP-to-BMP route. Everything here takes the settings as a value it only reads, so that
// several files convert on several threads at once.
#include <string>
#include <vector>

#include "app/conversion_run.h"

namespace vorlix {

class Bitmap;

// What a route dropped on the way without failing the file (metadata that could not be
// carried), one message each.
using TWarnings = std::vector<std::string>;

// What converting one file gave: its result, the message of the error that failed it, and
// what was dropped on the way without failing it (metadata that could not be carried).
struct ConvertOutcome {
    ConvertResult Result = ConvertFailed;
    std::string Error;
    TWarnings Warnings;
};

// Picks the route from the lower-cased extension and TargetFormat; never raises: every
// error of the route, and a path no route takes, give ConvertFailed.
ConvertOutcome ConvertFileOutcome(const std::string& path, const ConversionSettings& settings);
ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings);
// The same, handing back the message of the error that failed the file.
ConvertResult ConvertFile(const std::string& path, const ConversionSettings& settings, std::string& error);

// Applies ResizeMode to the working Bitmap in place. An indexed picture keeps its own
// palette. Raises when the new size has a 0 or negative side, leaving bitmap untouched.
void ResizeBitmap(Bitmap& bitmap, const ConversionSettings& settings);
// The new size ResizeBitmap would give a width x height picture (percent halves to even).
void ResizedSize(int width, int height, const ConversionSettings& settings, int64_t& newWidth, int64_t& newHeight);

ConvertResult BmpToBmp(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);

// The codec routes.
ConvertResult JpegToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult JpegToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult JpegToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult PngToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult PngToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult PngToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult GifToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult GifToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult GifToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult BmpToJpeg(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult BmpToPng(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
ConvertResult BmpToGif(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);

using RouteProc = ConvertResult (*)(const std::string& path, const ConversionSettings& settings, TWarnings& warnings);
// The route for a lower-cased extension and a TargetFormat; nullptr where the table has none.
RouteProc FindRoute(const std::string& lowerExtension, int32_t targetFormat);
// The extension of the file a route to targetFormat writes beside a source of another
// kind: ".jpg", ".png" or ".gif"; nullptr for KeepFormat and any other value.
const char* TargetExtension(int32_t targetFormat);
// Every file the route for path may write or rewrite: the source itself and, for a target
// of another kind, the file beside it. Empty when no route takes path.
std::vector<std::string> RouteOutputs(const std::string& path, int32_t targetFormat);

}  // namespace vorlix
