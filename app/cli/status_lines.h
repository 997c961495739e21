#pragma once
// vorlix-cli's status lines on standard error: one line per file, or, on a terminal, one
// line that keeps being redrawn with the count, the percentage, the speed and the time
// left, with every file that failed or was skipped kept as a line of its own above it.
#include <cstdio>
#include <string>

#include "app/messages/language.h"
#include "convert/conversion_run.h"

namespace vorlix::cli {

enum class Verbosity { Quiet, Normal, Verbose };

// One finished file as its status line tells it.
struct FileLine {
    ConvertResult result = ConvertResult::Done;  // says the word: 成功, 失败 or 跳过
    Language language = Language::Chinese;
    std::string shown;          // the path as given or gathered, not yet escaped
    std::string reason;         // why it failed or was skipped; "" otherwise
    double ms = 0;              // the time its conversion took
    std::string route;          // the route that took it ("" when none)
};

// "[12/345] 成功:name" ("[12/345] converted: name") and, as verbosity asks, the reason, the time and the route. Names
// and reasons are escaped so that the line stays one line.
std::string StatusLineText(int done, int total, const FileLine& file, Verbosity verbosity);
// "[120/4000] 3% 45.2 files/s 1:27 left" after elapsed seconds; the speed and the time
// left only once there is something to measure.
std::string ProgressText(int done, int total, double elapsedSeconds);
// The progress line a run ends with: the count, the percentage and the speed, and ", stopped"
// when a stop ended it before its last file.
std::string FinalProgressText(int done, int total, double elapsedSeconds, bool stopped);

class StatusLines {
public:
    // now: seconds on a monotonic clock (tests pass their own).
    StatusLines(std::FILE* out, Verbosity verbosity, bool terminal, double (*now)());
    void Begin(int total);
    void FileDone(const FileLine& file);
    // Finishes the terminal's progress line with the final count (and that the run stopped)
    // and ends it, so that what follows starts on a line of its own.
    void End(bool stopped = false);

private:
    void Line(const std::string& text);
    void DrawProgress(bool force);

    std::FILE* out_;
    Verbosity verbosity_;
    bool terminal_;
    double (*now_)();
    int total_ = 0, done_ = 0;
    double started_ = 0, drawn_ = -1;
    bool progressShown_ = false;
};

// Seconds on the monotonic clock.
double MonotonicSeconds();

}  // namespace vorlix::cli
