/*
 * Turns a run's counts, times and errors into the Chinese texts the window shows. The progress and
 * summary texts build on two time formats: a clock of minutes and hours, and a duration that keeps
 * tenths below a minute. Nothing is kept between calls.
 */
#include "app/qt/run_texts.h"

#include <cmath>

#include "app/messages/failure_reasons.h"

namespace vorlix {
namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Whole seconds, with hours only once there is one: 87 gives "1:27", 3725 gives "1:02:05".
QString Clock(long long seconds) {
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString DurationText(double seconds) {
    // Written as a negation so that NaN, for which every comparison is false, becomes 0 along with
    // the negatives.
    if (!(seconds >= 0)) seconds = 0;
    // From 59.95 one decimal could round to "60.0 秒", so the clock takes over and gives "1:00".
    if (seconds < 59.95) return Text("%1 秒").arg(seconds, 0, 'f', 1);
    return Clock(std::llround(seconds));
}

QString RunProgressText(int done, int total, double elapsedSeconds) {
    QString text = QStringLiteral("%1/%2").arg(done).arg(total);
    // These conditions also keep both divisions from a zero divisor. With 10 of 40 done in 20
    // seconds the rate is 0.5, leaving 30 / 0.5 = 60 seconds, "1:00".
    if (done > 0 && done < total && elapsedSeconds > 0) {
        const double rate = done / elapsedSeconds;
        // Rounded up: what is left is never told as nothing.
        text += Text("，剩余 ") + Clock(static_cast<long long>(std::ceil((total - done) / rate)));
    }
    return text;
}

QString RunSummaryText(const TRunReport& report, double elapsedSeconds) {
    const int failed = static_cast<int>(report.FailedList.size());
    const int skipped = static_cast<int>(report.SkippedList.size());
    QString text = report.Stopped ? Text("已停止：") : QString();
    // Told by the words the entries' marks are told by, short enough for the panel.
    text += Text("成功 %1，失败 %2").arg(report.Converted).arg(failed);
    if (skipped > 0) text += Text("，跳过 %1").arg(skipped);
    // Whatever no other count covers: 20 pictures with 12 converted, 1 failed and 2 skipped leave
    // 5.
    const int unstarted = report.PictureCount - report.Converted - failed - skipped;
    if (report.Stopped && unstarted > 0) text += Text("，未开始 %1").arg(unstarted);
    return text + Text("，用时 ") + DurationText(elapsedSeconds);
}

QString ErrorBoxText(const std::string& message, const TErrorInfo& info) {
    // An emptied size edit, the one number text that typing digits still leaves.
    if (info.Kind == ErrorKind::NotANumber && !info.Args.empty() && info.Args[0].empty())
        return Text("没有填写数字：尺寸和比例要填一个整数。");
    const std::string worded = ReasonInWords(message, info);
    if (worded == message) return FromStd(message) + QLatin1Char('.');
    return FromStd(worded) + Text("。");
}

}  // namespace vorlix
