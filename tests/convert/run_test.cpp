// The run: settings capture, the lists, status texts, message processing and the report;
// ConvertFile's table, ResizeBitmap and the BMP route on files written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <tuple>

#include "app/messages/report_text.h"
#include "app/picture_list.h"
#include "convert/conversion_run.h"
#include "convert/routes.h"
#include "fixtures/app_fixture.h"
#include "fixtures/route_fixture.h"
#include "platform/exceptions.h"
#include "platform/limits.h"
#include "platform/strings.h"
#include "platform/work_queue.h"

using namespace vorlix;
using namespace vorlix::testing;

namespace {

// Records what the run tells its caller.
class Recorder : public TRunObserver {
public:
    // The entries as the run announces them, which is after sorting and dropping repeats, not as
    // the test passed them in.
    std::vector<std::string> list;
    std::vector<std::string> status;  // the status text of every finished file
    std::vector<int> pumpedAfter;     // files finished when messages were processed
    std::vector<std::string> reports;
    // Holds failed files alone, by path, so that a test can compare what the observer heard with
    // what the report keeps.
    std::map<std::string, TFileReason> reasons;
    // Optional hooks through which a test can stop the run or throw in the middle of it. They get
    // the index of the file.
    std::function<void(int)> afterFile;
    std::function<void(int)> beforeFile;

    void OnRunStarted(const std::vector<std::string>& entries) override { list = entries; }
    void OnFileStarted(int index, const std::string&) override {
        // Calling an empty std::function throws, so a test that sets no hook depends on this
        // check.
        if (beforeFile) beforeFile(index);
    }
    void OnFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) override {
        // The reason is left out of the text on purpose, which keeps the expected lines short; it
        // is stored separately below.
        status.push_back(FileStatusText(path, result));
        if (result == ConvertResult::Failed) reasons[path] = reason;
        // The hook runs last, so a file is already recorded when the hook asks for a stop or
        // throws.
        if (afterFile) afterFile(index);
    }
    // Notes how many files were finished at each call, from which a test can read the rhythm of
    // the calls.
    void ProcessPendingMessages() override { pumpedAfter.push_back(static_cast<int>(status.size())); }
    // Turned into text at once, as the observer sees it; a test can then compare it with the text
    // of the report that Run returns.
    void OnRunDone(const TRunReport& report) override { reports.push_back(ReportText(report)); }
};

// Stands in for the clock through DateTimeText, so that whole reports can be compared as text.
std::string FixedTime() { return "2026-01-02 03:04:05"; }

// Takes the picture by value, so a test can hand over a fresh pattern as well as one it goes on
// using.
void SaveBmp(Bitmap b, const std::string& path) { b.SaveToPath(path); }

}  // namespace

// A run without entries still announces its list and delivers one report, with both counts at 0
// and no section after them.
TEST(RunReport, EmptyListGivesTheBareReport) {
    Recorder rec;
    TConversionRun run;
    run.DateTimeText = FixedTime;
    const TRunReport report = run.Run(ConversionSettings{}, {}, rec);
    EXPECT_TRUE(rec.list.empty());
    EXPECT_TRUE(rec.status.empty());
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0],
              "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 0个图片,实际转换0个图片\r\n\r\n");
    EXPECT_EQ(ReportText(report), rec.reports[0]);
}

// Leaves DateTimeText alone, so the time comes from the run's own clock and just its layout can be
// tested.
TEST(RunReport, RealClockHasTheLayout) {
    Recorder rec;
    TConversionRun run;
    std::string text = ReportText(run.Run(ConversionSettings{}, {}, rec));
    // Guards the substr below, which throws when it starts past the end. The label takes 14 bytes
    // in UTF-8, and 19 bytes of date and time follow it.
    ASSERT_GE(text.size(), 30u);
    const std::string stamp = text.substr(std::string("报告时间 :").size(), 19);
    for (size_t i = 0; i < stamp.size(); ++i) {
        // In the layout 2026-01-02 03:04:05 the dashes stand at 4 and 7, the space at 10 and the
        // colons at 13 and 16. The other places must hold digits.
        if (i == 4 || i == 7) EXPECT_EQ(stamp[i], '-');
        else if (i == 10) EXPECT_EQ(stamp[i], ' ');
        else if (i == 13 || i == 16) EXPECT_EQ(stamp[i], ':');
        else EXPECT_TRUE(isdigit(static_cast<unsigned char>(stamp[i]))) << stamp;
    }
}

// Four entries go in, one of them twice, so the run has three pictures: one converts, one is no
// bitmap and one does not exist. A failure must not keep the files after it from being tried.
TEST(Run, ConvertsFailsAndReports) {
    TempFolder dir;
    SaveBmp(Pattern(4, 3, PixelLayout::Bgr24), dir / "good.bmp");
    WriteFile(dir / "bad.bmp", "not a bitmap");
    Recorder rec;
    TConversionRun run;
    run.DateTimeText = FixedTime;
    const TRunReport report =
        run.Run(ConversionSettings{}, {dir / "good.bmp", dir / "bad.bmp", dir / "good.bmp", dir / "missing.gif"}, rec);
    // Sorted and without the repetition.
    EXPECT_EQ(rec.list, (std::vector<std::string>{dir / "bad.bmp", dir / "good.bmp", dir / "missing.gif"}));
    EXPECT_EQ(report.FailedPaths(), (std::vector<std::string>{dir / "bad.bmp", dir / "missing.gif"}));
    // Together with the two failed paths this accounts for the three pictures counted below.
    EXPECT_EQ(report.Converted, 1);
    EXPECT_EQ(report.PictureCount, 3);
    EXPECT_FALSE(report.Stopped);
    EXPECT_EQ(rec.status, (std::vector<std::string>{"失败:bad.bmp", "成功:good.bmp", "失败:missing.gif"}));
    // Each failure keeps its reason and what it says, as the observer was told them.
    for (const TFailedFile& f : report.FailedList) {
        EXPECT_FALSE(f.Reason.empty()) << f.Path;
        // The reason reaches the outside by two ways, the observer and the report, and both must
        // say the same.
        EXPECT_EQ(rec.reasons.at(f.Path).Text, f.Reason);
        EXPECT_EQ(rec.reasons.at(f.Path).Error, f.Info());
    }
    // The text in bad.bmp has 12 bytes, two fewer than the file header.
    EXPECT_EQ(report.FailedList[0].Kind, ErrorKind::CutFile);  // shorter than a BMP file header
    // Besides the kind, the path and the system's error number are kept, here the one for a file
    // that does not exist.
    EXPECT_EQ(report.FailedList[1].Info(), (TErrorInfo{ErrorKind::CannotOpen, {dir / "missing.gif"}, ENOENT}));
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0],
              "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 3个图片,实际转换1个图片\r\n\r\n"
              "【未转换成功】：\r\n" +
                  dir / "bad.bmp" + "\r\n" + dir / "missing.gif" + "\r\n");
    EXPECT_EQ(ReadFile(dir / "bad.bmp"), "not a bitmap") << "a failed file stays as it was";
}

// The run's pixel limit holds on every thread that converts for it, and only during it.
TEST(RunThreads, ThePixelLimitIsTheRunsOwn) {
    // The small pictures have 10 * 10 = 100 pixels, exactly the limit, and must pass; the large
    // ones have 200 and must fail.
    TempFolder dir;
    std::vector<std::string> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(dir / ("small" + std::to_string(i) + ".bmp"));
        SaveBmp(Pattern(10, 10, PixelLayout::Bgr24), entries.back());
        entries.push_back(dir / ("large" + std::to_string(i) + ".bmp"));
        SaveBmp(Pattern(20, 10, PixelLayout::Bgr24), entries.back());
    }
    // Read before the runs, to show after each of them that the calling thread is back at its own
    // limit.
    const int64_t before = MaxPixels();
    // The same files serve both rounds: the large ones are refused and the small ones are kept as
    // they are, so the second round meets the same pixel counts.
    for (int jobs : {1, 4}) {
        ConversionSettings settings;
        settings.MaxPixels = 100;
        Recorder rec;
        TConversionRun run;
        run.Jobs = jobs;
        const TRunReport report = run.Run(settings, entries, rec);
        EXPECT_EQ(report.Converted, 6) << jobs;
        ASSERT_EQ(report.FailedList.size(), 6u) << jobs;
        for (const TFailedFile& f : report.FailedList) {
            EXPECT_NE(f.Path.find("large"), std::string::npos) << f.Path;
            EXPECT_NE(f.Reason.find("exceeds the limit of 100 pixels"), std::string::npos) << f.Reason;
        }
        EXPECT_EQ(MaxPixels(), before) << jobs;
    }
}

// Fills in a report by hand and runs nothing. PictureCount is left alone, which is why the text
// speaks of 0 pictures to convert next to 1 converted.
TEST(Run, AnimatedSectionComesAfterFailed) {
    TRunReport report;
    report.DateTime = FixedTime();
    report.Converted = 1;
    report.AnimatedList = {"/a/x.gif"};
    EXPECT_EQ(ReportText(report),
              "报告时间 :2026-01-02 03:04:05\r\n\r\n【Vorlix分析】\r\n需要转换 0个图片,实际转换1个图片\r\n\r\n"
              "【gif动画】：\r\n/a/x.gif\r\n");
    // Set after the animated list, yet its section must come first in the text: the order belongs
    // to ReportText, not to the filling.
    report.FailedList = {{"/a/y.png", "why"}};
    EXPECT_NE(ReportText(report).find("【未转换成功】：\r\n/a/y.png\r\n【gif动画】：\r\n/a/x.gif\r\n"),
              std::string::npos);
    // The line about the stop comes directly below the counts, before the blank line that
    // separates the sections.
    report.Stopped = true;
    EXPECT_NE(ReportText(report).find("个图片,实际转换1个图片\r\n【已停止】\r\n\r\n【未转换成功】"), std::string::npos);
}

// The run sorts its entries at once; the order and the repeats dropped are the picture list's.
TEST(Run, ListOrderIsThePictureListOrder) {
    // Mixes upper and lower case, digits, an underscore, a second folder and two repeated paths,
    // the spots where two ways of sorting would differ.
    const std::vector<std::string> entries = {"/p/b.png",  "/p/a.png", "/p/A.png", "/p/B.gif", "/p/a.png",
                                              "/p/10.png", "/p/_.png", "/p/A.png", "/q/a.png"};
    // The expected order is taken from the picture list itself, so this test holds the two
    // together without fixing what the order is.
    TPictureList list;
    for (const std::string& e : entries) list.Add(e);
    Recorder rec;
    TConversionRun run;
    EXPECT_EQ(run.Run(ConversionSettings{}, entries, rec).PictureCount, list.Count());
    EXPECT_EQ(rec.list, list.Entries());
}

// The files do not exist, but a failed file counts as finished too. With seven of them, messages
// are processed once one is done and again at six.
TEST(Run, ProcessesMessagesAfterTheFirstAndEverySixth) {
    Recorder rec;
    std::vector<std::string> list;
    for (int i = 0; i < 7; ++i) list.push_back("/nowhere/f" + std::to_string(i) + ".bmp");
    int queued = 0;
    // The test never serves the queue itself, so the count can rise to 1 only if the run does it.
    TWorkQueue::Current()->Post([&] { ++queued; });
    TConversionRun run;
    run.Run(ConversionSettings{}, list, rec);
    EXPECT_EQ(rec.pumpedAfter, (std::vector<int>{1, 6}));
    EXPECT_EQ(queued, 1) << "the thread's work queue is served too";
}

// The hook throws as soon as a file is done. With four jobs the error must still come out of Run
// on the calling thread and keep its type.
TEST(Run, ObserverErrorsReachTheCaller) {
    Recorder rec;
    rec.afterFile = [](int) { throw EOutOfMemory(); };
    TConversionRun run;
    for (int jobs : {1, 4}) {
        run.Jobs = jobs;
        EXPECT_THROW(run.Run(ConversionSettings{}, {"/nowhere/a.bmp", "/nowhere/b.bmp"}, rec), EOutOfMemory);
    }
}

// n pictures for a run to halve, all alike.
static std::vector<std::string> HalvingPictures(const TempFolder& dir, int n) {
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i) {
        // The padded number makes the sorted order equal to the order of creation, so index 0 in a
        // hook is list[0].
        const std::string p = dir / Format("p%03d.bmp", i);
        // Half of 16 by 8 is 8 by 4, so a converted file differs from its original, and the bytes
        // of one untouched file stand for all of them.
        SaveBmp(Pattern(16, 8, PixelLayout::Bgr24), p);
        list.push_back(p);
    }
    return list;
}

// A stop after the first file: no file starts afterwards, the files done are reported, the
// others are left as they were, and nothing half-written remains.
TEST(RunThreads, StopAfterTheFirstFile) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        // Each job count gets new pictures, because the run replaces them in place.
        TempFolder dir;
        const std::vector<std::string> list = HalvingPictures(dir, 40);
        const std::string original = ReadFile(list[0]);
        TConversionRun run;
        run.Jobs = jobs;
        run.DateTimeText = FixedTime;
        Recorder rec;
        // The request comes from inside the callback of the first file, while others may already
        // be under way on the workers.
        rec.afterFile = [&](int index) {
            if (index == 0) run.RequestStop();
        };
        ConversionSettings s;
        s.ResizeMode = TResizeMode::Percent;
        s.ZoomPercent = 50;
        const TRunReport report = run.Run(s, list, rec);
        int changed = 0;
        // Counts from the disk which files were converted, independently of what the run says
        // about itself.
        for (const std::string& p : list) changed += ReadFile(p) != original;
        // Report, status lines and disk must agree. With workers the number itself depends on
        // timing, so it is not fixed here.
        EXPECT_EQ(report.Converted, changed);
        EXPECT_EQ(static_cast<int>(rec.status.size()), changed);
        EXPECT_TRUE(report.FailedList.empty());
        EXPECT_EQ(report.PictureCount, 40);
        // Without workers no other file can be under way, so exactly the first one is converted.
        if (jobs == 1) {
            EXPECT_EQ(changed, 1);
        }
        // With workers, files finished before the stop reached them still count.
        EXPECT_TRUE(report.Stopped || changed == 40);
        if (report.Stopped) {
            EXPECT_NE(
                ReportText(report).find(Format("需要转换 40个图片,实际转换%d个图片\r\n【已停止】\r\n\r\n", changed)),
                std::string::npos);
        }
        // Looks for the mark of temporary files in the names, since a stop must not leave one
        // behind.
        for (auto& e : std::filesystem::directory_iterator(dir.Path()))
            EXPECT_EQ(e.path().filename().string().find(".vorlix-"), std::string::npos) << e.path();
    }
}

// A stop while the last file is under way leaves nothing unstarted, and the report still
// says the run was stopped.
TEST(RunThreads, AStopDuringTheLastFileIsAStop) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        TempFolder dir;
        const std::vector<std::string> list = HalvingPictures(dir, 3);
        TConversionRun run;
        run.Jobs = jobs;
        Recorder rec;
        // Index 2 is the last of the three, so the stop is requested when nothing is left to be
        // held back.
        rec.beforeFile = [&](int index) {
            if (index == 2) run.RequestStop();
        };
        ConversionSettings s;
        s.ResizeMode = TResizeMode::Percent;
        s.ZoomPercent = 50;
        const TRunReport report = run.Run(s, list, rec);
        EXPECT_TRUE(report.Stopped);
        EXPECT_EQ(report.Converted, 3) << "the window's stop lets the file under way finish";
        EXPECT_NE(ReportText(report).find("【已停止】"), std::string::npos);
        run.ClearStop();
    }
}

// A request made before the run (a signal during gathering) stops it before any file.
TEST(RunThreads, StopBeforeTheRunConvertsNothing) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        TempFolder dir;
        const std::vector<std::string> list = HalvingPictures(dir, 12);
        const std::string original = ReadFile(list[0]);
        TConversionRun run;
        run.Jobs = jobs;
        // Run must honour a request that is already there. If it began by clearing it, a stop made
        // while the files were being gathered would be lost.
        run.RequestStop();
        Recorder rec;
        ConversionSettings s;
        s.ResizeMode = TResizeMode::Percent;
        s.ZoomPercent = 50;
        const TRunReport report = run.Run(s, list, rec);
        EXPECT_TRUE(report.Stopped);
        EXPECT_EQ(report.Converted, 0);
        EXPECT_TRUE(rec.status.empty());
        for (const std::string& p : list) EXPECT_EQ(ReadFile(p), original);
        // Withdraws the request, after which the same object converts the list as usual.
        run.ClearStop();
        EXPECT_FALSE(run.Run(s, list, rec).Stopped);
        EXPECT_NE(ReadFile(list[0]), original);
    }
}

// Does the same work once with one job and once with four, on separate copies of one folder, and
// compares files, status lines, reports and failures.
TEST(RunThreads, ParallelRunMatchesSequential) {
    TempFolder dir;
    std::vector<std::string> list;
    for (int i = 0; i < 12; ++i) {
        // Every fourth name ends in .BMP, so an extension in capitals is part of both runs.
        std::string p = dir / ("p" + std::to_string(i) + (i % 4 == 3 ? ".BMP" : ".bmp"));
        // Sizes and layouts vary from file to file, so results that were swapped between workers
        // would show in the comparison.
        SaveBmp(Pattern(20 + i, 10 + i, i % 2 ? PixelLayout::Indexed8 : PixelLayout::Bgr24), p);
        list.push_back(p);
    }
    WriteFile(dir / "broken.bmp", "BM");
    list.push_back(dir / "broken.bmp");
    // Two names for one file: the second is refused (converting it again would resize the
    // picture twice), in every run alike.
    std::filesystem::create_symlink(dir / "p0.bmp", dir / "q-link.bmp");
    list.push_back(dir / "q-link.bmp");

    // Converts a private copy of the folder, as keep overwrites its sources and the second run
    // needs them unconverted.
    auto runWith = [&](int jobs, std::vector<std::string>& files, Recorder& rec, TRunReport& report) {
        TempFolder copy;
        for (auto& e : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::copy(e.path(), copy / e.path().filename().string(),
                                  std::filesystem::copy_options::copy_symlinks);
        // The copied link still leads to p0.bmp in the first folder. It is made again to point
        // into the copy, so that both names mean one file there.
        std::filesystem::remove(copy / "q-link.bmp");
        std::filesystem::create_symlink(copy / "p0.bmp", copy / "q-link.bmp");
        std::vector<std::string> entries;
        for (const std::string& p : list) entries.push_back(copy / std::filesystem::path(p).filename().string());
        ConversionSettings s;
        s.TargetFormat = KeepFormat;
        // At 150 percent p0 grows from 20 to 30 pixels in width. Converted again through the link
        // it would reach 45, which the comparison of the files would have to catch.
        s.ZoomPercent = 150;
        s.ResizeMode = TResizeMode::Percent;
        TConversionRun run;
        run.Jobs = jobs;
        run.DateTimeText = FixedTime;
        report = run.Run(s, entries, rec);
        // The contents are read in list order and before the function ends, because the copy is a
        // local object of it.
        for (const std::string& p : rec.list) files.push_back(ReadFile(p));
        // Paths differ between the two copies; compare names only.
        for (auto& r : rec.reports) {
            size_t at;
            while ((at = r.find(copy.Path())) != std::string::npos) r.replace(at, copy.Path().size(), "DIR");
        }
        // Cut down to the name for the same reason as in the reports: the two copies lie in
        // different folders.
        for (auto& f : report.FailedList) f.Path = std::filesystem::path(f.Path).filename().string();
    };
    Recorder h1, h4;
    TRunReport r1, r4;
    std::vector<std::string> f1, f4;
    runWith(1, f1, h1, r1);
    runWith(4, f4, h4, r4);
    EXPECT_EQ(f1, f4);
    EXPECT_EQ(h1.status, h4.status);
    EXPECT_EQ(h1.reports, h4.reports);
    EXPECT_EQ(r1.FailedPaths(), r4.FailedPaths());
    // Fourteen entries less the broken file and the link.
    EXPECT_EQ(r1.Converted, 12);
    EXPECT_EQ(r1.FailedPaths(), (std::vector<std::string>{"broken.bmp", "q-link.bmp"}));
}

// FindRoute is asked for the function itself, so the table is checked without converting a file.
// It is given the extension in lower case and with its dot.
TEST(ConvertFileTable, RoutesByExtensionAndTarget) {
    struct Case {
        const char* ext;
        PictureKind target;
        RouteProc route;
    };
    // Keep leads to the route of the source's own kind. WebP and TIFF, as source or as target, go
    // to RecodeRoute. An unknown extension or an unknown target gives a null route.
    const Case cases[] = {
        {".jpg", KeepFormat, JpegToJpeg},
        {".jpeg", PictureKind::Jpeg, JpegToJpeg},
        {".jpe", PictureKind::Png, JpegToPng},
        {".jpg", PictureKind::Gif, JpegToGif},
        {".png", KeepFormat, PngToPng},
        {".png", PictureKind::Jpeg, PngToJpeg},
        {".png", PictureKind::Png, PngToPng},
        {".png", PictureKind::Gif, PngToGif},
        {".gif", KeepFormat, GifToGif},
        {".gif", PictureKind::Jpeg, GifToJpeg},
        {".gif", PictureKind::Png, GifToPng},
        {".gif", PictureKind::Gif, GifToGif},
        {".bmp", KeepFormat, BmpToBmp},
        {".bmp", PictureKind::Jpeg, BmpToJpeg},
        {".bmp", PictureKind::Png, BmpToPng},
        {".bmp", PictureKind::Gif, BmpToGif},
        {".bmp", PictureKind::Webp, RecodeRoute},
        {".bmp", PictureKind(99), nullptr},
        {".tif", KeepFormat, RecodeRoute},
        {".webp", PictureKind::Jpeg, RecodeRoute},
        {".gif", PictureKind::Tiff, RecodeRoute},
        {".psd", KeepFormat, nullptr},
        {"", KeepFormat, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(FindRoute(c.ext, c.target), c.route) << c.ext << " " << TargetName(c.target);
    EXPECT_EQ(LowerExtension("/a.b/C.JPG"), ".jpg");
    // The dot in the folder's name must not be taken for the start of an extension.
    EXPECT_EQ(LowerExtension("/a.b/noext"), "");
    EXPECT_EQ(ChangeExtension("/d/a.JPG", ".png"), "/d/a.png");
    EXPECT_EQ(FileNamePart("/d/e/a.JPG"), "a.JPG");
    ConversionSettings s;
    s.TargetFormat = PictureKind::Tiff;
    std::string error;
    EXPECT_EQ(ConvertFile("/x/a.bmp", s, error), ConvertResult::Failed);
    EXPECT_FALSE(error.empty());
}

// Tests the arithmetic alone. A size of 0 is a valid answer here; it is the conversion that
// refuses it.
TEST(Resize, NewSizes) {
    struct Case {
        TResizeMode mode;
        int zoom, tw, th, w, h;
        int64_t nw, nh;
    };
    // Halves go to the even neighbour, so 2.5 becomes 2 while 3.5 becomes 4. In the large case
    // 65535 * 327.67 is 21473853.45, which rounds down.
    const Case cases[] = {
        {TResizeMode::Percent, 50, 0, 0, 101, 51, 50, 26},  // 50.5 -> 50, 25.5 -> 26
        {TResizeMode::Percent, 50, 0, 0, 5, 7, 2, 4},       // 2.5 -> 2, 3.5 -> 4
        {TResizeMode::Percent, 50, 0, 0, 1, 1, 0, 0},       // 0.5 -> 0
        {TResizeMode::Percent, 200, 0, 0, 3, 4, 6, 8},
        {TResizeMode::Percent, 32767, 0, 0, 65535, 65535, 21473853, 21473853},  // no 32-bit wrap
        {TResizeMode::Fixed, 0, 100, 100, 400, 200, 100, 100},
        {TResizeMode::None, 10, 1, 1, 400, 200, 400, 200},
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
    // Kept from before the call, since the resized picture must have the very same palette and not
    // one made anew from its pixels.
    const TPalette own = b.Palette();
    ConversionSettings s;
    s.ResizeMode = TResizeMode::Percent;
    s.ZoomPercent = 200;
    // The source pixels are needed after b has been replaced by the larger picture.
    Bitmap before = b;
    ResizeBitmap(b, s);
    ASSERT_EQ(b.Width(), 8);
    ASSERT_EQ(b.Height(), 4);
    EXPECT_EQ(b.Layout(), PixelLayout::Indexed8);
    EXPECT_EQ(b.Palette(), own);
    // Each source pixel becomes a block of two by two: the pixel at x 5, y 3 must hold the index
    // from x 2, y 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Row(y)[x], before.Row(y / 2)[x / 2]);
}

TEST(Resize, ZeroOrNegativeSizeFailsAndLeavesTheSource) {
    TempFolder dir;
    SaveBmp(Pattern(3, 3, PixelLayout::Bgr24), dir / "a.bmp");
    const std::string original = ReadFile(dir / "a.bmp");
    // Of 3 pixels, 10 percent is 0.3 and rounds to 0, and -50 percent gives a negative size. In
    // the fixed cases one bad side is enough, as the height of 5 is fine.
    for (auto [mode, zoom, w, h] :
         {std::tuple{TResizeMode::Percent, 10, 0, 0}, std::tuple{TResizeMode::Percent, 0, 0, 0},
          std::tuple{TResizeMode::Percent, -50, 0, 0}, std::tuple{TResizeMode::Fixed, 0, 0, 5},
          std::tuple{TResizeMode::Fixed, 0, -3, 5}}) {
        ConversionSettings s;
        s.ResizeMode = mode;
        s.ZoomPercent = zoom;
        s.TargetWidth = w;
        s.TargetHeight = h;
        EXPECT_EQ(ConvertFile(dir / "a.bmp", s), ConvertResult::Failed);
        EXPECT_EQ(ReadFile(dir / "a.bmp"), original);
    }
}

// A width of 13 leaves row ends that need padding in every layout here but the 32-bit one. The
// whole file is compared, so header, palette and padding must come back too.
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
        ASSERT_EQ(ConvertFile(p, s), ConvertResult::Done);
        EXPECT_EQ(ReadFile(p), before);
    }
}

TEST(BmpRoute, BitFieldSourceFailsUnderKeep) {
    TempFolder dir;
    // 1x1, 32 bits, compression 3 with masks no standard layout has.
    std::string f = std::string("BM") + std::string(12, '\0');
    // The pixels start at 14 + 40 + 12 = 66, after both headers and the masks. The value fits in
    // one byte, so the three bytes behind it stay zero.
    f[10] = 66;
    std::string info(40, '\0');
    // The fields are set through their low bytes: header size 40, width 1, height 1, one plane, 32
    // bits and compression 3. What is not set stays zero.
    info[0] = 40;
    info[4] = 1;
    info[8] = 1;
    info[12] = 1;
    info[14] = 32;
    info[16] = 3;
    f += info;
    // Read with the low byte first, the masks are 0x0000FF00 for red, 0x00FF0000 for green and
    // 0xFF000000 for blue.
    f += std::string("\x00\xFF\x00\x00\x00\x00\xFF\x00\x00\x00\x00\xFF", 12);
    f += std::string("\x01\x02\x03\x04", 4);
    WriteFile(dir / "c.bmp", f);
    std::string error;
    EXPECT_EQ(ConvertFile(dir / "c.bmp", ConversionSettings{}, error), ConvertResult::Failed);
    // The same words as for the file with bit fields in the route tests, here reached with a
    // single pixel and no installed picture.
    EXPECT_EQ(error, "Invalid pixel format");
    EXPECT_EQ(ReadFile(dir / "c.bmp"), f);
}

TEST(BmpRoute, FifoIsNotOpened) {
    TempFolder dir;
    // Opening a named pipe for reading waits until someone writes to it, and nobody does here. If
    // the route opened it like a file, the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "x.bmp").c_str(), 0600), 0);
    EXPECT_EQ(ConvertFile(dir / "x.bmp", ConversionSettings{}), ConvertResult::Failed);
}
