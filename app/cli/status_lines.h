#pragma once
// vorlix-cli's status lines on standard error: one line per file, or, on a terminal, one
// line that keeps being redrawn with the count, the percentage, the speed and the time
// left, with every file that failed or was skipped kept as a line of its own above it.
#include <cstdio>
#include <string>

namespace vorlix::cli {

enum class Verbosity { Quiet, Normal, Verbose };

// One finished file as its status line tells it.
struct FileLine {
    const char* word = "成功";  // 成功, 失败 or 跳过
    std::string shown;          // the path as given or gathered, not yet escaped
    std::string reason;         // why it failed or was skipped; "" otherwise
    double ms = 0;              // the time its conversion took
    std::string route;          // the route that took it ("" when none)
};

// "[12/345] 成功:name" and, as verbosity asks, the reason, the time and the route. Names
// and reasons are escaped so that the line stays one line.
std::string StatusLineText(int done, int total, const FileLine& file, Verbosity verbosity);
// "[120/4000] 3% 45.2 files/s 1:27 left" after elapsed seconds; the speed and the time
// left only once there is something to measure.
std::string ProgressText(int done, int total, double elapsedSeconds);

class StatusLines {
public:
    // now: seconds on a monotonic clock (tests pass their own).
    StatusLines(std::FILE* out, Verbosity verbosity, bool terminal, double (*now)());
    void Begin(int total);
    void FileDone(const FileLine& file);
    // Leaves the terminal's progress line as it last was and ends it.
    void End();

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
