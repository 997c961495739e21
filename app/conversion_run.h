#pragma once
// The conversion run, free of any window toolkit: the window (or vorlix-cli) provides
// the controls' values and shows the status texts and the report through TRunHost.
#include <cstdint>
#include <string>
#include <vector>

#include "app/picture_list.h"
#include "platform/clock.h"

namespace vorlix {

enum TargetFormatValue : int32_t { KeepFormat = 0, ToJpeg = 1, ToPng = 2, ToGif = 3 };
enum ResizeModeValue : int32_t { ResizeNone = 0, ResizePercent = 1, ResizeFixed = 2 };

struct ConversionSettings {
    int32_t JpegQuality = 70;
    int32_t PngDepthIndex = 1;
    int32_t GifColorIndex = 0;
    int32_t TargetFormat = KeepFormat;
    int32_t ResizeMode = ResizeNone;
    int32_t TargetWidth = 100;
    int32_t TargetHeight = 100;
    int32_t ZoomPercent = 100;
    // A photograph's EXIF Orientation turns its pixels upright before anything else.
    bool AutoOrient = true;
    // Writes no metadata and no colour profile (the pixels are turned into sRGB first).
    bool StripMetadata = false;
};

using ConvertResult = int32_t;
constexpr ConvertResult ConvertDone = 0;
constexpr ConvertResult ConvertAnimated = 1;
constexpr ConvertResult ConvertFailed = -1;

// The window's controls that a run reads.
enum class RunEdit { EditJPG, EditPicWidth, EditPicHeight, EditPicZoomPercent };
enum class RunCombo { ComboBoxPng, ComboBoxGIFColorIndex, ComboBoxPictype };

// What the window gives a run.
class TRunHost {
public:
    virtual ~TRunHost() = default;
    virtual std::string EditText(RunEdit edit) = 0;
    virtual int32_t ComboIndex(RunCombo combo) = 0;
    virtual std::vector<std::string> ListEntries() = 0;
    virtual void SetListEntries(const std::vector<std::string>& entries) = 0;
    virtual void SetStatusText(int panel, const std::string& text) = 0;
    // Serve pending work (the window's events, the thread's work queue).
    virtual void ProcessPendingMessages() = 0;
    virtual void ShowReport(const std::string& text) = 0;
    // done of total files finished (for a progress bar); optional.
    virtual void Progress(int done, int total) {}
    // Why a file failed, just before its "失败:" status text; optional.
    virtual void FileFailed(const std::string& path, const std::string& message) {}
};

}  // namespace vorlix

namespace vorlix {

// The state a window owns for its runs: the settings, the three lists, and the run.
class TConversionRun {
public:
    ConversionSettings Settings;
    TPictureList PictureList;
    std::vector<std::string> FailedList;
    std::vector<std::string> AnimatedList;
    // Files converted at once (1: one after the other on the calling thread). With more,
    // files convert on worker threads while this thread reports them in list order; files
    // that share a source or a target stay in one worker, in list order, so every file
    // written, every list and the report are those of a sequential run.
    int Jobs = 1;
    // Files converted (results 0 and 1) by the last run.
    int Converted = 0;
    // The report's clock, "yyyy-mm-dd hh:nn:ss" (tests fix it).
    std::string (*DateTimeText)() = LocalDateTimeText;

    // The whole run of the convert button. An edit that is not an integer raises
    // EConvertError "'%s' is not a valid integer value" before anything else changes.
    void Run(TRunHost& host);
    // Converts one file with Settings; never raises.
    ConvertResult ConvertFile(const std::string& path);
    // The report text of the run that just ended ("\r\n" line ends).
    std::string ReportText(int converted) const;
};

}  // namespace vorlix
