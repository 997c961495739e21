/*
 * Pins down, as exact strings, the Chinese text shown for failures and warnings and the report
 * sections built from it. A failure travels as its original message plus a TErrorInfo of kind,
 * arguments and errno; a warning carries its own kind, text and arguments. The wording is picked
 * by kind and filled from the arguments, and the original text comes back unchanged when there is
 * no kind or an argument is lacking. Table tests cover that step first, one of them with
 * exceptions really thrown, and later tests check how paths and wordings are laid out and escaped
 * in the reports.
 */
#include "app/messages/failure_reasons.h"
#include "app/messages/report_text.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

#include "fixtures/app_fixture.h"
#include "platform/atomic_file.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "platform/strings.h"

namespace vorlix {
namespace {

using testing::TempFolder;
using K = ErrorKind;

// Kind, arguments and errno together decide the wording. CannotWrite with a path and ENOSPC names
// the file and the full disk, while CannotWrite with no path and EIO gives the general write
// error, and CannotCreate without an errno ends after the path.
TEST(FailureReasons, OwnMessagesInChineseCodecMessagesAsTheyAre) {
    const struct {
        // The original message, which is also the expected result in the rows whose info is empty
        // or lacks an argument.
        const char* reason;
        // Kind, then arguments in the order the wording uses them, then errno. Order matters:
        // AlreadyWritten takes the written file first and the file it was written for second.
        TErrorInfo info;
        const char* shown;
    } cases[] = {
        {"Out of memory", {K::OutOfMemory}, "内存不足"},
        {"Stream read error", {K::CutFile}, "读取出错：文件不完整或已损坏"},
        {"Cannot open file \"/p/a.png\". Not a regular file",
         {K::NotRegularFile, {"/p/a.png"}},
         "无法打开文件 \"/p/a.png\"：不是普通文件"},
        {"Cannot open file \"/p/a.png\". No such file or directory",
         {K::CannotOpen, {"/p/a.png"}, ENOENT},
         "无法打开文件 \"/p/a.png\"：文件或文件夹不存在"},
        {"Cannot create file \"/p/x.gif\". File name too long",
         {K::CannotCreate, {"/p/x.gif"}, ENAMETOOLONG},
         "无法创建文件 \"/p/x.gif\"：文件名太长"},
        {"Cannot create file \"/p/x.gif\"", {K::CannotCreate, {"/p/x.gif"}}, "无法创建文件 \"/p/x.gif\""},
        {"Cannot write file \"/p/x.gif\". No space left on device",
         {K::CannotWrite, {"/p/x.gif"}, ENOSPC},
         "无法写入文件 \"/p/x.gif\"：磁盘空间不足"},
        // System words we have no wording for stay as the system gives them.
        {"Cannot open file \"/p/a.png\". Stale file handle",
         {K::CannotOpen, {"/p/a.png"}, ESTALE},
         "无法打开文件 \"/p/a.png\"：Stale file handle"},
        // A path that holds the message's own words is still the whole path.
        {"Cannot open file \"/p/b\". x\". Permission denied",
         {K::CannotOpen, {"/p/b\". x"}, EACCES},
         "无法打开文件 \"/p/b\". x\"：没有权限"},
        {"Not converted: it would overwrite \"/p/a.jpg\", which is also in the list",
         {K::WouldOverwriteListed, {"/p/a.jpg"}},
         "未转换：会覆盖同在列表中的 \"/p/a.jpg\""},
        {"Not converted: \"/p/a.png\" is already written for \"/p/a.gif\"",
         {K::AlreadyWritten, {"/p/a.png", "/p/a.gif"}},
         "未转换：\"/p/a.png\" 已由 \"/p/a.gif\" 转换写出"},
        {"Not converted: it is the same file as \"/p/l.jpg\", which is also in the list and converted once, under "
         "that name",
         {K::SameFileListed, {"/p/l.jpg"}},
         "未转换：它与同在列表中的 \"/p/l.jpg\" 是同一个文件，只转换一次"},
        {"No conversion for \"/p/a.tif\" to this format",
         {K::NoRoute, {"/p/a.tif"}},
         "无法把 \"/p/a.tif\" 转换成所选格式"},
        {"Picture too large: 70000 x 70000 pixels exceeds the limit of 256000000 pixels",
         {K::TooManyPixels, {"70000 x 70000", "256000000"}},
         "图片太大：70000 x 70000 像素，超过上限 256000000 像素"},
        {"Picture too large: 70000 x 70000 pixels",
         {K::TooManyPixels, {"70000 x 70000"}},
         "图片太大：70000 x 70000 像素"},
        {"Cannot resize to 0 x 5 pixels", {K::BadResize, {"0 x 5"}}, "无法缩放到 0 x 5 像素"},
        {"Stream write error: Input/output error", {K::CannotWrite, {}, EIO}, "写入出错：输入/输出错误"},
        {"Unknown error", {K::Unknown}, "未知错误"},
        // The system's words alone, as gathering gives them for what it could not read.
        {"Permission denied", {K::CannotReadFolder, {"/p"}, EACCES}, "没有权限"},
        // The codecs' failures, by what they mean, whatever their own words.
        {"JPEG error #53", {K::BadSignature}, "不是有效的图片：文件的开头不符合它的图片格式"},
        {"The file being readed is not a valid GIF", {K::BadSignature}, "不是有效的图片：文件的开头不符合它的图片格式"},
        {"Bitmap image is not valid", {K::InvalidData}, "图片数据有误或已损坏，无法读取"},
        {"Unsupported GIF version", {K::Unsupported}, "文件用到了不支持的图片格式功能"},
        {"Image too large", {K::TooLarge}, "图片太大，超出格式或内存所能容纳的范围"},
        {"EXIF block dropped: bad IFD", {K::BadMetadata}, "元数据（EXIF、色彩配置文件或 XMP）无法使用"},
        // A library's own error, of no kind, as it words it.
        {"lcms: something odd", {}, "lcms: something odd"},
        {"", {}, ""},
        {"Out of memory now", {}, "Out of memory now"},
        // A kind whose wording needs an argument the failure lacks keeps its text.
        {"Cannot open it", {K::CannotOpen, {}, ENOENT}, "Cannot open it"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the original
    // message printed with it tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(ReasonInWords(c.reason, c.info), c.shown) << c.reason;
}

// The kinds as the platform raises them, and the words the window then shows.
TEST(FailureReasons, KindsAsTheyAreRaised) {
    // The folder exists and starts without the names used below, so opening missing.png gives
    // ENOENT, creating no/x.gif fails for want of its parent folder, and the folder's own path
    // serves as something that is not a regular file.
    TempFolder dir;
    const std::string missing = dir / "missing.png";
    const struct {
        // Must throw when called. The lambdas hold dir and missing by reference, so both have to
        // be declared before the table and outlive it.
        std::function<void()> raise;
        TErrorInfo info;
        // Only a part of the wording, because the full text may hold the temporary folder's path.
        const char* shown;
    } cases[] = {
        {[&] { TFileStream s(missing, FileMode::Read); }, {K::CannotOpen, {missing}, ENOENT}, "文件或文件夹不存在"},
        {[&] { TFileStream s(dir.Path(), FileMode::Read); }, {K::NotRegularFile, {dir.Path()}}, "不是普通文件"},
        {[&] { TFileStream s(dir / "no/x.gif", FileMode::Create); },
         {K::CannotCreate, {dir / "no/x.gif"}, ENOENT},
         "无法创建文件"},
        {[&] { TAtomicFileWriter w(dir.Path() + "/"); }, {K::CannotCreate, {dir.Path() + "/"}, EISDIR}, "是一个文件夹"},
        {[&] { TAtomicFileWriter w(dir / "."); }, {K::NotReplaced, {dir / ".", "a folder"}}, "它不是普通文件"},
        {[] {
             TMemoryStream s;
             // Nothing was written to the stream, so the very first read is already past its end
             // and counts as a cut file.
             s.ReadByte();
         },
         {K::CutFile},
         "读取出错"},
        {[] { CheckPixelLimit(-1, 5); }, {K::BadSize, {"-1 x 5"}}, "图片尺寸无效：-1 x 5"},
        {[] { StrToInt("abc"); }, {K::NotANumber, {"abc"}}, "'abc' 不是有效的整数"},
    };
    for (const auto& c : cases) {
        // Only Exception is caught; anything else thrown leaves the loop and the rows after it are
        // not run.
        try {
            c.raise();
            // Reached only when the call returns normally. Without it, a row that raises nothing
            // would pass unnoticed.
            ADD_FAILURE() << c.shown << ": nothing raised";
        } catch (const Exception& e) {
            // Compares the whole info, so a right kind with a wrong path or errno still fails.
            EXPECT_EQ(e.Info(), c.info) << e.what();
            // Uses the thrown text and info, not the table's, so that what is raised and how it is
            // worded are tested as a pair.
            const std::string shown = ReasonInWords(e.what(), e.Info());
            EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
            // Whatever the message names is there in it, word for word.
            for (const std::string& arg : e.Args()) EXPECT_NE(std::string(e.what()).find(arg), std::string::npos);
        }
    }
}

// As with failures, the kind picks the wording, and the text is needed only as a fallback:
// FirstFrameOnly has an empty text and still gets its sentence. Not every argument is shown.
// ChunkDropped puts its first, iTXt, into the sentence and leaves out the second, the English
// cause.
TEST(FailureReasons, WarningsInChinese) {
    using W = WarningKind;
    const struct {
        // Here the text stands between kind and arguments, unlike in the failure table, where it
        // is a field of its own.
        TWarning warning;
        const char* shown;
    } cases[] = {
        {{W::NamedForAnotherKind, "a PNG picture named .jpg", {"PNG", ".jpg"}}, "这是一张 PNG 图片，文件名却是 .jpg"},
        {{W::EndedEarly, "the file ends before its picture does"},
         "文件不完整，数据在图片结束之前就已结束，缺少的部分已补齐"},
        {{W::EndedEarlyLeftAsItIs, "the file ends before its picture does; it was left as it is"},
         "文件不完整，数据在图片结束之前就已结束；原文件保持不变"},
        {{W::ExifDropped, "EXIF block dropped: EXIF block too short", {"EXIF block too short"}},
         "EXIF 信息无法保留，已舍弃"},
        {{W::XmpDropped, "XMP packet dropped: x", {"x"}}, "XMP 信息无法保留，已舍弃"},
        {{W::ProfileDropped, "Colour profile dropped: x", {"x"}}, "颜色配置文件无法使用，已舍弃"},
        {{W::ChunkDropped, "iTXt chunk dropped: iTXt chunk too short", {"iTXt", "iTXt chunk too short"}},
         "PNG 的 iTXt 块无法读取，已舍弃"},
        {{W::FirstFrameOnly, ""}, "只转换了动画的第一帧"},
        {{W::NotResized, "an animation, carried over as it is: not resized"}, "动画原样保留，未调整尺寸"},
        // Without the arguments its wording names, a warning keeps its text.
        {{W::ChunkDropped, "a chunk dropped"}, "a chunk dropped"},
    };
    for (const auto& c : cases) EXPECT_EQ(WarningInWords(c.warning), c.shown) << c.warning.Text;
}

TEST(FailureReasons, SectionListsEachFailedPathWithItsReason) {
    // An empty list gives no heading either, so a report without failures has no empty section.
    EXPECT_EQ(FailureReasonsText({}), "");
    // Each path has its own line, with the reason below it indented by four spaces, and every line
    // ends in CRLF, the last included.
    EXPECT_EQ(FailureReasonsText({{"/p/a.png", "Out of memory", ErrorKind::OutOfMemory},
                                  {"/p/b.gif", "Unsupported GIF version", ErrorKind::Unsupported}}),
              "【失败原因】：\r\n/p/a.png\r\n    内存不足\r\n/p/b.gif\r\n    文件用到了不支持的图片格式功能\r\n");
}

TEST(FailureReasons, NoticesListEachWarnedFileWithItsWarningsInChinese) {
    EXPECT_EQ(WarningsSectionText({}), "");
    // A file listed without warnings counts as nothing to say, so even the heading stays away.
    EXPECT_EQ(WarningsSectionText({{"/p/a.jpg", {}}}), "");
    // Two warnings share one path line, in the order given, and b.png between the other two leaves
    // no trace because its list is empty.
    EXPECT_EQ(WarningsSectionText({{"/p/a.jpg",
                                    {{WarningKind::NamedForAnotherKind, "a PNG picture named .jpg", {"PNG", ".jpg"}},
                                     {WarningKind::ExifDropped, "", {"bad IFD"}}}},
                                   {"/p/b.png", {}},
                                   {"/p/c.gif", {{WarningKind::FirstFrameOnly, "first of 3 frames"}}}}),
              "【提示】：\r\n/p/a.jpg\r\n    这是一张 PNG 图片，文件名却是 .jpg\r\n    EXIF 信息无法保留，已舍弃\r\n"
              "/p/c.gif\r\n    只转换了动画的第一帧\r\n");
}

// A name may hold any byte: in every list of the reports it is written as the status lines
// write it, so that it is one line and reaches no terminal as a control sequence.
TEST(FailureReasons, NamesAreEscapedInEveryListOfTheReports) {
    // Holds a line feed, an escape character and the three UTF-8 bytes of U+2028, a line separator
    // outside ASCII.
    const std::string odd = "/p/a\nb\x1b[2J\xE2\x80\xA8.png";
    const std::string shown = "/p/a\\nb\\x1b[2J\\u2028.png";
    // The raw name goes in as path, inside the message and as argument, so the expected text shows
    // escaping both on the path line and within the reason.
    const TFailedFile failed{
        odd, "Cannot open file \"" + odd + "\". Permission denied", ErrorKind::CannotOpen, {odd}, EACCES};
    EXPECT_EQ(FailureReasonsText({failed}),
              "【失败原因】：\r\n" + shown + "\r\n    无法打开文件 \"" + shown + "\"：没有权限\r\n");
    // PictureCount is set by hand, while the three results come in through Add. The expected
    // summary counts one picture of the three as converted.
    TRunReport report;
    report.DateTime = "2026-01-02 03:04:05";
    report.PictureCount = 3;
    // The reason x does not appear in the expected text, as this report lists names only. The
    // endings added to the next two names tell the three lists apart.
    report.Add(odd, ConvertResult::Failed, {"x"});
    report.Add(odd + ".gif", ConvertResult::Animated, {});
    report.Add(odd + ".bmp", ConvertResult::Skipped, {});
    EXPECT_EQ(ReportText(report),
              "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 3个图片,实际转换1个图片\r\n\r\n"
              "【未转换成功】：\r\n" +
                  shown + "\r\n【gif动画】：\r\n" + shown + ".gif\r\n【跳过】：\r\n" + shown + ".bmp\r\n");
}

}  // namespace
}  // namespace vorlix
