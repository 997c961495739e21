#include "app/messages/failure_reasons.h"
#include "app/messages/report_text.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(FailureReasons, OwnMessagesInChineseCodecMessagesAsTheyAre) {
    const struct {
        const char* reason;
        const char* shown;
    } cases[] = {
        {"Out of memory", "内存不足"},
        {"Stream read error", "读取出错：文件不完整或已损坏"},
        {"Cannot open file \"/p/a.png\". Not a regular file", "无法打开文件 \"/p/a.png\"：不是普通文件"},
        {"Cannot open file \"/p/a.png\". No such file or directory", "无法打开文件 \"/p/a.png\"：文件或文件夹不存在"},
        {"Cannot create file \"/p/x.gif\". File name too long", "无法创建文件 \"/p/x.gif\"：文件名太长"},
        {"Cannot create file \"/p/x.gif\"", "无法创建文件 \"/p/x.gif\""},
        {"Cannot write file \"/p/x.gif\". No space left on device", "无法写入文件 \"/p/x.gif\"：磁盘空间不足"},
        // System words we have no wording for stay as the system gave them.
        {"Cannot open file \"/p/a.png\". Stale file handle", "无法打开文件 \"/p/a.png\"：Stale file handle"},
        // A path that holds the message's own words still ends at its closing quote.
        {"Cannot open file \"/p/b\". x\". Permission denied", "无法打开文件 \"/p/b\". x\"：没有权限"},
        {"Not converted: it would overwrite \"/p/a.jpg\", which is also in the list",
         "未转换：会覆盖同在列表中的 \"/p/a.jpg\""},
        {"Not converted: \"/p/a.png\" is already written for \"/p/a.gif\"",
         "未转换：\"/p/a.png\" 已由 \"/p/a.gif\" 转换写出"},
        {"No conversion for \"/p/a.tif\" to this format", "无法把 \"/p/a.tif\" 转换成所选格式"},
        {"Picture too large: 70000 x 70000 pixels exceeds the limit of 256000000 pixels",
         "图片太大：70000 x 70000 像素，超过上限 256000000 像素"},
        {"Cannot resize to 0 x 5 pixels", "无法缩放到 0 x 5 像素"},
        {"Stream write error: Input/output error", "写入出错：输入/输出错误"},
        // The system's words alone, as gathering gives them for what it could not read.
        {"Permission denied", "没有权限"},
        // The codecs' own messages.
        {"JPEG error #53", "JPEG error #53"},
        {"Bitmap image is not valid", "Bitmap image is not valid"},
        {"", ""},
        {"Out of memory now", "Out of memory now"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReasonInWords(c.reason), c.shown) << c.reason;
}

TEST(FailureReasons, SectionListsEachFailedPathWithItsReason) {
    EXPECT_EQ(FailureReasonsText({}), "");
    EXPECT_EQ(FailureReasonsText({{"/p/a.png", "Out of memory"}, {"/p/b.gif", "Unsupported GIF version"}}),
              "【失败原因】：\r\n/p/a.png\r\n    内存不足\r\n/p/b.gif\r\n    Unsupported GIF version\r\n");
}

// A name may hold any byte: in every list of the reports it is written as the status lines
// write it, so that it is one line and reaches no terminal as a control sequence.
TEST(FailureReasons, NamesAreEscapedInEveryListOfTheReports) {
    const std::string odd = "/p/a\nb\x1b[2J\xE2\x80\xA8.png";
    const std::string shown = "/p/a\\nb\\x1b[2J\\u2028.png";
    EXPECT_EQ(FailureReasonsText({{odd, "Cannot open file \"" + odd + "\". Permission denied"}}),
              "【失败原因】：\r\n" + shown + "\r\n    无法打开文件 \"" + shown + "\"：没有权限\r\n");
    TRunReport report;
    report.DateTime = "2026-01-02 03:04:05";
    report.PictureCount = 3;
    report.Add(odd, ConvertResult::Failed, "x");
    report.Add(odd + ".gif", ConvertResult::Animated, "");
    report.Add(odd + ".bmp", ConvertResult::Skipped, "");
    EXPECT_EQ(ReportText(report),
              "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 3个图片,实际转换1个图片\r\n\r\n"
              "【未转换成功】：\r\n" +
                  shown + "\r\n【gif动画】：\r\n" + shown + ".gif\r\n【跳过】：\r\n" + shown + ".bmp\r\n");
}

}  // namespace
}  // namespace vorlix
