// Routes inside a run: one run never overwrites its own sources, a mixed folder's report,
// the same files and report for any number of jobs, and the picture registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

#include "app/picture_list.h"
#include "convert/conversion_run.h"
#include "convert/routes.h"
#include "convert/target_collisions.h"
#include "fixtures/route_fixture.h"
#include "fixtures/route_oracles.h"

using namespace vorlix;
using namespace vorlix::testing;
namespace fs = std::filesystem;

namespace {

class Reasons : public TRunObserver {
public:
    std::map<std::string, std::string> failures;
    void OnFileDone(int, const std::string& path, ConvertResult result, const TFileReason& reason) override {
        if (result == ConvertResult::Failed) failures[path] = reason.Text;
    }
};

struct Outcome {
    std::vector<std::string> failed;
    std::map<std::string, std::string> reasons;
};

Outcome RunOver(const std::vector<std::string>& paths, PictureKind target, int jobs = 1) {
    ConversionSettings settings;
    settings.JpegQuality = 90;
    settings.PngColors = TPngColors::TrueColor;
    settings.TargetFormat = target;
    Reasons observer;
    TConversionRun run;
    run.Jobs = jobs;
    const TRunReport report = run.Run(settings, paths, observer);
    return {report.FailedPaths(), observer.failures};
}

}  // namespace

// photo.jpg and photo.png to JPG: the PNG's output would replace the JPEG the run also
// converts, so the PNG fails and writes nothing; the JPEG is its own picture afterwards.
TEST(RunTargets, AnEntryNeverOverwritesAnotherSource) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        TempFolder dir;
        const std::string jpg = Put(dir, "ijg/testorig.jpg", "photo.jpg");
        const std::string png = Put(dir, "pngsuite/png/basn2c08.png", "photo.png");
        const RgbImage photo = DecodeJpeg(jpg);
        const std::string pngBytes = ReadFile(png);
        const Outcome o = RunOver({png, jpg}, PictureKind::Jpeg, jobs);
        EXPECT_EQ(o.failed, std::vector<std::string>{png});
        EXPECT_NE(o.reasons.at(png).find(jpg), std::string::npos) << o.reasons.at(png);
        EXPECT_EQ(ReadFile(png), pngBytes);
        const RgbImage now = DecodeJpeg(jpg);
        ASSERT_EQ(now.width, photo.width) << "still the photograph, not the 32 x 32 PNG";
        EXPECT_LE(Compare(now, photo).mean, 6.0);
    }
}

// The other direction and a shared target: decided by list order.
TEST(RunTargets, CollisionsByListOrder) {
    TempFolder dir;
    const std::string jpg = Put(dir, "ijg/testorig.jpg", "photo.jpg");
    const std::string png = Put(dir, "pngsuite/png/basn2c08.png", "photo.png");
    // To PNG the JPEG's output is the listed PNG: the JPEG fails, the PNG converts itself.
    Outcome o = RunOver({jpg, png}, PictureKind::Png);
    EXPECT_EQ(o.failed, std::vector<std::string>{jpg});
    EXPECT_EQ(DecodePng(png).width, 32);

    // a.JPG and a.jpg are two files here; both would write a.png: the first in list order does.
    TempFolder two;
    const std::string upper = Put(two, "ijg/testorig.jpg", "a.JPG");
    Put(two, "pngsuite/png/basn2c08.png", "small.png");
    ASSERT_EQ(ConvertFile(two / "small.png", TableSettings(PictureKind::Jpeg)), ConvertResult::Done);
    fs::remove(two / "small.png");
    fs::rename(two / "small.jpg", two / "a.jpg");
    o = RunOver({two / "a.jpg", upper}, PictureKind::Png);
    EXPECT_EQ(o.failed, std::vector<std::string>{two / "a.jpg"});
    EXPECT_NE(o.reasons.at(two / "a.jpg").find("already written for"), std::string::npos)
        << o.reasons.at(two / "a.jpg");
    EXPECT_EQ(DecodePng(two / "a.png").width, 227);
}

TEST(RunTargets, TargetCollisionsTable) {
    TempFolder dir;
    for (const char* n : {"p.jpg", "p.png", "q.gif", "q.bmp", "r.JPG", "r.jpeg"}) WriteFile(dir / n, "x");
    ASSERT_EQ(::link((dir / "p.jpg").c_str(), (dir / "hard.jpg").c_str()), 0);
    const std::vector<std::string> list{dir / "hard.jpg", dir / "p.jpg", dir / "p.png", dir / "q.bmp",
                                        dir / "q.gif",    dir / "r.JPG", dir / "r.jpeg"};
    auto refused = [&](PictureKind target) {
        std::vector<std::string> names;
        const std::vector<TRefusal> why = TargetCollisions(list, target);
        for (size_t i = 0; i < list.size(); ++i)
            if (!why[i].Text.empty()) names.push_back(FileNamePart(list[i]));
        return names;
    };
    // A second link to one file is one file: converting it twice would resize it twice.
    EXPECT_EQ(refused(KeepFormat), (std::vector<std::string>{"p.jpg"}));
    EXPECT_EQ(refused(PictureKind::Jpeg), (std::vector<std::string>{"p.jpg", "p.png", "q.gif"}));
    EXPECT_EQ(refused(PictureKind::Png), (std::vector<std::string>{"p.jpg", "q.gif", "r.jpeg"}));
    EXPECT_EQ(refused(PictureKind::Gif), (std::vector<std::string>{"p.jpg", "q.bmp", "r.jpeg"}));
    // Said as what it is, not as a target another entry wrote.
    for (PictureKind target : {KeepFormat, PictureKind::Png})
        EXPECT_EQ(TargetCollisions(list, target)[1].Info, (TErrorInfo{ErrorKind::SameFileListed, {dir / "hard.jpg"}}));
}

// One rule beside the sources and in an output folder: an output that keeps its source's
// name is that source's, any other goes to the first entry that reaches it.
TEST(RunTargets, OneCollisionRuleWithAndWithoutAnOutputFolder) {
    struct Case {
        std::vector<const char*> names;
        PictureKind target;
        std::vector<const char*> refused;
    } cases[] = {
        {{"rose.jpg", "rose.png"}, PictureKind::Png, {"rose.jpg"}},
        {{"x.bmp", "x.png"}, PictureKind::Png, {"x.bmp"}},
        {{"a.bmp", "a.jpg"}, PictureKind::Png, {"a.jpg"}},
        {{"s.gif", "s.jpg", "s.png"}, PictureKind::Gif, {"s.jpg", "s.png"}},
        {{"k.bmp", "k.jpg"}, KeepFormat, {}},
    };
    for (const Case& c : cases) {
        for (const bool elsewhere : {false, true}) {
            SCOPED_TRACE(std::string(c.names[0]) + (elsewhere ? " into out" : " beside"));
            TempFolder dir;
            std::vector<std::string> list;
            for (const char* n : c.names) {
                WriteFile(dir / n, "x");
                list.push_back(dir / n);
            }
            ConversionSettings settings = TableSettings(c.target);
            if (elsewhere) {
                auto outputs = std::make_shared<OutputOptions>();
                outputs->Dir = dir / "out";
                settings.Outputs = outputs;
            }
            const std::vector<TRefusal> why = TargetCollisions(list, TouchedFilesOf(list, settings));
            std::vector<std::string> refused, wanted;
            for (size_t i = 0; i < list.size(); ++i)
                if (!why[i].Text.empty()) refused.push_back(FileNamePart(list[i]));
            for (const char* n : c.refused) wanted.emplace_back(n);
            EXPECT_EQ(refused, wanted);
        }
    }
}

namespace {

struct CliResult {
    int status = -1;
    std::string out, err;
};

CliResult RunCli(const std::string& args) {
    TempFolder logs;
    const std::string cmd =
        std::string("'") + VORLIX_CLI + "' " + args + " >'" + (logs / "out") + "' 2>'" + (logs / "err") + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(logs / "out"), ReadFile(logs / "err")};
}

std::string WithoutTimeLine(const std::string& report) {
    const size_t at = report.find("\n\n");
    return at == std::string::npos ? report : report.substr(at + 2);
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// One picture of every kind, an animation, a broken file, a text file and a collision.
void MixedFolder(const TempFolder& dir) {
    Put(dir, "ijg/testorig.jpg", "photo.jpg");
    Put(dir, "ijg/testimgint.jpg", "photo2.JPEG");
    Put(dir, "pngsuite/png/basn6a08.png", "alpha.png");
    Put(dir, "pngsuite/png/basi3p02.png", "sub/pal.png");
    Put(dir, "gif-suite/static_transparent.gif", "still.gif");
    Put(dir, "gif-suite/animated_loop.gif", "anim.gif");
    Put(dir, "ijg/vgl_6434_0018a.bmp", "wide.bmp");
    Put(dir, "pngsuite/bmp/basn2c08.bmp", "sub/rgb.bmp");
    Put(dir, "pngsuite/png/basn2c08.png", "wide.png");  // wide.bmp -> wide.png collides under PNG
    WriteFile(dir / "broken.png", "\x89PNG\r\n\x1a\n-- cut --");
    WriteFile(dir / "notes.txt", "not a picture");
}

}  // namespace

TEST(RunCli, MixedFolderReport) {
    TempFolder dir;
    fs::create_directories(dir / "sub");
    MixedFolder(dir);
    const std::string wideBmp = ReadFile(dir / "wide.bmp");
    const CliResult r = RunCli("--to png --zoom 50 --jobs 2 '" + dir.Path() + "'");
    EXPECT_EQ(r.status, 1);
    const std::string want = "【Vorlix分析】\n需要转换 10个图片,实际转换8个图片\n\n【未转换成功】：\n" +
                             dir / "broken.png" + "\n" + dir / "wide.bmp" + "\n【gif动画】：\n" + dir / "anim.gif" +
                             "\n";
    // The designed pieces, then the reasons.
    const std::string body = WithoutTimeLine(r.out);
    EXPECT_EQ(body.substr(0, body.find("【失败原因】：\n" + dir / "broken.png\n")), want);
    EXPECT_NE(r.err.find("失败:wide.bmp (Not converted: it would overwrite"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "photo.png") && fs::exists(dir / "photo2.png") && fs::exists(dir / "sub/rgb.png"));
    EXPECT_EQ(DecodePng(dir / "wide.png").width, 16) << "the listed wide.png, converted itself";
    EXPECT_EQ(ReadFile(dir / "wide.bmp"), wideBmp);
    EXPECT_EQ(DecodePng(dir / "photo.png").width, 114);  // 113.5 to the even neighbour
}

// Named for the threaded tests, so that it also runs with vorlix-cli built under TSan.
TEST(RunThreads, JobsOneAndEightAreByteIdentical) {
    TempFolder one, eight;
    for (const TempFolder* d : {&one, &eight}) {
        fs::create_directories(*d / "sub");
        MixedFolder(*d);
    }
    for (const char* args :
         {"--to gif --zoom 70", "--to jpg --quality 55", "--to png --size 40x30", "--to keep --zoom 90"}) {
        SCOPED_TRACE(args);
        const CliResult a = RunCli(std::string(args) + " --jobs 1 '" + one.Path() + "'");
        const CliResult b = RunCli(std::string(args) + " --jobs 8 '" + eight.Path() + "'");
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(Replace(WithoutTimeLine(a.out), one.Path(), "DIR"),
                  Replace(WithoutTimeLine(b.out), eight.Path(), "DIR"));
        EXPECT_EQ(Replace(a.err, one.Path(), "DIR"), Replace(b.err, eight.Path(), "DIR"));
        for (const auto& e : fs::recursive_directory_iterator(one.Path())) {
            if (!e.is_regular_file()) continue;
            const std::string rel = fs::relative(e.path(), one.Path()).string();
            ASSERT_TRUE(fs::exists(eight / rel)) << rel;
            EXPECT_TRUE(ReadFile(e.path().string()) == ReadFile(eight / rel)) << rel;
        }
    }
}
