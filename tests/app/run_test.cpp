// The run: settings capture, the lists, status texts, message processing and the report;
// ConvertFile's table, ResizeBitmap and the BMP route on files written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <sys/stat.h>

#include "app/app_fixture.h"
#include "app/conversion_run.h"
#include "app/routes.h"
#include "platform/exceptions.h"
#include "platform/work_queue.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// Plays the window for TConversionRun: the maps hold what the user typed and chose, and the
// vectors record what the run showed, in order. A test changes the maps or the list before Run and
// reads the records afterwards. Asking for a key that is not set yields an empty text or index 0,
// because operator[] inserts it.
class FakeHost : public TRunHost {
public:
    std::map<RunEdit, std::string> edits{{RunEdit::EditJPG, "70"},
                                         {RunEdit::EditPicWidth, "100"},
                                         {RunEdit::EditPicHeight, "100"},
                                         {RunEdit::EditPicZoomPercent, "100"}};
    std::map<RunCombo, int32_t> combos{{RunCombo::ComboBoxPng, 1}, {RunCombo::ComboBoxGIFColorIndex, 0},
                                       {RunCombo::ComboBoxPictype, KeepFormat}};
    std::vector<std::string> list;
    std::vector<std::pair<int, std::string>> status;
    std::vector<int> pumpedAfter;  // status texts seen when messages were processed
    std::vector<std::string> reports;

    std::string EditText(RunEdit e) override { return edits[e]; }
    int32_t ComboIndex(RunCombo c) override { return combos[c]; }
    std::vector<std::string> ListEntries() override { return list; }
    void SetListEntries(const std::vector<std::string>& e) override { list = e; }
    void SetStatusText(int panel, const std::string& text) override { status.emplace_back(panel, text); }
    // Stores the index of the latest status text, so a test can tell after which file the messages
    // were processed; -1 would mean before any status.
    void ProcessPendingMessages() override { pumpedAfter.push_back(static_cast<int>(status.size()) - 1); }
    void ShowReport(const std::string& text) override { reports.push_back(text); }
};

// Takes the place of the clock through DateTimeText, so that whole reports can be compared as
// exact strings.
std::string FixedTime() { return "2026-01-02 03:04:05"; }

void SaveBmp(Bitmap b, const std::string& path) { b.SaveToPath(path); }

}  // namespace

// Even with nothing to do the run shows the count on panel 0 and one report, but no per-file
// status and no failed or animated section.
TEST(RunReport, EmptyListGivesTheBareReport) {
    FakeHost host;
    TConversionRun run;
    run.DateTimeText = FixedTime;
    run.Run(host);
    ASSERT_EQ(host.status.size(), 1u);
    EXPECT_EQ(host.status[0], std::make_pair(0, std::string("有效图片：0")));
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 0个图片,实际转换0个图片\r\n\r\n");
}

TEST(RunReport, RealClockHasTheLayout) {
    TConversionRun run;
    std::string text = run.ReportText(0);
    ASSERT_GE(text.size(), 30u);
    // The prefix is measured in bytes: in UTF-8 its four Chinese characters take 12, and with the
    // space and colon the stamp begins at byte 14.
    const std::string stamp = text.substr(std::string("报告时间 :").size(), 19);
    for (size_t i = 0; i < stamp.size(); ++i) {
        if (i == 4 || i == 7) EXPECT_EQ(stamp[i], '-');
        else if (i == 10) EXPECT_EQ(stamp[i], ' ');
        else if (i == 13 || i == 16) EXPECT_EQ(stamp[i], ':');
        else EXPECT_TRUE(isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
    }
}

TEST(Run, ConvertsFailsAndReports) {
    TempFolder dir;
    SaveBmp(Pattern(4, 3, PixelLayout::Bgr24), dir / "good.bmp");
    WriteFile(dir / "bad.bmp", "not a bitmap");
    FakeHost host;
    // Four entries cover the cases: a good file listed twice, a file with a broken header and one
    // that does not exist. Three remain once the repetition is gone.
    host.list = {dir / "good.bmp", dir / "bad.bmp", dir / "good.bmp", dir / "missing.gif"};
    TConversionRun run;
    run.DateTimeText = FixedTime;
    run.Run(host);
    // Sorted and without the repetition.
    EXPECT_EQ(host.list, (std::vector<std::string>{dir / "bad.bmp", dir / "good.bmp", dir / "missing.gif"}));
    EXPECT_EQ(run.FailedList, (std::vector<std::string>{dir / "bad.bmp", dir / "missing.gif"}));
    EXPECT_EQ(run.Converted, 1);
    // Panel 0 gets the total once and panel 1 one text per file in list order. These texts carry
    // the bare file name, while the report gives full paths.
    const std::vector<std::pair<int, std::string>> want{
        {0, "有效图片：3"}, {1, "失败:bad.bmp"}, {1, "成功:good.bmp"}, {1, "失败:missing.gif"}};
    EXPECT_EQ(host.status, want);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 3个图片,实际转换1个图片\r\n\r\n"
                               "【未转换成功】：\r\n" + dir / "bad.bmp" + "\r\n" + dir / "missing.gif" + "\r\n");
    EXPECT_EQ(ReadFile(dir / "bad.bmp"), "not a bitmap") << "a failed file stays as it was";
}

TEST(Run, AnimatedSectionComesAfterFailed) {
    TConversionRun run;
    run.DateTimeText = FixedTime;
    run.AnimatedList = {"/a/x.gif"};
    // The 1 passed to ReportText appears as the converted number; the total is 0 because this
    // object has not run. A section appears only when its list has entries, so the failed one is
    // absent here.
    EXPECT_EQ(run.ReportText(1), "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 0个图片,实际转换1个图片\r\n\r\n"
                                 "【gif动画】：\r\n/a/x.gif\r\n");
    run.FailedList = {"/a/y.png"};
    EXPECT_NE(run.ReportText(1).find("【未转换成功】：\r\n/a/y.png\r\n【gif动画】：\r\n/a/x.gif\r\n"), std::string::npos);
}

TEST(Run, ProcessesMessagesAfterTheFirstAndEverySixth) {
    FakeHost host;
    // Seven missing files: each fails, yet still counts towards the schedule. Messages are
    // processed after the first file (status 1) and the sixth (status 6), not after the seventh.
    for (int i = 0; i < 7; ++i) host.list.push_back("/nowhere/f" + std::to_string(i) + ".bmp");
    int queued = 0;
    // The test never serves the queue itself, so the counter can reach 1 only if Run does it.
    TWorkQueue::Current()->Post([&] { ++queued; });
    TConversionRun run;
    run.Run(host);
    // status[0] is the count; file k's status is status[k + 1].
    EXPECT_EQ(host.pumpedAfter, (std::vector<int>{1, 6}));
    EXPECT_EQ(queued, 1) << "the thread's work queue is served too";
}

TEST(Run, BadEditStopsTheRunBeforeAnythingChanges) {
    FakeHost host;
    host.list = {"/x/a.bmp"};
    host.edits[RunEdit::EditPicHeight] = "abc";
    host.edits[RunEdit::EditPicWidth] = "55";
    TConversionRun run;
    run.FailedList = {"kept"};
    // The size edits are parsed even when no resizing is chosen, so the bad height still stops the
    // run.
    run.Settings.ResizeMode = ResizeNone;
    try {
        run.Run(host);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    // Width is read before height, so 55 has already been stored when the height throws. A caller
    // that catches the error must expect partly updated settings.
    EXPECT_EQ(run.Settings.TargetWidth, 55) << "settings read before the bad edit keep their values";
    EXPECT_EQ(run.FailedList, std::vector<std::string>{"kept"});
    EXPECT_TRUE(host.status.empty());
    EXPECT_TRUE(host.reports.empty());
}

TEST(RunThreads, ParallelRunMatchesSequential) {
    TempFolder dir;
    std::vector<std::string> list;
    for (int i = 0; i < 12; ++i) {
        std::string p = dir / ("p" + std::to_string(i) + (i % 4 == 3 ? ".BMP" : ".bmp"));
        // Every picture has its own size, and the layouts alternate, so results swapped between
        // threads would show up in the file comparison.
        SaveBmp(Pattern(20 + i, 10 + i, i % 2 ? PixelLayout::Indexed8 : PixelLayout::Bgr24), p);
        list.push_back(p);
    }
    WriteFile(dir / "broken.bmp", "BM");
    list.push_back(dir / "broken.bmp");
    // Two names for one file: the second is refused (converting it again would resize the
    // picture twice), in every run alike.
    std::filesystem::create_symlink(dir / "p0.bmp", dir / "q-link.bmp");
    list.push_back(dir / "q-link.bmp");

    auto runWith = [&](int jobs, std::vector<std::string>& files, FakeHost& host, TConversionRun& run) {
        TempFolder copy;
        for (auto& e : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::copy(e.path(), copy / e.path().filename().string(),
                                  std::filesystem::copy_options::copy_symlinks);
        // The copied link still points at p0.bmp in the source folder. It is made anew to point
        // into this copy; otherwise the two list entries would not name one file, and both runs
        // would share a target outside their copies.
        std::filesystem::remove(copy / "q-link.bmp");
        std::filesystem::create_symlink(copy / "p0.bmp", copy / "q-link.bmp");
        host.list.clear();
        for (const std::string& p : list) host.list.push_back(copy / std::filesystem::path(p).filename().string());
        host.combos[RunCombo::ComboBoxPictype] = KeepFormat;
        // Enlarging makes a double conversion visible: p0 is 20 pixels wide and becomes 30, but a
        // second pass through the link would make it 45. Keeping the size could hide that.
        host.edits[RunEdit::EditPicZoomPercent] = "150";
        run.Settings.ResizeMode = ResizePercent;
        run.Jobs = jobs;
        run.DateTimeText = FixedTime;
        run.Run(host);
        // Run has sorted host.list by now, so the contents are collected in the same order for
        // both runs. Reading q-link.bmp returns p0's converted bytes.
        for (const std::string& p : host.list) files.push_back(ReadFile(p));
        // Paths differ between the two copies; compare names only.
        for (auto& r : host.reports) {
            size_t at;
            while ((at = r.find(copy.Path())) != std::string::npos) r.replace(at, copy.Path().size(), "DIR");
        }
        for (auto& f : run.FailedList) f = std::filesystem::path(f).filename().string();
    };
    FakeHost h1, h4;
    TConversionRun r1, r4;
    std::vector<std::string> f1, f4;
    runWith(1, f1, h1, r1);
    runWith(4, f4, h4, r4);
    EXPECT_EQ(f1, f4);
    EXPECT_EQ(h1.status, h4.status);
    EXPECT_EQ(h1.reports, h4.reports);
    EXPECT_EQ(r1.FailedList, r4.FailedList);
    // Equal runs could still be equally wrong, so the outcome is also pinned: all 12 patterns
    // convert, while the broken file and the link fail. The link loses because p0.bmp sorts before
    // it.
    EXPECT_EQ(r1.Converted, 12);
    EXPECT_EQ(r1.FailedList, (std::vector<std::string>{"broken.bmp", "q-link.bmp"}));
}

TEST(ConvertFileTable, RoutesByExtensionAndTarget) {
    struct Case {
        const char* ext;
        int32_t target;
        RouteProc route;
    };
    const Case cases[] = {
        {".jpg", KeepFormat, JpegToJpeg}, {".jpeg", ToJpeg, JpegToJpeg}, {".jpe", ToPng, JpegToPng},
        {".jpg", ToGif, JpegToGif},       {".png", KeepFormat, PngToPng}, {".png", ToJpeg, PngToJpeg},
        {".png", ToPng, PngToPng},        {".png", ToGif, PngToGif},      {".gif", KeepFormat, GifToGif},
        {".gif", ToJpeg, GifToJpeg},      {".gif", ToPng, GifToPng},      {".gif", ToGif, GifToGif},
        {".bmp", KeepFormat, BmpToBmp},   {".bmp", ToJpeg, BmpToJpeg},    {".bmp", ToPng, BmpToPng},
        {".bmp", ToGif, BmpToGif},        {".bmp", 4, nullptr},           {".bmp", -1, nullptr},
        {".tif", KeepFormat, nullptr},    {"", KeepFormat, nullptr},
    };
    // FindRoute is given the extension in lower case with its dot, as LowerExtension returns it.
    // An unknown extension or a target outside the table gives nullptr, not a fallback route.
    for (const Case& c : cases) EXPECT_EQ(FindRoute(c.ext, c.target), c.route) << c.ext << " " << c.target;
    EXPECT_EQ(LowerExtension("/a.b/C.JPG"), ".jpg");
    // A dot in a folder name must not be mistaken for the start of an extension.
    EXPECT_EQ(LowerExtension("/a.b/noext"), "");
    EXPECT_EQ(ChangeExtension("/d/a.JPG", ".png"), "/d/a.png");
    EXPECT_EQ(FileNamePart("/d/e/a.JPG"), "a.JPG");
    ConversionSettings s;
    s.TargetFormat = 7;
    std::string error;
    EXPECT_EQ(ConvertFile("/x/a.bmp", s, error), ConvertFailed);
    EXPECT_FALSE(error.empty());
}

TEST(Resize, NewSizes) {
    struct Case {
        int mode, zoom, tw, th, w, h;
        int64_t nw, nh;
    };
    // Halves round to the even neighbour, so 50.5 goes down but 25.5 goes up. Fixed mode ignores
    // the proportions, and with ResizeNone the zoom and target sizes have no effect. A side may
    // come out as 0 here; ConvertFile is what turns that into a failure.
    const Case cases[] = {
        {ResizePercent, 50, 0, 0, 101, 51, 50, 26},  // 50.5 -> 50, 25.5 -> 26
        {ResizePercent, 50, 0, 0, 5, 7, 2, 4},       // 2.5 -> 2, 3.5 -> 4
        {ResizePercent, 50, 0, 0, 1, 1, 0, 0},       // 0.5 -> 0
        {ResizePercent, 200, 0, 0, 3, 4, 6, 8},
        {ResizePercent, 32767, 0, 0, 65535, 65535, 21473853, 21473853},  // no 32-bit wrap
        {ResizeFixed, 0, 100, 100, 400, 200, 100, 100},
        {ResizeNone, 10, 1, 1, 400, 200, 400, 200},
    };
    for (const Case& c : cases) {
        ConversionSettings s;
        s.ResizeMode = c.mode;
        s.ZoomPercent = c.zoom;
        s.TargetWidth = c.tw;
        s.TargetHeight = c.th;
        int64_t nw, nh;
        ResizedSize(c.w, c.h, s, nw, nh);
        EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h << " " << c.zoom;
        EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h << " " << c.zoom;
    }
}

TEST(Resize, KeepsTheOwnPaletteAndScalesByNearestPixel) {
    Bitmap b = Pattern(4, 2, PixelLayout::Indexed8);
    const TPalette own = b.Palette();
    ConversionSettings s;
    s.ResizeMode = ResizePercent;
    s.ZoomPercent = 200;
    // ResizeBitmap works in place, so the source pixels are kept here for the comparison.
    Bitmap before = b;
    ResizeBitmap(b, s);
    ASSERT_EQ(b.Width(), 8);
    ASSERT_EQ(b.Height(), 4);
    EXPECT_EQ(b.Layout(), PixelLayout::Indexed8);
    EXPECT_EQ(b.Palette(), own);
    // For this layout the row bytes are palette indexes, so they must be copied, never blended. At
    // 200 percent, column 5 takes source column 5 / 2 = 2.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Row(y)[x], before.Row(y / 2)[x / 2]);
}

// A side below 1 must be refused before the file is written. The 3 x 3 source gives 0.3, rounded
// to 0, at 10 percent, and a negative side at -50. The fixed cases show that one bad side is
// enough, even though the other is 5.
TEST(Resize, ZeroOrNegativeSizeFailsAndLeavesTheSource) {
    TempFolder dir;
    SaveBmp(Pattern(3, 3, PixelLayout::Bgr24), dir / "a.bmp");
    const std::string original = ReadFile(dir / "a.bmp");
    for (auto [mode, zoom, w, h] : {std::tuple{ResizePercent, 10, 0, 0}, std::tuple{ResizePercent, 0, 0, 0},
                                    std::tuple{ResizePercent, -50, 0, 0}, std::tuple{ResizeFixed, 0, 0, 5},
                                    std::tuple{ResizeFixed, 0, -3, 5}}) {
        ConversionSettings s;
        s.ResizeMode = mode;
        s.ZoomPercent = zoom;
        s.TargetWidth = w;
        s.TargetHeight = h;
        EXPECT_EQ(ConvertFile(dir / "a.bmp", s), ConvertFailed);
        EXPECT_EQ(ReadFile(dir / "a.bmp"), original);
    }
}

TEST(BmpRoute, KeepWritesEveryPixelUnchanged) {
    TempFolder dir;
    for (PixelLayout l : {PixelLayout::Indexed1, PixelLayout::Indexed4, PixelLayout::Indexed8, PixelLayout::Rgb15,
                          PixelLayout::Rgb16, PixelLayout::Bgr24, PixelLayout::Bgrx32}) {
        SCOPED_TRACE(int(l));
        const std::string p = dir / "x.bmp";
        Bitmap src = Pattern(13, 5, l);
        SaveBmp(src, p);
        const std::string before = ReadFile(p);
        ConversionSettings s;
        ASSERT_EQ(ConvertFile(p, s), ConvertDone);
        // Comparing whole files covers header, palette and row padding as well as pixels. The
        // width of 13 makes padding matter: a 24-bit row has 39 bytes and is filled up to 40.
        EXPECT_EQ(ReadFile(p), before);
    }
}

TEST(BmpRoute, BitFieldSourceFailsUnderKeep) {
    TempFolder dir;
    // 1x1, 32 bits, compression 3 with masks no standard layout has.
    std::string f = std::string("BM") + std::string(12, '\0');
    // Offset of the pixels: 14 bytes of file header, 40 of info header and 12 of masks make 66.
    // Setting only the low byte of each field works because BMP numbers are little-endian and the
    // rest is already zero.
    f[10] = 66;
    std::string info(40, '\0');
    info[0] = 40;
    info[4] = 1;
    info[8] = 1;
    info[12] = 1;
    info[14] = 32;
    info[16] = 3;
    f += info;
    // The explicit length is needed: the literal contains zero bytes, and without it the string
    // would end at the first one.
    f += std::string("\x00\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF", 12);
    f += std::string("\x01\x02\x03\x04", 4);
    WriteFile(dir / "c.bmp", f);
    std::string error;
    EXPECT_EQ(ConvertFile(dir / "c.bmp", ConversionSettings{}, error), ConvertFailed);
    // The exact text shows that the file was refused for its pixel format and not for a malformed
    // header.
    EXPECT_EQ(error, "Invalid pixel format");
    EXPECT_EQ(ReadFile(dir / "c.bmp"), f);
}

// Opening a pipe for reading normally waits for a writer, and there is none here, so a route that
// opened it would hang the test instead of failing.
TEST(BmpRoute, FifoIsNotOpened) {
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "x.bmp").c_str(), 0600), 0);
    EXPECT_EQ(ConvertFile(dir / "x.bmp", ConversionSettings{}), ConvertFailed);
}
