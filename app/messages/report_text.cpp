/*
 * Composes the report of a finished run and the one-line status of a single file, in Chinese or
 * English for the report and the status word. The report's layout is written once and takes its
 * words from a table per language, so both languages share the same order of parts. Paths and
 * reasons pass through EscapeForStatus before they are joined in.
 */
#include "app/messages/report_text.h"

#include "app/messages/text_escape.h"
#include "platform/paths.h"

namespace vorlix {

namespace {

// The report's words, in the order the report has them.
struct TReportWords {
    const char* time;
    const char* analysis;
    const char* toConvert;  // before the number of pictures to convert
    const char* converted;  // between it and the number converted
    const char* after;      // after the number converted
    const char* stopped;
    const char* failed;
    const char* animated;
    const char* skipped;
};

// The words are matched to the fields by position, and all are of one type, so two that are
// swapped still compile and show up under the wrong heading.
constexpr TReportWords kChinese = {"报告时间 :",           "【Vorlix分析】\r\n", "需要转换 ",
                                   "个图片,实际转换",      "个图片\r\n",         "【已停止】\r\n",
                                   "【未转换成功】：\r\n", "【gif动画】：\r\n",  "【跳过】：\r\n"};
constexpr TReportWords kEnglish = {
    "Report time: ", "[Vorlix analysis]\r\n", "Pictures to convert: ", ", converted: ", "\r\n",
    "[Stopped]\r\n", "[Not converted]:\r\n",  "[GIF animations]:\r\n", "[Skipped]:\r\n"};

}  // namespace

std::string ReportText(const TRunReport& report, Language language) {
    const TReportWords& w = language == Language::English ? kEnglish : kChinese;
    std::string text = w.time;
    text += report.DateTime;
    text += "\r\n\r\n";
    text += w.analysis;
    // With 5 pictures and 3 converted, the English words give "Pictures to convert: 5, converted:
    // 3" and a line end.
    text += w.toConvert;
    text += std::to_string(report.PictureCount);
    text += w.converted;
    text += std::to_string(report.Converted);
    text += w.after;
    if (report.Stopped) text += w.stopped;
    text += "\r\n";
    // A list without entries leaves out its heading too.
    if (!report.FailedList.empty()) {
        text += w.failed;
        for (const TFailedFile& f : report.FailedList) text.append(EscapeForStatus(f.Path)).append("\r\n");
    }
    if (!report.AnimatedList.empty()) {
        text += w.animated;
        for (const std::string& p : report.AnimatedList) text.append(EscapeForStatus(p)).append("\r\n");
    }
    if (!report.SkippedList.empty()) {
        text += w.skipped;
        for (const std::string& p : report.SkippedList) text.append(EscapeForStatus(p)).append("\r\n");
    }
    return text;
}

// Any result other than Failed and Skipped counts as converted, an animation's included.
const char* StatusWord(ConvertResult result, Language language) {
    if (language == Language::English)
        return result == ConvertResult::Failed ? "failed" : result == ConvertResult::Skipped ? "skipped" : "converted";
    return result == ConvertResult::Failed ? "失败" : result == ConvertResult::Skipped ? "跳过" : "成功";
}

std::string FileStatusText(const std::string& path, ConvertResult result, const std::string& reason) {
    std::string text = std::string(StatusWord(result)) + ":" + EscapeForStatus(FileNamePart(path));
    // A failed file's line ends here, and a reason passed with it is ignored; for other results it
    // follows in brackets.
    if (result == ConvertResult::Failed) return text;
    if (!reason.empty()) text += " (" + EscapeForStatus(reason) + ")";
    return text;
}

}  // namespace vorlix
