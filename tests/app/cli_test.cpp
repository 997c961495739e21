// vorlix-cli end to end on BMP files written here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

#include "fixtures/app_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;
namespace fs = std::filesystem;

namespace {

// What one run of the program left: its exit status and both output streams. The status stays -1
// unless the process ended by itself.
struct CliResult {
    int status = -1;
    std::string out, err;
};

// Runs the program through the shell and waits for it. The arguments are pasted in as they are, so
// callers put quotes around paths, and a path holding a single quote would break the command. The
// output goes to two dot files in the folder, which also lie there while that folder is being
// converted.
CliResult RunCli(const std::string& args, const TempFolder& dir) {
    const std::string out = dir / ".out", err = dir / ".err";
    std::string cmd = std::string("'") + VORLIX_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
    int raw = std::system(cmd.c_str());
    CliResult r;
    // A process killed by a signal gives -1, so a crash cannot pass for the exit status 1 of a
    // failed file.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    // Removed before returning, so a test that lists the folder afterwards finds just its own
    // files.
    fs::remove(out);
    fs::remove(err);
    return r;
}

// The next two build on a named string: a short literal + a temporary string makes GCC 12 at -O3 warn
// falsely (-Wrestrict) inside libstdc++.
std::string PictureName(int i) {
    std::string name = "f";
    name += std::to_string(i);
    name += ".bmp";
    return name;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

Bitmap LoadBmp(const std::string& path) {
    Bitmap b;
    b.LoadFromPath(path);
    return b;
}

// The report without its time stamp line.
std::string ReportBody(const std::string& out) {
    // Skips the time stamp together with the blank line after it, so the body starts at
    // 【Vorlix分析】. Text without a blank line comes back whole, which lets a failed comparison show
    // it.
    size_t at = out.find("\n\n");
    return at == std::string::npos ? out : out.substr(at + 2);
}

}  // namespace

TEST(Cli, ZoomAFolderInPlace) {
    TempFolder dir;
    fs::create_directories(dir / "pictures/sub");
    // Half of 101 x 51 is 50.5 x 25.5, and the expected 50 x 26 is what rounding a half to the
    // even number gives.
    Pattern(101, 51, PixelLayout::Bgr24).SaveToPath(dir / "pictures/a.bmp");
    // The capital extension is taken as a BMP too, and the name keeps its case when the file is
    // written again.
    Pattern(8, 8, PixelLayout::Indexed8).SaveToPath(dir / "pictures/sub/b.BMP");
    WriteFile(dir / "pictures/notes.txt", "keep me");
    WriteFile(dir / "pictures/sub/broken.bmp", "BMnot really");
    CliResult r = RunCli("--zoom 50 '" + dir / "pictures" + "'", dir);
    // One broken file is enough for status 1, though the two others are converted.
    EXPECT_EQ(r.status, 1) << r.err;
    Bitmap a = LoadBmp(dir / "pictures/a.bmp");
    EXPECT_EQ(a.Width(), 50);
    EXPECT_EQ(a.Height(), 26);
    Bitmap b = LoadBmp(dir / "pictures/sub/b.BMP");
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Layout(), PixelLayout::Indexed8);
    EXPECT_EQ(ReadFile(dir / "pictures/notes.txt"), "keep me");
    EXPECT_EQ(ReadFile(dir / "pictures/sub/broken.bmp"), "BMnot really");
    EXPECT_EQ(r.out.rfind("报告时间 :", 0), 0u);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    // notes.txt is neither counted nor listed: the three are a.bmp, b.BMP and broken.bmp. The
    // report gives full paths, while the status lines below name files relative to the given
    // folder.
    EXPECT_EQ(ReportBody(r.out), "【Vorlix分析】\n需要转换 3个图片,实际转换2个图片\n\n【未转换成功】：\n" +
                                     dir / "pictures/sub/broken.bmp" + "\n【失败原因】：\n" +
                                     dir / "pictures/sub/broken.bmp" + "\n    读取出错：文件不完整或已损坏\n");
    EXPECT_NE(r.err.find("[1/3] 成功:a.bmp\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[3/3] 失败:sub/broken.bmp ("), std::string::npos) << r.err;
    // Nothing is left behind by the writer.
    for (auto& e : fs::recursive_directory_iterator(dir / "pictures"))
        EXPECT_EQ(e.path().filename().string().find(".vorlix-"), std::string::npos) << e.path();
}

TEST(Cli, FixedSizeAndKeep) {
    TempFolder dir;
    Pattern(40, 20, PixelLayout::Indexed4).SaveToPath(dir / "a.bmp");
    const std::string before = ReadFile(dir / "a.bmp");
    CliResult keep = RunCli(Quoted(dir / "a.bmp"), dir);
    EXPECT_EQ(keep.status, 0) << keep.err;
    EXPECT_EQ(ReadFile(dir / "a.bmp"), before) << "keep without a resize changes no pixel";
    // Both sides are taken as given, so 40 x 20 becomes 10 x 30 without keeping its proportions.
    // The palette layout must survive the resize.
    CliResult fixed = RunCli("--size 10x30 --jobs 2 '" + dir / "a.bmp" + "'", dir);
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    Bitmap a = LoadBmp(dir / "a.bmp");
    EXPECT_EQ(a.Width(), 10);
    EXPECT_EQ(a.Height(), 30);
    EXPECT_EQ(a.Layout(), PixelLayout::Indexed4);
}

// A usage error exits with 2, writes one line to standard error and nothing to standard output.
// This test never creates x.bmp.
TEST(Cli, UsageErrors) {
    TempFolder dir;
    struct Case {
        const char* args;
        const char* message;
    };
    // The number cases sit at the edges: the colour items end at 11 and 12, and 16777216T is 2^24
    // times 2^40, or 2^64, one more than 64 bits hold.
    const Case cases[] = {
        {"", "no PATH"},
        {"--bogus x.bmp", "unknown option '--bogus'"},
        {"--zoom", "needs a value"},
        {"--zoom abc x.bmp", "--zoom: 'abc' is not a valid integer value"},
        {"--quality 101 x.bmp", "out of range"},
        {"--png-colors 12 x.bmp", "--png-colors: '12' is neither an item 0..11 nor one of true, 256,"},
        {"--gif-colors -1 x.bmp", "--gif-colors: '-1' is neither an item 0..12"},
        {"--to psd x.bmp", "'psd'"},
        {"--size 10 x.bmp", "WIDTHxHEIGHT"},
        {"--jobs 0 x.bmp", "out of range"},
        {"--max-pixels 1e6 x.bmp", "--max-pixels: '1e6' is not a valid integer value"},
        {"--zoom 50 --size 2x2 x.bmp", "--zoom and --size"},
        {"-0 x.bmp", "-0: no list to read NUL-separated (give --files-from"},
        {"--max-memory 2X x.bmp", "is not a size"},
        {"--max-memory 16777216T x.bmp", "out of range"},
        {"--max-memory -5 x.bmp", "is not a size"},
        {"--max-memory 0 x.bmp", "out of range"},
    };
    for (const Case& c : cases) {
        CliResult r = RunCli(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
    // A file whose name starts with a dash is named after --, which the message says.
    WriteFile(dir / "-dash.bmp", "x");
    const std::string err = dir / ".dash-err";
    // Run from inside the folder so that the argument itself begins with the dash; a path with the
    // folder in front would not look like an option.
    const std::string cmd = "cd '" + dir.Path() + "' && '" + VORLIX_CLI + "' -dash.bmp 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_EQ(ReadFile(err),
              "vorlix-cli: unknown option '-dash.bmp' (a PATH that starts with - goes after --, or as ./-dash.bmp)\n");
    CliResult help = RunCli("--help", dir);
    EXPECT_EQ(help.status, 0);
    for (const char* item : {"真彩色", "黑白2色", "彩色216色", "彩色20色", "--jobs", "--max-pixels", "--max-memory"})
        EXPECT_NE(help.out.find(item), std::string::npos) << item;
    EXPECT_EQ(RunCli("--version", dir).status, 0);
}

TEST(Cli, PixelLimitRefusesLargePictures) {
    TempFolder dir;
    Pattern(100, 100, PixelLayout::Bgr24).SaveToPath(dir / "a.bmp");
    const std::string before = ReadFile(dir / "a.bmp");
    // The picture has 100 x 100 = 10000 pixels, one over the limit. The limit counts the source,
    // since the 50 x 50 result would have only 2500.
    CliResult r = RunCli("--max-pixels 9999 --zoom 50 '" + dir / "a.bmp" + "'", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("limit"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "a.bmp"), before);
}

// The umask belongs to the whole process: workers must never set it, not even for a moment,
// or new files of other workers get its passing value.
TEST(CliThreads, NewFilesGetTheUmasksModeUnderJobs) {
    TempFolder dir;
    Bitmap tiny = Pattern(2, 2, PixelLayout::Bgr24);
    // Many tiny pictures make file creation a large part of the work, so eight workers often
    // create files at the same moment.
    for (int i = 0; i < 1500; ++i) tiny.SaveToPath(dir / std::to_string(i).append(".bmp"));
    // Set in this process because the program inherits it through the shell, and put back right
    // after the run so that other tests keep the old value. A new file asked for with 0666 then
    // gets 0640.
    const mode_t old = ::umask(027);
    CliResult r = RunCli("--jobs 8 --to png '" + dir.Path() + "'", dir);
    ::umask(old);
    EXPECT_EQ(r.status, 0) << r.err;
    int made = 0, wrong = 0;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        if (e.path().extension() != ".png") continue;
        ++made;
        struct stat st;
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        // Counted instead of checked one by one, so a failure gives one number and not up to 1500
        // messages.
        wrong += (st.st_mode & 07777) != 0640u;
    }
    // Without this, a run that wrote no PNG at all would pass the mode check.
    EXPECT_EQ(made, 1500);
    EXPECT_EQ(wrong, 0);
}

// The same files go through one worker and through four. The pictures, the report and the order of
// the status lines must not depend on which worker finishes first.
TEST(CliThreads, JobsGiveTheSequentialResult) {
    TempFolder one, many;
    for (TempFolder* d : {&one, &many}) {
        // Sizes grow from 30 x 20 to 86 x 44 and every third picture has a palette, so the jobs
        // take different times.
        for (int i = 0; i < 9; ++i)
            Pattern(30 + 7 * i, 20 + 3 * i, i % 3 ? PixelLayout::Bgr24 : PixelLayout::Indexed8)
                .SaveToPath(*d / PictureName(i));
        WriteFile(*d / "g.bmp", "broken");
        WriteFile(*d / "h.png", "not handled yet or broken");
    }
    CliResult a = RunCli("--jobs 1 --zoom 73 '" + one.Path() + "'", one);
    CliResult b = RunCli("--jobs 4 --zoom 73 '" + many.Path() + "'", many);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, 1);
    for (int i = 0; i < 9; ++i) {
        const std::string n = PictureName(i);
        EXPECT_EQ(ReadFile(one / n), ReadFile(many / n)) << n;
    }
    auto strip = [](std::string s, const std::string& dir) {
        // Each folder's own path becomes DIR, since the two temporary folders differ in name.
        for (size_t at; (at = s.find(dir)) != std::string::npos;) s.replace(at, dir.size(), "DIR");
        return s;
    };
    EXPECT_EQ(strip(ReportBody(a.out), one.Path()), strip(ReportBody(b.out), many.Path()));
    EXPECT_EQ(strip(a.err, one.Path()), strip(b.err, many.Path()));
}

// A BMP named .png is converted as a BMP, written as a PNG, and its line says what it was.
TEST(Cli, StatusLineSaysWhatAMislabelledFileWas) {
    TempFolder dir;
    // SaveToPath writes a BMP whatever the extension says.
    Pattern(6, 4, PixelLayout::Bgr24).SaveToPath(dir / "a.png");
    CliResult r = RunCli("--png-colors 0 " + Quoted(dir / "a.png"), dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[1/1] 成功:" + dir / "a.png" + " (a BMP picture named .png)\n"), std::string::npos) << r.err;
    const std::string written = ReadFile(dir / "a.png");
    // A PNG file starts with the byte 0x89, and the letters PNG follow it.
    EXPECT_EQ(written.substr(1, 3), "PNG");
}
