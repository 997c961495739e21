#pragma once
// The window's own words on a run: the count and the time left while it goes, the summary
// when it is over, and an error that left a handler.
#include <QString>
#include <string>

#include "convert/conversion_run.h"

namespace vorlix {

// "12/345，剩余 1:27" after elapsed seconds; the time left only once there is something to
// measure and something left.
QString RunProgressText(int done, int total, double elapsedSeconds);
// "成功 12，失败 1，用时 3.2 秒", with the skipped and the files a stop left unstarted when
// there are any, after "已停止：" for a stopped run.
QString RunSummaryText(const TRunReport& report, double elapsedSeconds);
// "3.2 秒" below a minute, "1:27" or "1:02:03" above.
QString DurationText(double seconds);
// What the error box says for an error: in Chinese, worded from what it says as values,
// with the full stop of its language; a message without a Chinese wording as it is.
QString ErrorBoxText(const std::string& message, const TErrorInfo& info);

}  // namespace vorlix
