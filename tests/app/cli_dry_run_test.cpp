// vorlix-cli --dry-run: every target, collision and skip decided and told, nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "fixtures/cli_fixture.h"
#include "ordinary_user.h"

using namespace vorlix;
using namespace vorlix::testing;
namespace fs = std::filesystem;

namespace {

// Every file below root with its bytes, and every folder.
std::map<std::string, std::string> Tree(const std::string& root) {
    // A sorted map, so the order in which the iterator meets the entries plays no part when two
    // trees are compared.
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        // The run's own .in, .out and .err lie in the folder the program is started in, so they
        // are left out. The match is a prefix at the start of the relative path: the same name
        // deeper down, as o/.out, would still count.
        if (name.rfind(".out", 0) == 0 || name.rfind(".err", 0) == 0 || name.rfind(".in", 0) == 0) continue;
        // A folder gets an entry too, so even an empty output folder made by a dry run changes the
        // tree.
        tree[name] = e.is_regular_file() ? ReadFile(e.path().string()) : std::string("<folder>");
    }
    return tree;
}

// A GIF of two 1x1 frames.
std::string TwoFrameGif() {
    // The lengths, 19 here and 15 below, are passed because the bytes hold zeros; without them the
    // string would end at the first zero.
    const std::string screen("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const std::string frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    return screen + frame + frame + ";";
}

}  // namespace

TEST(CliDryRun, TellsEveryTargetCollisionAndSkipAndWritesNothing) {
    TempFolder dir;
    fs::create_directories(dir / "p/sub");
    Pattern(8, 8, PixelLayout::Bgr24).SaveToPath(dir / "p/a.bmp");
    Pattern(8, 8, PixelLayout::Bgr24).SaveToPath(dir / "p/sub/b.bmp");
    Pattern(8, 8, PixelLayout::Bgr24).SaveToPath(dir / "p/sub/c.bmp");
    WriteFile(dir / "p/anim.gif", TwoFrameGif());
    WriteFile(dir / "o/a.png", "there already");
    WriteFile(dir / "o/sub/c.png", "there already too");
    // Taken once everything is in place; all three runs below are held against this one snapshot.
    const auto before = Tree(dir.Path());
    // p/sub/b.bmp is reached twice, through the folder p and by its own name, and must be planned
    // once. The files already in o stand where a.bmp and sub/c.bmp would go.
    CliRun r = RunCliArgs(
        {"--dry-run", "--to", "png", "--existing", "skip", "--output-dir", "o", "p", "p/sub/b.bmp", "p/b.bmp"},
        dir.Path());
    EXPECT_EQ(Tree(dir.Path()), before) << "a dry run wrote something";
    EXPECT_EQ(r.status, 1) << r.err;  // p/b.bmp names nothing
    EXPECT_EQ(r.err, "");
    // The plan ends at the first blank line. Without one, npos + 2 wraps to 1, a single character
    // is left and the comparison fails.
    const std::string plan = r.out.substr(0, r.out.find("\n\n") + 2);
    // Files found through p are told relative to it, while the missing one keeps the name as
    // given. The animation has two targets: a still PNG and the GIF beside it.
    EXPECT_EQ(plan, "a.bmp: 跳过 (The target \"" + dir / "o/a.png" + "\" exists)\n" + "anim.gif -> " +
                        dir / "o/anim.png" + ", " + dir / "o/anim.gif" + " (gif动画)\n" +
                        "p/b.bmp: 失败 (No such file or directory)\n" + "sub/b.bmp -> " + dir / "o/sub/b.png\n" +
                        "sub/c.bmp: 跳过 (The target \"" + dir / "o/sub/c.png" + "\" exists)\n\n");
    // Five are a, anim, p/b, sub/b and sub/c; the two counted as converted are anim and sub/b, the
    // skipped and the failed left out.
    EXPECT_NE(r.out.find("需要转换 5个图片,实际转换2个图片\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::string("【试运行】：未写入任何文件\n").size()),
              "【试运行】：未写入任何文件\n");

    // The same plan as JSON, marked as a dry run; in English, the report's words.
    CliRun json = RunCliArgs({"-n", "--to", "png", "--report", "json", "--output-dir", "o", "p/anim.gif"}, dir.Path());
    EXPECT_EQ(Tree(dir.Path()), before);
    EXPECT_NE(json.out.find("\"result\":\"animation\",\"reason\":\"would write " + dir / "o/anim.png" +
                            " and carry the animation over to " + dir / "o/anim.gif\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(",\"dry_run\":true,"), std::string::npos) << json.out;
    // Without --to each file keeps its kind, so the planned target is the source itself.
    CliRun en = RunCliArgs({"-n", "p/sub"}, dir.Path(), "", {"LANG=en_GB.UTF-8"});
    EXPECT_EQ(Tree(dir.Path()), before);
    // rfind from position 0 matches only at the very start, so nothing may come before the plan.
    EXPECT_EQ(en.out.rfind("b.bmp -> " + dir / "p/sub/b.bmp\nc.bmp -> " + dir / "p/sub/c.bmp\n\nReport time: ", 0), 0u)
        << en.out;
    EXPECT_NE(en.out.find("[Dry run]: nothing was written\n"), std::string::npos) << en.out;
}

// What the real run then does, file by file: a dry run opens each source and looks at each
// target's folder and file as the write would, so a file the run fails is not planned as
// written. Run as an ordinary user, whom modes stop (root writes whatever they say).
TEST(CliDryRun, FailsWhatTheRunFails) {
    TempFolder dir;
    fs::create_directories(dir / "p/ro");
    for (const char* name : {"p/ok.bmp", "p/unread.bmp", "p/ro/a.bmp", "p/locked.bmp", "p/spot.bmp", "p/to.bmp"})
        Pattern(4, 4, PixelLayout::Bgr24).SaveToPath(dir / name);
    WriteFile(dir / "p/locked.png", "root's, not nobody's to replace");
    fs::create_directory(dir / "p/spot.png");
    fs::create_symlink(dir / "nowhere.bmp", dir / "p/dangling.bmp");
    // A link to nothing in the target's place: the name is taken although no file can be opened
    // through it.
    fs::create_symlink(dir / "nowhere.png", dir / "p/to.png");
    fs::create_directory(dir / "q");
    // The ordinary user must be able to create files here, the run's .in, .out and .err among
    // them.
    fs::permissions(dir.Path(), fs::perms::all);
    fs::permissions(dir / "p", fs::perms::all);
    // Others may list and read p/ro but not write there, so p/ro/a.bmp opens while a target beside
    // it can't be created.
    fs::permissions(dir / "p/ro", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "p/unread.bmp", fs::perms::none);
    const std::vector<std::string> files{"p/ok.bmp",   "p/unread.bmp", "p/ro/a.bmp",    "p/locked.bmp",
                                         "p/spot.bmp", "p/to.bmp",     "p/dangling.bmp"};
    // Each file's result and reason; a file written is told as converted in both.
    auto outcomes = [](const std::string& json) {
        // Captures path, result and reason, and passes over the target. Each string pattern takes
        // a backslash with the character after it, so an escaped quote doesn't end the string.
        static const std::regex line(
            R"re("path":"((?:[^"\\]|\\.)*)","target":"(?:[^"\\]|\\.)*","result":"(\w+)","reason":"((?:[^"\\]|\\.)*)")re");
        std::map<std::string, std::string> found;
        for (std::sregex_iterator m(json.begin(), json.end(), line), end; m != end; ++m)
            found[(*m)[1]] = (*m)[2].str() + ((*m)[2] == "converted" ? "" : ": " + (*m)[3].str());
        return found;
    };
    // Mismatches are gathered as text and handed back, so the expectation itself stands outside
    // the call.
    const std::string outcome = testing_util::AsOrdinaryUser([&]() -> std::string {
        std::string wrong;
        // In turn: beside the source, a new folder below a read-only one, the read-only one, a
        // file as the folder, a path below a file, and a limit of 10 pixels against pictures of 4
        // x 4 = 16.
        for (const std::vector<std::string>& options : {std::vector<std::string>{"--to", "png"},
                                                        {"--to", "png", "--output-dir", "p/ro/out"},
                                                        {"--to", "png", "--output-dir", "p/ro"},
                                                        {"--to", "png", "--output-dir", "p/locked.png"},
                                                        {"--to", "png", "--output-dir", "p/locked.png/x"},
                                                        {"--to", "png", "--max-pixels", "10"}}) {
            std::vector<std::string> args = options;
            args.push_back("--report");
            args.push_back("json");
            args.insert(args.end(), files.begin(), files.end());
            std::vector<std::string> dry = args;
            dry.insert(dry.begin(), "--dry-run");
            // The plan comes first: the real run may write p/ok.png and so change what a later
            // plan finds.
            const auto planned = outcomes(RunCliArgs(dry, dir.Path()).out);
            const auto done = outcomes(RunCliArgs(args, dir.Path()).out);
            // Without this, a report in which the pattern matched nothing on either side would
            // pass, since the loop below walks only what was done.
            if (planned.size() != files.size()) wrong += "planned " + std::to_string(planned.size()) + " files\n";
            for (const auto& [path, result] : done)
                if (planned.count(path) == 0 || planned.at(path) != result)
                    wrong += options.back() + " " + path + ": planned \"" +
                             (planned.count(path) ? planned.at(path) : "nothing") + "\", done \"" + result + "\"\n";
            std::error_code ec;
            // The first set writes p/ok.png beside its source; it goes so that the next set starts
            // from the same files.
            fs::remove(dir / "p/ok.png", ec);
        }
        return wrong;
    });
    fs::permissions(dir / "p/unread.bmp", fs::perms::owner_all);
    fs::permissions(dir / "p/ro", fs::perms::owner_all);
    EXPECT_EQ(outcome, "");
}
