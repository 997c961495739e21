#pragma once
// The vocabulary of a conversion: the settings a run reads, the choices they hold, and what
// became of one file. The window and vorlix-cli turn what their users pick into these.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "codecs/codec.h"
#include "pixels/resize.h"

namespace vorlix {

// The kind every file is written as: a picture kind, or KeepFormat for each file as the kind
// its name says.
inline constexpr PictureKind KeepFormat = PictureKind::None;

// What the PNG colour choice does to the picture: true colour, an octree palette of that
// many colours, or a gray ramp (Gray2 is black and white).
enum class TPngColors : uint8_t {
    TrueColor,
    Colors256,
    Colors128,
    Colors64,
    Colors32,
    Colors16,
    Colors8,
    Colors4,
    Colors2,
    Gray256,
    Gray4,
    Gray2,
};

// What the GIF colour choice reduces the picture to: an octree palette of that many colours
// (Colors256 with the system's colours among them), the web-safe or the system's 20-colour
// palette, or a gray ramp (Gray2 is black and white).
enum class TGifColors : uint8_t {
    Colors256,
    WebSafe216,
    Colors128,
    Colors64,
    Colors32,
    System20,
    Colors16,
    Colors8,
    Colors4,
    Colors2,
    Gray256,
    Gray4,
    Gray2,
};

// Percent and Fixed are the window's resizes. Fit: the largest size within TargetWidth x
// TargetHeight that keeps the proportions, never above the picture's own unless Enlarge.
// OneSide: TargetWidth, or TargetHeight where TargetWidth is 0, the other side from the
// proportions.
enum class TResizeMode : uint8_t { None, Percent, Fixed, Fit, OneSide };

// Where the outputs go and what becomes of a target that is already there. Without these
// options every output goes beside its source (over it for the source's own kind) and
// replaces whatever it finds.
enum class ExistingTarget { Overwrite, Skip, Fail };

struct OutputOptions {
    // When not empty (an absolute folder), every output goes below Dir, at the path that
    // Relative gives its source (its file name when Relative has none), and no source is
    // ever modified.
    std::string Dir;
    std::unordered_map<std::string, std::string> Relative;
    // A target that exists and is not the source itself.
    ExistingTarget Existing = ExistingTarget::Overwrite;
    // Every output gets its source's modification time.
    bool KeepDates = false;
};

struct ConversionSettings {
    int32_t JpegQuality = 70;
    // The quality was given rather than left at its default: a JPEG written as JPEG XL is
    // then coded anew from its pixels at that quality instead of recompressed without loss.
    bool QualityGiven = false;
    TPngColors PngColors = TPngColors::Colors256;
    TGifColors GifColors = TGifColors::Colors256;
    PictureKind TargetFormat = KeepFormat;
    TResizeMode ResizeMode = TResizeMode::None;
    int32_t TargetWidth = 100;
    int32_t TargetHeight = 100;
    int32_t ZoomPercent = 100;
    // Fit makes a picture smaller than its box as large as the box allows.
    bool Enlarge = false;
    // How the resize samples the picture; unset: by nearest pixel for Percent and Fixed, as
    // they always have, with Lanczos-3 for Fit and OneSide.
    std::optional<ResizeFilter> Filter;
    // A target that can be written either way (WebP, AVIF, JPEG XL) is written without loss.
    bool Lossless = false;
    // Where the outputs go; none: beside their sources, replacing what is there.
    std::shared_ptr<const OutputOptions> Outputs;
    // A photograph's EXIF Orientation turns its pixels upright before anything else.
    bool AutoOrient = true;
    // Writes no metadata and no colour profile (the pixels are turned into sRGB first).
    bool StripMetadata = false;
    // Pictures above this many pixels are refused before any pixel memory is made (0: the
    // process's limit, MaxPixels()).
    int64_t MaxPixels = 0;
    // How a JPEG written samples its colour; Default: as its JPEG source did, else 4:2:0.
    TChromaSampling JpegSampling = TChromaSampling::Default;
    // Decides every file's targets, collisions and skips, and writes nothing: a file that
    // would be converted ends Done with the files it would write as its note.
    bool DryRun = false;
};

// The filter a resize of these settings samples with.
inline ResizeFilter ResizeFilterOf(const ConversionSettings& settings) {
    if (settings.Filter) return *settings.Filter;
    const bool proportional = settings.ResizeMode == TResizeMode::Fit || settings.ResizeMode == TResizeMode::OneSide;
    return proportional ? ResizeFilter::Lanczos3 : ResizeFilter::Nearest;
}

// What became of one file, with the values the design gives them.
enum class ConvertResult : int8_t {
    Done = 0,      // converted
    Animated = 1,  // an animated GIF carried over
    Failed = -1,
    Skipped = 2,  // the target was there already and the settings say to leave it: nothing was written
};

}  // namespace vorlix
