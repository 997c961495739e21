/*
 * Builds the text of a batch run's status and progress lines and prints them to one stream. The
 * text functions depend only on their arguments; StatusLines supplies them with the count, total
 * and start time it keeps. Begin has to come first, since it sets the total and the clock start
 * that later speeds are measured from, then FileDone once per finished file, then End.
 * progressShown_ links the printing steps: it records whether an unfinished progress line is on
 * the terminal.
 */
#include "app/cli/status_lines.h"

#include <cmath>
#include <ctime>

#include "app/messages/report_text.h"
#include "app/messages/text_escape.h"
#include "platform/strings.h"

namespace vorlix::cli {

std::string StatusLineText(int done, int total, const FileLine& file, Verbosity verbosity) {
    const char* colon = file.language == Language::English ? ": " : ":";
    std::string line = Format("[%d/%d] %s%s", done, total, StatusWord(file.result, file.language), colon) +
                       EscapeForStatus(file.shown);
    std::string extra;
    if (!file.reason.empty()) extra = EscapeForStatus(file.reason);
    if (verbosity == Verbosity::Verbose) {
        // With a reason, a time and a route the bracket reads "(reason; 12.3 ms, route)"; without
        // a reason it starts at the time.
        if (!extra.empty()) extra += "; ";
        extra += Format("%.1f ms", file.ms);
        if (!file.route.empty()) extra += ", " + file.route;
    }
    if (!extra.empty()) line += " (" + extra + ")";
    return line;
}

std::string ProgressText(int done, int total, double elapsedSeconds) {
    // Widened to 64 bits because done * 100 would overflow an int above 21474836 files. The
    // division truncates, so 3999 of 4000 shows 99%, and an empty run shows 100%.
    const int percent = total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : 100;
    std::string text = Format("[%d/%d] %d%%", done, total, percent);
    if (done > 0 && elapsedSeconds > 0) {
        const double rate = done / elapsedSeconds;
        text += Format(" %.1f files/s", rate);
        if (done < total) {
            // 30 of 120 files in 10 s is 3 files/s, so 90 / 3 gives "0:30 left"; 3725 s would read
            // "1:02:05 left".
            const long long left = std::llround((total - done) / rate);
            if (left >= 3600) text += Format(" %lld:%02lld:%02lld left", left / 3600, left / 60 % 60, left % 60);
            else text += Format(" %lld:%02lld left", left / 60, left % 60);
        }
    }
    return text;
}

std::string FinalProgressText(int done, int total, double elapsedSeconds, bool stopped) {
    const int percent = total > 0 ? static_cast<int>(int64_t{done} * 100 / total) : 100;
    std::string text = Format("[%d/%d] %d%%", done, total, percent);
    if (done > 0 && elapsedSeconds > 0) text += Format(" %.1f files/s", done / elapsedSeconds);
    if (stopped) text += ", stopped";
    return text;
}

double MonotonicSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

StatusLines::StatusLines(std::FILE* out, Verbosity verbosity, bool terminal, double (*now)())
    : out_(out), verbosity_(verbosity), terminal_(terminal), now_(now) {}

void StatusLines::Begin(int total) {
    total_ = total;
    done_ = 0;
    started_ = now_();
    if (terminal_ && verbosity_ != Verbosity::Quiet) DrawProgress(true);
}

void StatusLines::Line(const std::string& text) {
    // On a terminal the line goes over the progress line, which is drawn again below it.
    std::string s = terminal_ && progressShown_ ? "\r\033[K" + text + "\n" : text + "\n";
    // With this cleared, the DrawProgress that follows in FileDone passes its time check and
    // redraws at once.
    progressShown_ = false;
    std::fputs(s.c_str(), out_);
}

void StatusLines::DrawProgress(bool force) {
    const double t = now_();
    // A redraw ten times a second is enough to read and costs nothing on a fast run.
    if (!force && progressShown_ && t - drawn_ < 0.1) return;
    drawn_ = t;
    std::fputs(("\r\033[K" + ProgressText(done_, total_, t - started_)).c_str(), out_);
    // The progress line has no newline, so a buffered stream could hold it back without this
    // flush.
    std::fflush(out_);
    progressShown_ = true;
}

void StatusLines::FileDone(const FileLine& file) {
    // Counted even when quiet, and before printing, so the first file is numbered 1.
    ++done_;
    if (verbosity_ == Verbosity::Quiet) return;
    // A file converted with a note (a cut file, metadata dropped) is told as well: nothing
    // else would say it.
    const bool own =
        file.result == ConvertResult::Failed || file.result == ConvertResult::Skipped || !file.reason.empty();
    if (!terminal_ || own || verbosity_ == Verbosity::Verbose) Line(StatusLineText(done_, total_, file, verbosity_));
    // The last file forces a redraw, otherwise the time check could leave an older count standing.
    if (terminal_) DrawProgress(done_ == total_);
    else std::fflush(out_);
}

void StatusLines::End(bool stopped) {
    if (terminal_ && progressShown_) {
        // The last file drew the final line; a stopped run's line would still give a time left.
        if (done_ != total_)
            std::fputs(("\r\033[K" + FinalProgressText(done_, total_, now_() - started_, stopped)).c_str(), out_);
        std::fputs("\n", out_);
        progressShown_ = false;
    }
    std::fflush(out_);
}

}  // namespace vorlix::cli
