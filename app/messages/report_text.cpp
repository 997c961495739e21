#include "app/messages/report_text.h"

#include "app/messages/text_escape.h"
#include "platform/paths.h"

namespace vorlix {

std::string ReportText(const TRunReport& report) {
    std::string text = "报告时间 :";
    text += report.DateTime;
    text += "\r\n\r\n";
    text += "【Vorlix分析】\r\n需要转换 ";
    text += std::to_string(report.PictureCount);
    text += "个图片,实际转换";
    text += std::to_string(report.Converted);
    text += "个图片\r\n";
    if (report.Stopped) text += "【已停止】\r\n";
    text += "\r\n";
    if (!report.FailedList.empty()) {
        text += "【未转换成功】：\r\n";
        for (const TFailedFile& f : report.FailedList) text.append(EscapeForStatus(f.Path)).append("\r\n");
    }
    if (!report.AnimatedList.empty()) {
        text += "【gif动画】：\r\n";
        for (const std::string& p : report.AnimatedList) text.append(EscapeForStatus(p)).append("\r\n");
    }
    if (!report.SkippedList.empty()) {
        text += "【跳过】：\r\n";
        for (const std::string& p : report.SkippedList) text.append(EscapeForStatus(p)).append("\r\n");
    }
    return text;
}

const char* StatusWord(ConvertResult result) {
    return result == ConvertResult::Failed ? "失败" : result == ConvertResult::Skipped ? "跳过" : "成功";
}

std::string FileStatusText(const std::string& path, ConvertResult result, const std::string& reason) {
    std::string text = std::string(StatusWord(result)) + ":" + EscapeForStatus(FileNamePart(path));
    if (result == ConvertResult::Failed) return text;
    if (!reason.empty()) text += " (" + EscapeForStatus(reason) + ")";
    return text;
}

}  // namespace vorlix
