// vorlix-cli on servers and clusters: output folders, targets already there, dates, path
// lists, shards, JSON reports read back by Python's json, signals, the man page and the
// completion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "app/cli/cli_options.h"
#include "app/messages/choices.h"
#include "codecs/png/png_image.h"
#include "codecs/registry.h"
#include "fixtures/cli_fixture.h"
#include "fixtures/route_fixture.h"
#include "ordinary_user.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

using namespace vorlix;
using namespace vorlix::testing;
namespace fs = std::filesystem;

namespace {

// One file's JSON line as Python's json read it (its strings turned back into bytes the
// way a file name is), or the summary.
struct JsonFile {
    int index = -1;
    std::string result, path, target, reason;
};
struct JsonReport {
    std::vector<JsonFile> files;
    std::map<std::string, std::string> summary;
    bool ok = false;
    std::string error;
};

// Python checks every line's members and types and hands the values back NUL-separated.
JsonReport ReadJsonReport(const std::string& jsonLines, const TempFolder& dir) {
    WriteFile(dir / ".report.json", jsonLines);
    WriteFile(dir / ".read.py", R"(import json, sys
out = []
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
assert lines[-1] == "", "the report ends with a line end"
objs = [json.loads(l) for l in lines[:-1]]
assert objs and objs[-1].get("summary") is True, "the last line is the summary"
fields = ["index", "path", "target", "result", "reason"]
for o in objs[:-1]:
    keys = list(o)
    assert keys[:5] == fields and keys[-1] == "ms" and keys[5:-1] in ([], ["kind", "args"], ["kind", "args", "errno"]), keys
    if "kind" in o:
        assert o["kind"] and all(isinstance(a, str) for a in o["args"]), o
    if o["path"].endswith("/missing.bmp"):
        assert o["kind"] == "cannot_look_at" and o["errno"] == 2 and o["args"] == [o["path"]], o
    assert isinstance(o["index"], int) and isinstance(o["ms"], float) and o["ms"] >= 0
    assert o["result"] in ("converted", "animation", "failed", "skipped"), o["result"]
    b = lambda s: s.encode("utf-8", "surrogateescape")
    out.append(b"\t".join([str(o["index"]).encode(), o["result"].encode(), b(o["path"]), b(o["target"]), b(o["reason"])]))
s = objs[-1]
assert list(s) == ["summary", "shard", "run", "listed", "files", "converted", "animation", "failed", "skipped", "stopped", "time", "ms"], list(s)
for r in ("converted", "animation", "failed", "skipped"):
    assert s[r] == sum(1 for o in objs[:-1] if o["result"] == r), r
out.append(b"\t".join(f"{k}={v}".encode() for k, v in s.items()))
open(sys.argv[2], "wb").write(b"\0".join(out))
)");
    JsonReport report;
    const std::string cmd = "/usr/bin/python3 '" + dir / ".read.py" + "' '" + dir / ".report.json" + "' '" +
                            dir / ".report.out" + "' 2>'" + dir / ".report.err" + "'";
    if (std::system(cmd.c_str()) != 0) {
        report.error = ReadFile(dir / ".report.err");
        return report;
    }
    const std::string all = ReadFile(dir / ".report.out");
    std::vector<std::string> records;
    for (size_t from = 0;;) {
        size_t to = all.find('\0', from);
        records.push_back(all.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos) break;
        from = to + 1;
    }
    auto split = [](const std::string& s) {
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t tab; (tab = s.find('\t', from)) != std::string::npos; from = tab + 1)
            parts.push_back(s.substr(from, tab - from));
        parts.push_back(s.substr(from));
        return parts;
    };
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        std::vector<std::string> p = split(records[i]);
        if (p.size() != 5) return report;
        report.files.push_back({std::stoi(p[0]), p[1], p[2], p[3], p[4]});
    }
    for (const std::string& kv : split(records.back())) {
        const size_t eq = kv.find('=');
        report.summary[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    report.ok = true;
    return report;
}

void Bmp(const std::string& path, int w = 12, int h = 8) {
    fs::create_directories(fs::path(path).parent_path());
    Pattern(w, h, PixelLayout::Bgr24).SaveToPath(path);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).string());
    return files;
}

}  // namespace

// A tree below a PATH keeps its shape below DIR; a file named directly lands in DIR itself;
// keep writes the converted file there too; no source changes; an animation is copied.
TEST(CliOutputDir, TreesFilesAnimationsAndUntouchedSources) {
    TempFolder dir;
    Bmp(dir / "photos/a.bmp");
    Bmp(dir / "photos/2019/x.bmp");
    Bmp(dir / "photos/2019/deep/x.bmp");
    Put(dir, "gif-suite/animated_loop.gif", "photos/2019/anim.gif");
    Bmp(dir / "loose/single.bmp");
    std::map<std::string, std::string> before;
    for (const std::string& f : FilesBelow(dir / "photos")) before[f] = ReadFile(dir / "photos/" + f);
    const std::string single = ReadFile(dir / "loose/single.bmp");

    CliRun png = RunCliArgs({"--to", "png", "--output-dir", "out/png", "photos", "loose/single.bmp"}, dir.Path());
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(FilesBelow(dir / "out/png"), (std::set<std::string>{"a.png", "2019/x.png", "2019/deep/x.png",
                                                                  "2019/anim.png", "2019/anim.gif", "single.png"}));
    EXPECT_EQ(ReadFile(dir / "out/png/2019/anim.gif"), before["2019/anim.gif"]) << "an animation is copied unchanged";
    EXPECT_TRUE(Contains(png.err, "成功:2019/deep/x.bmp\n")) << png.err;
    EXPECT_TRUE(Contains(png.err, "成功:loose/single.bmp\n")) << png.err;
    EXPECT_TRUE(Contains(png.out, "【gif动画】：\n" + dir / "photos/2019/anim.gif\n")) << png.out;

    CliRun keep = RunCliArgs({"--zoom", "50", "--output-dir", dir / "out/keep", "photos"}, dir.Path());
    EXPECT_EQ(keep.status, 0) << keep.err;
    EXPECT_EQ(FilesBelow(dir / "out/keep"),
              (std::set<std::string>{"a.bmp", "2019/x.bmp", "2019/deep/x.bmp", "2019/anim.gif"}));
    Bitmap half;
    half.LoadFromPath(dir / "out/keep/2019/deep/x.bmp");
    EXPECT_EQ(half.Width(), 6);

    for (const auto& [f, bytes] : before) EXPECT_EQ(ReadFile(dir / "photos/" + f), bytes) << f;
    EXPECT_EQ(ReadFile(dir / "loose/single.bmp"), single);
    EXPECT_EQ(FilesBelow(dir / "photos").size(), before.size()) << "nothing new beside the sources";
}

// Two sources that reach one output, and an output folder that holds the sources: the list
// order decides, the later file fails, nothing is overwritten.
TEST(CliOutputDir, CollisionsAreRefusedInListOrder) {
    TempFolder dir;
    Bmp(dir / "a/x.bmp", 10, 10);
    Bmp(dir / "b/x.bmp", 20, 20);
    Pattern(30, 30, PixelLayout::Bgr24).SaveToPath(dir / "x.bmp");
    CliRun r = RunCliArgs({"--to", "png", "--output-dir", "out", "b", "a"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    TPNGObject png;
    png.LoadFromPath(dir / "out/x.png");
    EXPECT_EQ(png.Width(), 10) << "a/x.bmp comes first in the list";
    EXPECT_TRUE(Contains(r.out, "【未转换成功】：\n" + dir / "b/x.bmp\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, "失败:x.bmp (Not converted: \"")) << r.err;

    // The output folder is the sources' own folder: keep would write over them.
    const std::string source = ReadFile(dir / "x.bmp");
    CliRun over = RunCliArgs({"--zoom", "50", "--output-dir", ".", "x.bmp"}, dir.Path());
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(Contains(over.err, "is the source itself")) << over.err;
    EXPECT_EQ(ReadFile(dir / "x.bmp"), source);
}

// The output folder inside the tree searched is not searched again: a second run finds the
// same pictures as the first, and writes no out/out.
TEST(CliOutputDir, TheOutputFolderIsLeftOutOfTheSearch) {
    TempFolder dir;
    Bmp(dir / "photos/a.bmp");
    Bmp(dir / "photos/sub/b.bmp");
    for (int run = 0; run < 2; ++run) {
        CliRun r = RunCliArgs({"--to", "png", "--output-dir", "photos/out", "photos"}, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "需要转换 2个图片,实际转换2个图片")) << run << r.out;
    }
    EXPECT_EQ(FilesBelow(dir / "photos/out"), (std::set<std::string>{"a.png", "sub/b.png"}));
    // Named another way (through a link), it is the same folder.
    fs::create_directory_symlink("photos/out", dir / "link");
    CliRun r = RunCliArgs({"--to", "png", "--output-dir", "link", "photos"}, dir.Path());
    EXPECT_TRUE(Contains(r.out, "需要转换 2个图片,实际转换2个图片")) << r.out;
}

TEST(CliExisting, OverwriteSkipFail) {
    struct Case {
        const char* mode;
        int status;
        bool replaced;
        const char* status_line;
        const char* report_section;
    } cases[] = {
        {"overwrite", 0, true, "[1/2] 成功:a.bmp\n", nullptr},
        {"skip", 0, false, "[1/2] 跳过:a.bmp (The target \"", "【跳过】：\n"},
        {"fail", 1, false, "[1/2] 失败:a.bmp (The target \"", "【未转换成功】：\n"},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        Bmp(dir / "a.bmp");
        Bmp(dir / "b.bmp");
        WriteFile(dir / "a.png", "an unrelated file that was never listed");
        CliRun r = RunCliArgs({"--to", "png", "--existing", c.mode, "a.bmp", "b.bmp"}, dir.Path());
        EXPECT_EQ(r.status, c.status) << c.mode << r.err;
        EXPECT_EQ(ReadFile(dir / "a.png") != "an unrelated file that was never listed", c.replaced) << c.mode;
        EXPECT_TRUE(fs::exists(dir / "b.png")) << c.mode;
        EXPECT_TRUE(Contains(r.err, c.status_line)) << c.mode << ": " << r.err;
        if (c.report_section) {
            EXPECT_TRUE(Contains(r.out, c.report_section + dir / "a.bmp\n")) << r.out;
        }
        const int converted = c.replaced ? 2 : 1;
        EXPECT_TRUE(Contains(r.out, "需要转换 2个图片,实际转换" + std::to_string(converted) + "个图片")) << r.out;
    }
    // Keep writes over the source itself, which is never "a target already there".
    TempFolder dir;
    Bmp(dir / "a.bmp");
    EXPECT_EQ(RunCliArgs({"--existing", "fail", "--zoom", "50", "a.bmp"}, dir.Path()).status, 0);
}

// A new output gets no more permission than its source: a private picture's PNG is private,
// beside it and in an output folder.
TEST(CliOutputs, NewOutputsGetNoMoreThanTheirSourcesMode) {
    struct Case {
        mode_t source;
        bool outputDir;
        mode_t output;
    } cases[] = {{0600, false, 0600}, {0600, true, 0600},  {0640, false, 0640},
                 {0644, true, 0644},  {0755, false, 0644}, {0400, true, 0400}};
    const mode_t old = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.source << (c.outputDir ? " into out" : " beside"));
        TempFolder dir;
        Bmp(dir / "private.bmp");
        ASSERT_EQ(::chmod((dir / "private.bmp").c_str(), c.source), 0);
        std::vector<std::string> args{"--to", "png", "private.bmp"};
        if (c.outputDir) args.insert(args.begin(), {"--output-dir", "out"});
        CliRun r = RunCliArgs(args, dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::stat((dir / (c.outputDir ? "out/private.png" : "private.png")).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.output);
    }
    ::umask(old);
}

// An output name that is a link to nothing makes no file where the link points: the
// picture fails with the reason.
TEST(CliOutputs, DanglingLinkAtTheTargetFails) {
    TempFolder dir;
    Bmp(dir / "tree/h.bmp");
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere/made.png", dir / "tree/h.png");
    CliRun r = RunCliArgs({"--to", "png", "tree/h.bmp"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "失败:tree/h.bmp (Cannot create file")) << r.err;
    EXPECT_TRUE(Contains(r.err, "which does not exist; no file is made through it")) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(CliKeepDates, OutputsGetTheSourceTime) {
    TempFolder dir;
    Bmp(dir / "a.bmp");
    Bmp(dir / "b.bmp");
    const struct timespec old[2] = {{978307200, 0}, {978307200, 123456789}};  // 2001-01-01
    for (const char* f : {"a.bmp", "b.bmp"}) ASSERT_EQ(::utimensat(AT_FDCWD, (dir / f).c_str(), old, 0), 0);
    auto mtime = [&](const std::string& f) {
        struct stat st {};
        ::stat((dir / f).c_str(), &st);
        return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    EXPECT_EQ(RunCliArgs({"--to", "png", "--keep-dates", "a.bmp"}, dir.Path()).status, 0);
    EXPECT_EQ(mtime("a.png"), std::make_pair(old[1].tv_sec, old[1].tv_nsec));
    EXPECT_EQ(RunCliArgs({"--zoom", "50", "--keep-dates", "b.bmp"}, dir.Path()).status, 0);
    EXPECT_EQ(mtime("b.bmp"), std::make_pair(old[1].tv_sec, old[1].tv_nsec)) << "rewritten over itself";
    EXPECT_EQ(RunCliArgs({"--to", "gif", "a.bmp"}, dir.Path()).status, 0);
    EXPECT_NE(mtime("a.gif").first, old[1].tv_sec) << "only when asked";

    // An animation carried into the output folder over a file that skip leaves alone: that
    // file keeps its bytes and its time.
    Put(dir, "gif-suite/animated_loop.gif", "anim.gif");
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "anim.gif").c_str(), old, 0), 0);
    WriteFile(dir / "out/anim.gif", "someone else's");
    const struct timespec other[2] = {{1104537600, 0}, {1104537600, 0}};  // 2005-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "out/anim.gif").c_str(), other, 0), 0);
    CliRun carry = RunCliArgs({"--to", "png", "--output-dir", "out", "--existing", "skip", "--keep-dates", "anim.gif"},
                              dir.Path());
    EXPECT_EQ(carry.status, 0) << carry.err;
    EXPECT_EQ(mtime("out/anim.png"), std::make_pair(old[1].tv_sec, old[1].tv_nsec));
    EXPECT_EQ(ReadFile(dir / "out/anim.gif"), "someone else's");
    EXPECT_EQ(mtime("out/anim.gif").first, other[1].tv_sec);
}

// Names a line cannot hold reach vorlix-cli through a NUL-separated list; lines of a plain
// list keep their spaces; status lines stay one line per file.
TEST(CliFilesFrom, OddNamesLinesAndNuls) {
    TempFolder dir;
    const std::vector<std::string> names = {"new\nline.bmp", " lead space.bmp", "-dash.bmp", "caf\xe9.bmp",
                                            "tab\there.bmp"};
    for (const std::string& n : names) Bmp(dir / n);
    Bmp(dir / "folder/inside.bmp");
    std::string nul;
    for (const std::string& n : names) nul += n + '\0';
    nul += "folder";
    CliRun r = RunCliArgs({"--to", "png", "-0", "--files-from", "-"}, dir.Path(), nul);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& n : names) EXPECT_TRUE(fs::exists(dir / ChangeExtension(n, ".png"))) << n;
    EXPECT_TRUE(fs::exists(dir / "folder/inside.png"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 6) << r.err;
    EXPECT_TRUE(Contains(r.err, "成功:new\\nline.bmp\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "成功:caf\\xe9.bmp\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "成功:tab\\there.bmp\n")) << r.err;

    // One a line from a file, after the PATH arguments; an empty line is no entry.
    WriteFile(dir / "list.txt", " lead space.bmp\n\n-dash.bmp\n");
    CliRun lines = RunCliArgs({"--to", "gif", "--files-from", "list.txt", "--", "folder/inside.bmp"}, dir.Path());
    EXPECT_EQ(lines.status, 0) << lines.err << lines.out;
    EXPECT_TRUE(fs::exists(dir / " lead space.gif"));
    EXPECT_TRUE(fs::exists(dir / "-dash.gif"));
    EXPECT_TRUE(fs::exists(dir / "folder/inside.gif"));
    EXPECT_EQ(RunCliArgs({"--files-from", "missing.txt"}, dir.Path()).status, 2);

    // Two lists are both read, in their order: the first is not dropped for the second.
    WriteFile(dir / "more.txt", "tab\there.bmp\n");
    CliRun two = RunCliArgs({"--to", "jpg", "--files-from", "list.txt", "--files-from", "more.txt"}, dir.Path());
    EXPECT_EQ(two.status, 0) << two.err << two.out;
    for (const char* n : {" lead space.jpg", "-dash.jpg", "tab\there.jpg"}) EXPECT_TRUE(fs::exists(dir / n)) << n;
}

// Shards of one list: each file in exactly one, together the list; the reports' counts
// cover their shard, and their indexes place each file in the whole list.
TEST(CliShard, ShardsCoverEveryFileOnce) {
    TempFolder dir;
    for (int i = 0; i < 11; ++i) Bmp(dir / ("p/f" + std::to_string(i) + ".bmp"));
    std::map<int, std::string> seen;
    int total = 0;
    for (int k = 0; k < 3; ++k) {
        // Into a folder of their own: written beside the sources, one shard's outputs would
        // be pictures for the shards gathered after it.
        CliRun r = RunCliArgs(
            {"--to", "png", "--output-dir", "out", "--report", "json", "--shard", std::to_string(k) + "/3", "p"},
            dir.Path());
        EXPECT_EQ(r.status, 0) << r.err;
        JsonReport report = ReadJsonReport(r.out, dir);
        ASSERT_TRUE(report.ok) << report.error << r.out;
        EXPECT_EQ(report.summary["shard"], std::to_string(k) + "/3");
        EXPECT_EQ(report.summary["listed"], "11");
        EXPECT_EQ(report.summary["files"], std::to_string(report.files.size()));
        EXPECT_TRUE(Contains(r.err, "[1/" + std::to_string(report.files.size()) + "] ")) << r.err;
        for (const JsonFile& f : report.files) {
            EXPECT_EQ(f.index % 3, k);
            EXPECT_TRUE(seen.emplace(f.index, f.path).second) << f.path << " twice";
        }
        total += static_cast<int>(report.files.size());
    }
    EXPECT_EQ(total, 11);
    EXPECT_EQ(seen.size(), 11u);
    EXPECT_EQ(seen.rbegin()->first, 10);
    for (int i = 0; i < 11; ++i) EXPECT_TRUE(fs::exists(dir / ("out/f" + std::to_string(i) + ".png"))) << i;
}

// Every shard decides collisions on the whole list: the shards together convert and refuse
// exactly what one process does, beside the sources and into an output folder, and the
// merged report says so.
TEST(CliShard, CollisionsAreDecidedOnTheWholeList) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, int>> sources;  // name, width
        std::string written;                               // an output, and the width it must have
        int width, converted;
    } cases[] = {
        {{"--to", "png", "x.bmp", "x.png"}, {{"x.bmp", 20}, {"x.png", 10}}, "x.png", 10, 1},
        {{"--to", "png", "--output-dir", "out", "a/x.bmp", "b/x.bmp", "c/y.bmp", "d/y.bmp"},
         {{"a/x.bmp", 11}, {"b/x.bmp", 12}, {"c/y.bmp", 13}, {"d/y.bmp", 14}},
         "out/y.png",
         13,
         2},
    };
    const std::string merge = std::string(VORLIX_SOURCE_DIR) + "/tools/cluster/merge-reports";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempFolder dir;
        for (const auto& [name, width] : c.sources) {
            if (LowerExtension(name) == ".png") {
                Bmp(dir / "tmp.bmp", width, 5);
                ASSERT_EQ(RunCliArgs({"--to", "png", "tmp.bmp"}, dir.Path()).status, 0);
                fs::rename(dir / "tmp.png", dir / name);
                fs::remove(dir / "tmp.bmp");
            } else {
                Bmp(dir / name, width, 5);
            }
        }
        int failed = 0;
        for (int k = 0; k < 2; ++k) {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), {"--report", "json", "--shard", std::to_string(k) + "/2"});
            CliRun r = RunCliArgs(args, dir.Path());
            WriteFile(dir / ("r" + std::to_string(k) + ".json"), r.out);
            JsonReport report = ReadJsonReport(r.out, dir);
            ASSERT_TRUE(report.ok) << report.error << r.out;
            failed += std::stoi(report.summary["failed"]);
        }
        EXPECT_EQ(failed, static_cast<int>(c.sources.size()) - c.converted);
        TPNGObject png;
        png.LoadFromPath(dir / c.written);
        EXPECT_EQ(png.Width(), c.width) << "the file one process writes there";
        const std::string cmd = "cd '" + dir.Path() + "' && '" + merge + "' r0.json r1.json >m.txt 2>m.err";
        EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << ReadFile(dir / "m.err");
        EXPECT_TRUE(Contains(ReadFile(dir / "m.txt"), "需要转换 " + std::to_string(c.sources.size()) +
                                                          "个图片,实际转换" + std::to_string(c.converted) + "个图片"))
            << ReadFile(dir / "m.txt");
    }
}

// Every kind of result as Python reads it, the status lines still on standard error, and a
// PATH that names nothing failed by its path.
TEST(CliReportJson, EveryResultReadByPython) {
    TempFolder dir;
    Bmp(dir / "ok.bmp");
    Bmp(dir / "skip.bmp");
    WriteFile(dir / "skip.png", "there already");
    WriteFile(dir / "broken.bmp", "BMnot really");
    Put(dir, "gif-suite/animated_loop.gif", "anim.gif");
    Bmp(dir / "odd\"name\\\x01.bmp");
    CliRun r = RunCliArgs({"--to", "png", "--existing", "skip", "--report", "json", "ok.bmp", "skip.bmp", "broken.bmp",
                           "anim.gif", "odd\"name\\\x01.bmp", "missing.bmp"},
                          dir.Path());
    EXPECT_EQ(r.status, 1) << r.err;
    JsonReport report = ReadJsonReport(r.out, dir);
    ASSERT_TRUE(report.ok) << report.error << r.out;
    std::map<std::string, JsonFile> byName;
    for (const JsonFile& f : report.files) byName[FileNamePart(f.path)] = f;
    ASSERT_EQ(byName.size(), 6u) << r.out;
    EXPECT_EQ(byName["ok.bmp"].result, "converted");
    EXPECT_EQ(byName["ok.bmp"].target, dir / "ok.png");
    EXPECT_EQ(byName["skip.bmp"].result, "skipped");
    EXPECT_TRUE(Contains(byName["skip.bmp"].reason, "exists"));
    EXPECT_EQ(byName["broken.bmp"].result, "failed");
    EXPECT_FALSE(byName["broken.bmp"].reason.empty());
    EXPECT_EQ(byName["anim.gif"].result, "animation");
    EXPECT_EQ(byName["odd\"name\\\x01.bmp"].result, "converted");
    EXPECT_EQ(byName["missing.bmp"].result, "failed");
    EXPECT_EQ(byName["missing.bmp"].path, dir / "missing.bmp");
    EXPECT_EQ(byName["missing.bmp"].reason, "No such file or directory");
    EXPECT_EQ(report.summary["failed"], "2");
    EXPECT_EQ(report.summary["stopped"], "False");
    EXPECT_TRUE(Contains(r.err, "失败:missing.bmp (No such file or directory)\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "成功:odd\"name\\\\\\x01.bmp\n")) << r.err;
}

TEST(CliReport, MissingPathFailsInTheTextReport) {
    TempFolder dir;
    Bmp(dir / "a.bmp");
    CliRun r = RunCliArgs({"a.bmp", "nothing-here", "gone.png"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "需要转换 3个图片,实际转换1个图片")) << r.out;
    EXPECT_TRUE(Contains(r.out, "【未转换成功】：\n" + dir / "gone.png\n" + dir / "nothing-here\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, "失败:nothing-here (No such file or directory)")) << r.err;
}

TEST(CliStatusLines, QuietAndVerbose) {
    TempFolder dir;
    Bmp(dir / "a.bmp");
    CliRun quiet = RunCliArgs({"-q", "--to", "png", "a.bmp"}, dir.Path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(Contains(quiet.out, "实际转换1个图片"));
    CliRun verbose = RunCliArgs({"--verbose", "--to", "jpg", "a.bmp"}, dir.Path());
    EXPECT_EQ(verbose.status, 0);
    EXPECT_TRUE(Contains(verbose.err, "[1/1] 成功:a.bmp (")) << verbose.err;
    EXPECT_TRUE(Contains(verbose.err, " ms, BmpToJpeg)\n")) << verbose.err;
}

TEST(CliOptions, UsageErrorsOfTheBatchOptions) {
    TempFolder dir;
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--existing", "replace", "x.bmp"}, "'replace' is not one of overwrite, skip, fail"},
        {{"--shard", "4/4", "x.bmp"}, "K/N"},
        {{"--shard", "1", "x.bmp"}, "K/N"},
        {{"--report", "xml", "x.bmp"}, "'xml'"},
        {{"--output-dir="}, "no folder"},
        {{"--files-from"}, "needs a value"},
    };
    for (const auto& [args, message] : cases) {
        CliRun r = RunCliArgs(args, dir.Path());
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_TRUE(Contains(r.err, message)) << r.err;
    }
    CliRun version = RunCliArgs({"--version"}, dir.Path());
    EXPECT_TRUE(Contains(version.out, "libjpeg")) << version.out;
    EXPECT_TRUE(Contains(version.out, "zlib 1.")) << version.out;
    EXPECT_TRUE(Contains(version.out, "libdeflate 1.")) << version.out;
    EXPECT_TRUE(Contains(version.out, "Little CMS 2.")) << version.out;
}

// A stop while the list is still coming through a pipe whose writer stays open ends the
// run then, not when the list ends: nothing converts and the report says the run stopped.
TEST(CliSignals, StopWhileTheListIsReadEndsTheRun) {
    TempFolder dir;
    Bmp(dir / "a.bmp");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string out = dir / ".out", err = dir / ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::chdir(dir.Path().c_str()) != 0) ::_exit(127);
        ::dup2(fds[0], 0), ::dup2(o, 1), ::dup2(e, 2);
        ::close(fds[0]), ::close(fds[1]);
        ClearLanguage();
        ::execl(VORLIX_CLI, VORLIX_CLI, "--to", "png", "--files-from", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[0]);
    ASSERT_EQ(::write(fds[1], "a.bmp\n", 6), 6);
    // The stop comes once it waits in the kernel for more of the list.
    const auto waiting = [pid] {
        const std::string wchan = ReadFile("/proc/" + std::to_string(pid) + "/wchan");
        return Contains(wchan, "pipe_read") || Contains(wchan, "poll");
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!waiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int raw = 0;
    pid_t ended = 0;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((ended = ::waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::close(fds[1]);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
        FAIL() << "still reading the list after the stop";
    }
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 128 + SIGTERM) << raw;
    EXPECT_TRUE(Contains(ReadFile(out), "【已停止】")) << ReadFile(out);
    EXPECT_FALSE(fs::exists(dir / "a.png"));
}

// SIGTERM, SIGINT, SIGHUP and SIGPIPE: no new file starts, the files under way are given up
// (they fail, no target of theirs appears and no temporary file is left), every target there
// is whole, no source changes, the report covers what was done and says the run stopped, and
// the exit status tells the signal. The last two runs write named temporary files, as file
// systems without O_TMPFILE make them; the last gets its signal twice, which ends it at once.
TEST(CliSignals, StopAbandonsTheFilesUnderWayAndLeavesNoTemporaries) {
    struct Case {
        int signal;
        bool named, twice;
    } cases[] = {{SIGTERM, false, false}, {SIGINT, false, false}, {SIGHUP, true, false}, {SIGPIPE, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        TempFolder dir;
        const auto name = [](int i, const char* ext) { return "p/f" + std::to_string(1000 + i) + ext; };
        for (int i = 0; i < 300; ++i) Bmp(dir / name(i, ".bmp"), 200, 150);
        const std::string source = ReadFile(dir / name(0, ".bmp"));
        if (c.named) ::setenv("VORLIX_NAMED_TEMPORARIES", "1", 1);
        const pid_t pid = StartCli({"--jobs", "4", "--to", "png", "--png-colors", "1", "p"}, dir.Path());
        ::unsetenv("VORLIX_NAMED_TEMPORARIES");
        // The stop comes once the run is under way: after its first status line.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ReadFile(dir / ".err").find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(::kill(pid, c.signal), 0);
        if (c.twice) {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
        }
        CliRun r = WaitCli(pid, dir.Path());
        for (const std::string& f : FilesBelow(dir / "p")) {
            const std::string ext = LowerExtension(f);
            EXPECT_TRUE(ext == ".bmp" || ext == ".png") << "left behind: " << f;
            EXPECT_NE(FileNamePart(f).rfind(kTemporaryFilePrefix, 0), 0u) << "left behind: " << f;
        }
        int converted = 0;
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(ReadFile(dir / name(i, ".bmp")), source) << name(i, ".bmp");
            if (!fs::exists(dir / name(i, ".png"))) continue;
            TPNGObject png;
            png.LoadFromPath(dir / name(i, ".png"));
            EXPECT_EQ(png.Width(), 200) << name(i, ".png");
            EXPECT_EQ(png.Height(), 150) << name(i, ".png");
            ++converted;
        }
        EXPECT_LT(converted, 300);
        // Ended at once by the second signal, or stopped by the first with its report.
        if (c.twice) {
            EXPECT_TRUE(r.status == 128 + SIGTERM || r.status == 128 + c.signal) << r.status;
            continue;
        }
        EXPECT_EQ(r.status, 128 + c.signal) << r.err;
        EXPECT_TRUE(Contains(r.out, "【已停止】")) << r.out;
        EXPECT_TRUE(Contains(r.out, "实际转换" + std::to_string(converted) + "个图片")) << r.out;
        // Every failure is a file given up, and with four under way at the stop, one at least.
        int failed = 0, abandoned = 0;
        for (size_t at = 0; (at = r.err.find("失败:", at)) != std::string::npos; ++at) {
            ++failed;
            const size_t end = r.err.find('\n', at);
            abandoned += Contains(r.err.substr(at, end - at), "(The run was stopped before this file was written)");
        }
        EXPECT_EQ(failed, abandoned) << r.err;
        EXPECT_GE(abandoned, 1) << r.err;
    }
}

// A report that does not reach its reader (standard output on a full disk, or closed) is a
// failed run: exit status 1 and a message. With standard output closed, no picture opened
// by the run takes its place and receives the report.
TEST(CliReport, AReportThatCannotBeWrittenFailsTheRun) {
    struct Case {
        const char* redirect;
        const char* format;
        const char* reason;
    } cases[] = {{">/dev/full", "text", "No space left on device"},
                 {">/dev/full", "json", "No space left on device"},
                 {">&-", "text", "standard output is closed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.redirect) + " " + c.format);
        TempFolder dir;
        Bmp(dir / "a.bmp", 40, 30);
        const std::string cmd = "cd '" + dir.Path() + "' && '" + VORLIX_CLI + "' --to png --report " + c.format +
                                " a.bmp " + c.redirect + " 2>err";
        const int raw = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
        EXPECT_TRUE(Contains(ReadFile(dir / "err"), std::string("vorlix-cli: cannot write the report: ") + c.reason))
            << ReadFile(dir / "err");
        TPNGObject png;
        png.LoadFromPath(dir / "a.png");
        EXPECT_EQ(png.Width(), 40);
    }
}

// The man page renders without a warning and has an entry for every option that --help lists; the
// completion offers each of them.
TEST(CliDocs, ManPageAndCompletionKnowEveryOption) {
    TempFolder dir;
    const std::string page = std::string(VORLIX_SOURCE_DIR) + "/app/cli/vorlix-cli.1";
    const std::string cmd =
        "MANWIDTH=80 man --warnings -l '" + page + "' >'" + dir / "man.txt" + "' 2>'" + dir / "man.err" + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "man.err"), "");
    const std::string rendered = ReadFile(dir / "man.txt");
    const std::string completion = ReadFile(std::string(VORLIX_SOURCE_DIR) + "/app/cli/vorlix-cli.bash-completion");
    const std::string help = cli::HelpText();
    int options = 0;
    for (size_t at = 0; (at = help.find("--", at)) != std::string::npos;) {
        size_t end = at + 2;
        while (end < help.size() && (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-')) ++end;
        const std::string option = help.substr(at, end - at);
        at = end;
        if (option.size() <= 2) continue;
        ++options;
        // An entry of its own: a line that starts with it (or with its short form, then it).
        const std::regex entry("\n {7}(-[a-z0-9], )?" + option + "( |\n)");
        EXPECT_TRUE(std::regex_search(rendered, entry)) << option << " has no entry in the man page";
        EXPECT_TRUE(Contains(completion, option + " ") || Contains(completion, option + "\n") ||
                    Contains(completion, option + ")") || Contains(completion, option + "|"))
            << option << " is not in the completion";
    }
    EXPECT_GE(options, 18);
    // The completion as bash runs it: the values of an option, the colour names in the order
    // of the table the parser reads, which the man page lists in the same order.
    const auto complete = [&](const std::string& words) {
        const std::string script = "source '" + std::string(VORLIX_SOURCE_DIR) +
                                   "/app/cli/vorlix-cli.bash-completion'; COMP_WORDS=(vorlix-cli " + words +
                                   "); COMP_CWORD=2; _vorlix_cli; echo \"${COMPREPLY[*]}\" >'" + dir / "c.txt" + "'";
        WriteFile(dir / "c.sh", script);
        EXPECT_EQ(std::system(("bash '" + dir / "c.sh" + "'").c_str()), 0);
        std::string out = ReadFile(dir / "c.txt");
        return out.substr(0, out.size() - 1);
    };
    EXPECT_EQ(complete("--existing s"), "skip");
    EXPECT_EQ(complete("--gif-colors 1"), "128 16");
    const auto inTheManPage = [&](const char* option, const auto& items) {
        std::string names;
        size_t at = rendered.find(std::string(option) + " COLORS");
        for (size_t i = 0; i < std::size(items); ++i) {
            names += std::string(names.empty() ? "" : " ") + items[i].Name;
            // The next line of the list: the item's number, then its name.
            const std::string row = std::to_string(i) + " ";
            bool found = false;
            while (!found && at != std::string::npos && (at = rendered.find('\n', at)) != std::string::npos) {
                ++at;
                const size_t first = rendered.find_first_not_of(' ', at);
                if (first == std::string::npos || rendered.compare(first, row.size(), row) != 0) continue;
                const size_t name = rendered.find_first_not_of(' ', first + row.size());
                found = name != std::string::npos &&
                        rendered.compare(name, std::strlen(items[i].Name) + 1, std::string(items[i].Name) + " ") == 0;
            }
            EXPECT_TRUE(found) << option << " " << items[i].Name << " is not in its place in the man page";
            if (!found) return;
        }
        EXPECT_EQ(complete(std::string(option) + " ''"), names);
    };
    inTheManPage("--png-colors", kPngColorItems);
    inTheManPage("--gif-colors", kGifColorItems);
    // Every kind the registry reads: in the man page's list and among the completion's files.
    for (const TCodec* codec : AllCodecs())
        for (const std::string& extension : codec->Extensions()) {
            EXPECT_TRUE(Contains(ReadFile(page), ".IR " + extension + " ,") ||
                        Contains(ReadFile(page), ".I " + extension + "\n"))
                << extension << " is not in the man page";
            EXPECT_TRUE(Contains(completion, "*" + extension + "|") || Contains(completion, "*" + extension + ")"))
                << extension << " is not among the completion's files";
        }
}

// merge-reports prints the text report one process prints, reasons included, and refuses
// reports that do not make up one whole run.
TEST(CliMergeReports, OneProcesssReportAndRefusesAnIncompleteSetOfShards) {
    TempFolder dir;
    for (int i = 0; i < 4; ++i) Bmp(dir / ("p/f" + std::to_string(i) + ".bmp"));
    WriteFile(dir / "p/g.bmp", "BM");
    for (int k = 0; k < 2; ++k) {
        CliRun r = RunCliArgs({"--report", "json", "--shard", std::to_string(k) + "/2", "p"}, dir.Path());
        WriteFile(dir / ("r" + std::to_string(k) + ".json"), r.out);
    }
    const std::string merge = std::string(VORLIX_SOURCE_DIR) + "/tools/cluster/merge-reports";
    auto run = [&](const std::string& args) {
        const std::string cmd = "cd '" + dir.Path() +
                                "' && env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG VORLIX_CLI='" + VORLIX_CLI +
                                "' '" + merge + "' " + args + " >m.txt 2>m.err";
        return WEXITSTATUS(std::system(cmd.c_str()));
    };
    EXPECT_EQ(run("r0.json r1.json"), 1) << ReadFile(dir / "m.err");
    const std::string merged = ReadFile(dir / "m.txt"), one = RunCliArgs({"p"}, dir.Path()).out;
    EXPECT_TRUE(Contains(merged, "需要转换 5个图片,实际转换4个图片")) << merged;
    EXPECT_TRUE(Contains(merged, "【失败原因】：\n" + dir / "p/g.bmp\n    ")) << merged;
    EXPECT_EQ(merged.substr(merged.find('\n')), one.substr(one.find('\n')));
    // A stopped shard: the merged report says so, as one process's does.
    std::string stopped = ReadFile(dir / "r1.json");
    stopped.replace(stopped.find("\"stopped\":false"), 15, "\"stopped\":true");
    WriteFile(dir / "stopped.json", stopped);
    EXPECT_EQ(run("r0.json stopped.json"), 1) << ReadFile(dir / "m.err");
    EXPECT_TRUE(Contains(ReadFile(dir / "m.txt"), "需要转换 5个图片,实际转换4个图片\n【已停止】\n\n"))
        << ReadFile(dir / "m.txt");
    EXPECT_EQ(run("r0.json"), 2);
    EXPECT_TRUE(Contains(ReadFile(dir / "m.err"), "shard 1 of 2 missing")) << ReadFile(dir / "m.err");
    EXPECT_EQ(run("r0.json r0.json"), 2);
    WriteFile(dir / "cut.json", ReadFile(dir / "r1.json").substr(0, 40));
    EXPECT_EQ(run("r0.json cut.json"), 2);
    // A shard of another run: other options, or another list of as many files.
    Bmp(dir / "q/g0.bmp");
    Bmp(dir / "q/g1.bmp");
    Bmp(dir / "q/g2.bmp");
    Bmp(dir / "q/g3.bmp");
    const std::vector<std::pair<std::vector<std::string>, std::string>> others = {
        {{"--zoom", "50", "p"}, "other options"}, {{"q"}, "another list"}};
    for (const auto& [args, what] : others) {
        std::vector<std::string> a = args;
        a.insert(a.begin(), {"--report", "json", "--shard", "1/2"});
        WriteFile(dir / "other.json", RunCliArgs(a, dir.Path()).out);
        EXPECT_EQ(run("r0.json other.json"), 2) << what;
        EXPECT_TRUE(Contains(ReadFile(dir / "m.err"), "is of another run")) << what << ReadFile(dir / "m.err");
    }
}

// Names that hold control characters, line separators or bytes that are not UTF-8 are
// escaped in the text report, the same in one process's and in the merged shards'.
TEST(CliMergeReports, NamesAreEscapedAsOneProcessEscapesThem) {
    TempFolder dir;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"p/new\nline.bmp", "p/new\\nline.bmp"},      {"p/sep\xE2\x80\xA8.bmp", "p/sep\\u2028.bmp"},
        {"p/caf\xE9.bmp", "p/caf\\xe9.bmp"},          {"p/esc\x1b[2J.bmp", "p/esc\\x1b[2J.bmp"},
        {"p/back\\slash.bmp", "p/back\\\\slash.bmp"},
    };
    for (const auto& [name, shown] : names) WriteFile(dir / name, "BMnot a picture");
    CliRun one = RunCliArgs({"p"}, dir.Path());
    for (int k = 0; k < 2; ++k)
        WriteFile(dir / ("r" + std::to_string(k) + ".json"),
                  RunCliArgs({"--report", "json", "--shard", std::to_string(k) + "/2", "p"}, dir.Path()).out);
    const std::string merge = std::string(VORLIX_SOURCE_DIR) + "/tools/cluster/merge-reports";
    const std::string cmd = "cd '" + dir.Path() + "' && '" + merge + "' r0.json r1.json >m.txt 2>m.err";
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 1) << ReadFile(dir / "m.err");
    const std::string merged = ReadFile(dir / "m.txt");
    const auto body = [](const std::string& text) { return text.substr(text.find('\n')); };
    EXPECT_EQ(body(merged), body(one.out));
    for (const auto& [name, shown] : names) {
        std::string line = "\n";
        line.append(dir / shown).append("\n");
        EXPECT_TRUE(Contains(one.out, line)) << shown << "\n" << one.out;
        EXPECT_TRUE(Contains(merged, line)) << shown << "\n" << merged;
    }
}

// A folder that cannot be read fails by its path, in the report and on its status line,
// and the run says so in its exit status; the rest converts. Run as an ordinary user, for
// whom the folder is closed (root reads it whatever its mode).
TEST(CliReport, UnreadableFolderFailsByItsPath) {
    TempFolder dir;
    Bmp(dir / "p/ok.bmp");
    Bmp(dir / "p/locked/x.bmp");
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(dir / "p", fs::perms::all);
    fs::permissions(dir / "p/locked", fs::perms::none);
    const std::string outcome = testing_util::AsOrdinaryUser([&]() -> std::string {
        CliRun r = RunCliArgs({"--to", "png", "p"}, dir.Path());
        if (r.status != 1) return "status " + std::to_string(r.status) + ": " + r.err;
        if (!Contains(r.err, "失败:locked (")) return "no failure line: " + r.err;
        if (!Contains(r.out, "需要转换 2个图片,实际转换1个图片")) return "counts: " + r.out;
        if (!Contains(r.out, "【未转换成功】：\n" + dir / "p/locked\n")) return "report: " + r.out;
        if (!fs::exists(dir / "p/ok.png")) return "ok.bmp was not converted";
        return "";
    });
    fs::permissions(dir / "p/locked", fs::perms::owner_all);
    EXPECT_EQ(outcome, "");
}
