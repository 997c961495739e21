// vorlix-cli's text report: the designed pieces, then why each file failed; in English
// under an English locale; told again from a JSON report.
#include <gtest/gtest.h>

#include <map>

#include "app/cli/json_report.h"
#include "app/messages/failure_reasons.h"
#include "app/messages/language.h"
#include "app/messages/report_text.h"
#include "fixtures/cli_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// The environment seen by FakeEnv. It has to be a global because the code under test takes a plain
// function pointer, which can carry no state of its own. The values point at string literals, so
// they outlive every case.
std::map<std::string, const char*> g_env;
// Answers as getenv does: null for a name that is not set, and an empty string for one set to
// nothing. The cases need that difference, as with LC_ALL="" beside LC_MESSAGES=en_GB.
const char* FakeEnv(const char* name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second;
}

// The report without its time stamp line.
std::string Body(const std::string& report) { return report.substr(report.find('\n') + 1); }

}  // namespace

// The cases fix the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. An empty value, or a LANGUAGE
// holding just ":", is passed over, so LC_ALL="" leaves the choice to LC_MESSAGES. Of a LANGUAGE
// list the first entry counts: en:zh_CN is English even with LC_ALL=zh_CN.UTF-8. English needs the
// language en, with or without a country, charset or modifier; the other values here give Chinese.
TEST(CliLanguage, TheFirstVariableSetDecides) {
    const struct {
        std::map<std::string, const char*> env;
        Language language;
    } cases[] = {
        {{}, Language::Chinese},
        {{{"LANG", "en_US.UTF-8"}}, Language::English},
        {{{"LANG", "C"}}, Language::Chinese},
        {{{"LANG", "POSIX"}}, Language::Chinese},
        {{{"LANG", "C.UTF-8"}}, Language::Chinese},
        {{{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        {{{"LANG", "de_DE.UTF-8"}}, Language::Chinese},
        {{{"LANG", "eo"}}, Language::Chinese},
        {{{"LANG", "en"}}, Language::English},
        {{{"LC_MESSAGES", "en_GB"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {{{"LC_ALL", "C"}, {"LC_MESSAGES", "en_GB"}}, Language::Chinese},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "en_GB"}}, Language::English},
        {{{"LANGUAGE", "en:zh_CN"}, {"LC_ALL", "zh_CN.UTF-8"}}, Language::English},
        {{{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, Language::Chinese},
        {{{"LANGUAGE", ":"}, {"LANG", "en_US.UTF-8"}}, Language::English},
        {{{"LANG", "en@quot"}}, Language::English},
    };
    for (const auto& c : cases) {
        // Cleared first, or a variable of the case before would still outrank the ones set here.
        g_env.clear();
        std::string what;
        for (const auto& [k, v] : c.env) {
            g_env[k] = v;
            what += k + "=" + v + " ";
        }
        EXPECT_EQ(LanguageOfEnvironment(FakeEnv), c.language) << what;
    }
}

TEST(CliReportText, EveryPieceInBothLanguages) {
    TRunReport r;
    r.DateTime = "2026-01-02 03:04:05";
    // Set apart from the results: four are added below, and the report still says 5, as for a run
    // stopped before its last picture.
    r.PictureCount = 5;
    r.Stopped = true;
    r.Add("/p/a.jpg", ConvertResult::Done, {});
    // A failure carries its English message and an ErrorKind. The Chinese section tells it as
    // 内存不足, the English one in the message's words.
    r.Add("/p/b.png", ConvertResult::Failed, {"Out of memory", {ErrorKind::OutOfMemory}});
    r.Add("/p/c.gif", ConvertResult::Animated, {});
    r.Add("/p/d.bmp", ConvertResult::Skipped, {});
    // The reasons are a text of their own, appended after the report. Both end their lines with CR
    // LF here, while the program's standard output has bare line feeds.
    EXPECT_EQ(
        ReportText(r) + FailureReasonsText(r.FailedList),
        "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 5个图片,实际转换2个图片\r\n【已停止】\r\n\r\n"
        "【未转换成功】：\r\n/p/b.png\r\n【gif动画】：\r\n/p/c.gif\r\n【跳过】：\r\n/p/d.bmp\r\n"
        "【失败原因】：\r\n/p/b.png\r\n    内存不足\r\n");
    EXPECT_EQ(ReportText(r, Language::English) + FailureReasonsText(r.FailedList, Language::English),
              "Report time: 2026-01-02 03:04:05\r\n\r\n[Vorlix analysis]\r\nPictures to convert: 5, converted: 2\r\n"
              "[Stopped]\r\n\r\n[Not converted]:\r\n/p/b.png\r\n[GIF animations]:\r\n/p/c.gif\r\n[Skipped]:\r\n"
              "/p/d.bmp\r\n[Failure reasons]:\r\n/p/b.png\r\n    Out of memory\r\n");
}

// End to end: the reasons after the designed pieces (also with -q), the English words and
// report under an English locale, and JSON that is the same in both.
TEST(CliReportText, ReasonsSectionAndEnglishLocale) {
    TempFolder dir;
    Pattern(6, 4, PixelLayout::Bgr24).SaveToPath(dir / "a.bmp");
    // The BM at the start makes it look like a BMP, so the failure comes from reading its
    // contents. none.bmp is never created, yet it counts among the three pictures.
    WriteFile(dir / "b.bmp", "BMnot really");
    CliRun zh = RunCliArgs({"-q", "a.bmp", "b.bmp", "none.bmp"}, dir.Path());
    EXPECT_EQ(zh.status, 1);
    EXPECT_EQ(zh.err, "");
    // Body cuts after the first line feed, so what is left starts with the blank line under the
    // time stamp. The / binds tighter than +, so each path is joined to its folder before the
    // texts are added together.
    EXPECT_EQ(Body(zh.out), "\n【Vorlix分析】\n需要转换 3个图片,实际转换1个图片\n\n【未转换成功】：\n" +
                                dir / "b.bmp\n" + dir / "none.bmp\n【失败原因】：\n" +
                                dir / "b.bmp\n    读取出错：文件不完整或已损坏\n" +
                                dir / "none.bmp\n    文件或文件夹不存在\n");
    // The empty string is the standard input; the list after it sets the environment.
    CliRun en = RunCliArgs({"a.bmp", "b.bmp", "none.bmp"}, dir.Path(), "", {"LANG=en_US.UTF-8"});
    EXPECT_EQ(en.status, 1);
    EXPECT_EQ(en.out.rfind("Report time: ", 0), 0u) << en.out;
    EXPECT_NE(en.out.find("Pictures to convert: 3, converted: 1\n"), std::string::npos) << en.out;
    // Checks that an indented reason follows the path, without pinning its words.
    EXPECT_NE(en.out.find("[Failure reasons]:\n" + dir / "b.bmp\n    "), std::string::npos) << en.out;
    EXPECT_NE(en.out.find(dir / "none.bmp\n    No such file or directory\n"), std::string::npos) << en.out;
    EXPECT_NE(en.err.find("[1/3] converted: a.bmp\n"), std::string::npos) << en.err;
    EXPECT_NE(en.err.find("[3/3] failed: none.bmp (No such file or directory)\n"), std::string::npos) << en.err;
    EXPECT_EQ(en.err.find("成功"), std::string::npos) << en.err;
    // The lines without the times they took and the summary's time stamp.
    const auto json = [&](const std::vector<std::string>& env) {
        // Both files fail, so one call leaves nothing behind that could change the next one's
        // output.
        std::string out = RunCliArgs({"--report", "json", "b.bmp", "none.bmp"}, dir.Path(), "", env).out;
        for (const char* key : {",\"ms\":", ",\"time\":"})
            for (size_t at; (at = out.find(key)) != std::string::npos;) {
                // Each field is cut from its leading comma to the end of its value, so the rest of
                // the line stays well formed. For ,"ms":0.5 the key takes 6 characters and the
                // number 3, so 9 are erased; a quoted time is cut past its closing quote.
                size_t end = at + std::string(key).size();
                if (out[end] == '"') end = out.find('"', end + 1) + 1;
                else end = out.find_first_not_of("0123456789.", end);
                out.erase(at, end - at);
            }
        return out;
    };
    EXPECT_EQ(json({"LC_ALL=en_US.UTF-8"}), json({}));
}

// The text report told again from the JSON report is the text report of the run itself.
TEST(CliPrintReport, TellsTheTextReportOfAJsonReport) {
    TempFolder dir;
    WriteFile(dir / "p/c.bmp", "BM");
    // A line feed in this name and a byte that is not UTF-8 in the next must both survive the way
    // into JSON and back.
    Pattern(6, 4, PixelLayout::Bgr24).SaveToPath(dir / "p/a\nb.bmp");
    WriteFile(dir / "p/caf\xE9.bmp", "BM");
    CliRun text = RunCliArgs({"--to", "png", "--output-dir", "o1", "p"}, dir.Path());
    // A second output folder, so that the files written by the first run cannot change this one's
    // results.
    CliRun json = RunCliArgs({"--to", "png", "--output-dir", "o2", "--report", "json", "p"}, dir.Path());
    ASSERT_EQ(text.status, 1);
    WriteFile(dir / "r.json", json.out);
    CliRun told = RunCliArgs({"--print-report", "r.json"}, dir.Path());
    // Retelling a report exits with the status of the run it tells of, here 1 for the two broken
    // files.
    EXPECT_EQ(told.status, 1);
    EXPECT_EQ(Body(told.out), Body(text.out));
    EXPECT_EQ(Body(RunCliArgs({"--print-report", "-"}, dir.Path(), json.out).out), Body(text.out));
}

TEST(CliPrintReport, RefusesWhatIsNoReport) {
    const std::string file = R"({"index":0,"path":"/p/a.bmp","target":"","result":"failed","reason":"x","ms":0.0})";
    const std::string summary = R"({"summary":true,"files":1,"stopped":false,"time":"t"})";
    const struct {
        std::string text;
        // Otherwise the start of the expected error; details may follow it.
        const char* message;  // "": a report
    } cases[] = {
        {file + "\n" + summary + "\n", ""},
        {"\n" + file + "\r\n\n" + summary, ""},
        {file + "\n", "no summary"},
        {summary + "\n" + file + "\n", "line 2: a line after the summary"},
        {"[1]\n" + summary, "line 1: not a report line ('{' expected at byte 1)"},
        {R"({"path":"/p","result":"lost"})"
         "\n" +
             summary,
         "line 1: not a file's line"},
        {R"({"path":"/p\ud800","result":"failed"})"
         "\n" +
             summary,
         "line 1: not a report line (a lone high surrogate"},
        {R"({"path":"/p\udc41","result":"failed"})"
         "\n" +
             summary,
         "line 1: not a report line (a lone low surrogate"},
        {R"({"path":"/p\u00","result":"failed"})"
         "\n" +
             summary,
         "line 1: not a report line (a bad \\u escape"},
        {R"({"path":"/p)", "line 1: not a report line (a string without its end"},
        {R"({"path":"/p","result":"failed"} x)", "line 1: not a report line (text after the object"},
        {R"({"summary":true,"files":-1})", "line 1: a summary without its count of files"},
        {R"({"summary":true})", "line 1: a summary without its count of files"},
    };
    for (const auto& c : cases) {
        try {
            const TRunReport r = cli::ReadJsonReport(c.text);
            // Reached when nothing was thrown, so a bad text that was accepted fails here.
            EXPECT_STREQ(c.message, "") << c.text;
            EXPECT_EQ(r.FailedList, (std::vector<TFailedFile>{{"/p/a.bmp", "x"}}));
            EXPECT_EQ(r.PictureCount, 1);
            EXPECT_EQ(r.DateTime, "t");
        } catch (const cli::EBadReport& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.text << ": " << e.what();
            // Needed beside the line above: an empty message is a prefix of any text, so a good
            // report that was refused would pass that check.
            EXPECT_STRNE(c.message, "") << c.text;
        }
    }
    // The escapes a report writes come back as the bytes they stand for.
    const TRunReport r =
        cli::ReadJsonReport(R"({"path":"a\n\u001b\"\\\/caf\udce9\u6210\ud83d\ude00","result":"skipped"})"
                            "\n" +
                            summary);
    EXPECT_EQ(r.SkippedList, (std::vector<std::string>{"a\n\x1b\"\\/caf\xE9\xE6\x88\x90\xF0\x9F\x98\x80"}));
}
