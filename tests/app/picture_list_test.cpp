// Gathering pictures: the list's order and sameness, the extension filter, folder search.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "app/picture_list.h"
#include "fixtures/app_fixture.h"
#include "ordinary_user.h"
#include "platform/exceptions.h"

using namespace vorlix;
using namespace vorlix::testing;
namespace fs = std::filesystem;

TEST(PictureList, SortedCaseInsensitiveAndExactDuplicatesOnly) {
    TPictureList l;
    EXPECT_TRUE(l.Add("/p/b.jpg"));
    EXPECT_TRUE(l.Add("/p/A.jpg"));
    EXPECT_TRUE(l.Add("/p/a.JPG"));  // another file on a case-sensitive disk
    EXPECT_TRUE(l.Add("/p/a.jpg"));
    EXPECT_FALSE(l.Add("/p/b.jpg"));
    EXPECT_TRUE(l.Add("/p/_x.jpg"));
    EXPECT_EQ(l.Entries(), (std::vector<std::string>{"/p/_x.jpg", "/p/A.jpg", "/p/a.JPG", "/p/a.jpg", "/p/b.jpg"}));
    EXPECT_THROW(l[5], Exception);
    l.Delete(0);
    EXPECT_EQ(l[0], "/p/A.jpg");
}

TEST(PictureList, PictureExtensions) {
    struct Case {
        const char* path;
        bool picture;
    };
    const Case cases[] = {{"a.jpg", true},     {"a.JPEG", true}, {"a.Jpe", true},         {"a.gif", true},
                          {"a.PNG", true},     {"a.bmp", true},  {"x.JFIF", false},       {"a.jpgx", false},
                          {"a", false},        {"a.", false},    {"dir.png/file", false}, {"/d/.png", true},
                          {"a.tar.gif", true}, {"a.txt", false}};
    for (const Case& c : cases) EXPECT_EQ(IsPictureExtension(c.path), c.picture) << c.path;
    TPictureList l;
    for (const char* p : {"/a.txt", "/b.GIF", "/c", "/d.jfif", "/e.jpe"}) l.Add(p);
    FilterPictureList(l);
    EXPECT_EQ(l.Entries(), (std::vector<std::string>{"/b.GIF", "/e.jpe"}));
}

TEST(CollectFolder, SearchesLikeADrop) {
    TempFolder dir;
    WriteFile(dir / "a.JPG", "x");
    WriteFile(dir / "b.txt", "x");
    WriteFile(dir / "c", "x");
    WriteFile(dir / ".hidden.png", "x");
    WriteFile(dir / "sub/d.png", "x");
    WriteFile(dir / "sub/deeper/e.bmp", "x");
    WriteFile(dir / ".secret/f.png", "x");
    WriteFile(dir / "x.jpg/inside.gif", "x");                // a folder named like a picture
    fs::create_directory_symlink(dir.Path(), dir / "loop");  // a link back up: never followed
    fs::create_directory_symlink(dir / "sub", dir / "linked.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);

    TPictureList l;
    GatherPaths({dir.Path() + "/./"}, l);
    const std::vector<std::string> want{dir / ".hidden.png", dir / "a.JPG",           dir / "linked.png",
                                        dir / "pipe.bmp",    dir / "sub/d.png",       dir / "sub/deeper/e.bmp",
                                        dir / "x.jpg",       dir / "x.jpg/inside.gif"};
    EXPECT_EQ(l.Entries(), want);
}

// Paths are made absolute through the file system, so one file reached through a link to
// a folder, "." or ".." is one entry, and "L/.." is where the system goes from L.
TEST(CollectFolder, GatherMakesPathsAbsoluteAndEmptiesTheList) {
    TempFolder dir;
    WriteFile(dir / "a.bmp", "x");
    WriteFile(dir / "elsewhere/b.bmp", "x");
    WriteFile(dir / "elsewhere/sub/c.bmp", "x");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "elsewhere/sub", dir / "L");
    fs::create_directory_symlink(dir / "elsewhere", dir / "E");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    TPictureList l;
    l.Add("/old.bmp");
    GatherPaths({"a.bmp", "./a.bmp", "sub/../a.bmp", "L/../b.bmp", "E/b.bmp", "E/sub/", "gone/../a.bmp", "nothing.png",
                 "nothing.txt", dir.Path()},
                l);
    fs::current_path(cwd);
    EXPECT_EQ(l.Entries(),
              (std::vector<std::string>{dir / "a.bmp", dir / "elsewhere/b.bmp", dir / "elsewhere/sub/c.bmp",
                                        dir / "gone/../a.bmp", dir / "nothing.png"}));
}

// What the search cannot read is reported with its reason, and what is gathered stays the
// same: folders that cannot be read or searched, and entries too deep for the system.
TEST(CollectFolder, ReportsWhatItCannotRead) {
    TempFolder dir;
    WriteFile(dir / "top/ok.bmp", "x");
    WriteFile(dir / "top/locked/in.bmp", "x");
    WriteFile(dir / "top/blind/seen.bmp", "x");
    WriteFile(dir / "top/blind/notes", "x");
    WriteFile(dir / "top/blind/inner/deep.bmp", "x");
    // A chain of folders past what a path can hold, with a picture at its end.
    std::string deep = dir / "top/deep";
    fs::create_directory(deep);
    int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string level(200, 'd');
    for (int i = 0; i < 22; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    ::close(::openat(fd, "far.bmp", O_CREAT | O_WRONLY, 0644));
    ::close(fd);
    ::chmod((dir / "top/locked").c_str(), 0);
    ::chmod((dir / "top/blind").c_str(), 0644);  // readable, not searchable
    for (const char* sub : {"", "/top", "/top/deep"}) ::chmod((dir.Path() + sub).c_str(), 0755);
    const std::string outcome = testing_util::AsOrdinaryUser([&]() -> std::string {
        TPictureList quiet, told;
        std::vector<GatherProblem> problems;
        GatherPaths({dir / "top"}, quiet);
        GatherPaths({dir / "top"}, told, &problems);
        if (quiet.Entries() != told.Entries()) return "the problems changed what was gathered";
        const std::vector<std::string> want{dir / "top/blind/seen.bmp", dir / "top/ok.bmp"};
        if (told.Entries() != want) return "gathered " + std::to_string(told.Count()) + " entries";
        // The deep chain is reported at the first folder whose path is too long to look at.
        std::string tooDeep = deep;
        while (tooDeep.size() + 1 + level.size() < PATH_MAX) tooDeep += "/" + level;
        tooDeep += "/" + level;
        std::vector<std::string> got;
        for (const GatherProblem& p : problems) got.push_back(p.path + ": " + p.reason);
        std::sort(got.begin(), got.end());
        const std::vector<std::string> expected{
            dir / "top/blind/inner: Permission denied", dir / "top/blind/notes: Permission denied",
            tooDeep + ": File name too long", dir / "top/locked: Permission denied"};
        if (got != expected) {
            std::string text = "problems:";
            for (const std::string& g : got) text += "\n" + g.substr(0, 120);
            return text;
        }
        return "";
    });
    ::chmod((dir / "top/locked").c_str(), 0755);
    ::chmod((dir / "top/blind").c_str(), 0755);
    EXPECT_EQ(outcome, "");
    // The deep chain is removed from its own end: no path can reach it.
    std::function<void(int)> removeAll = [&](int folder) {
        const int sub = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
        if (sub >= 0) {
            removeAll(sub);
            ::close(sub);
            ::unlinkat(folder, level.c_str(), AT_REMOVEDIR);
        }
        ::unlinkat(folder, "far.bmp", 0);
    };
    fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    removeAll(fd);
    ::close(fd);
}

// A PATH that cannot be made absolute is left out and reported, never resolved from "/".
TEST(CollectFolder, PathWithoutAWorkingFolderIsAProblem) {
    TempFolder dir;
    const int back = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    const std::string level(200, 'd');
    int depth = 0;
    for (; depth < 25 && ::mkdir(level.c_str(), 0755) == 0 && ::chdir(level.c_str()) == 0; ++depth) {
    }
    WriteFile("/tmp/vorlix-gather-" + std::to_string(::getpid()) + "/y.bmp", "x");
    TPictureList l;
    std::vector<GatherProblem> problems;
    GatherPaths({"tmp/vorlix-gather-" + std::to_string(::getpid()) + "/y.bmp"}, l, &problems);
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(level.c_str());
    }
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);
    fs::remove_all("/tmp/vorlix-gather-" + std::to_string(::getpid()));
    EXPECT_EQ(l.Count(), 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].reason.find("the working folder cannot be named"), std::string::npos) << problems[0].reason;
}

// Adding many paths at once gives what adding them one by one gives.
TEST(PictureList, AddAllMatchesAddingOneByOne) {
    const std::vector<std::string> start{"/p/m.png", "/p/B.gif"};
    const std::vector<std::string> more{"/p/b.gif", "/p/B.gif", "/p/a.JPG", "/p/a.jpg", "/p/z.bmp", "/p/a.jpg",
                                        "/p/_.png", "/p/m.png", "/p/A.jpg", "/p/ä.png", "/p/Z.bmp"};
    TPictureList one, all;
    for (const std::string& p : start) one.Add(p), all.Add(p);
    for (const std::string& p : more) one.Add(p);
    all.AddAll(more);
    EXPECT_EQ(all.Entries(), one.Entries());
}

namespace {
double FastestGatherSeconds(const std::vector<std::string>& paths) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        TPictureList l;
        const auto start = std::chrono::steady_clock::now();
        GatherPaths(paths, l);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(l.Count(), static_cast<int>(paths.size()));
    }
    return best;
}
}  // namespace

// Gathering sorts once: ten times the paths take about ten times as long (a loose bound,
// for a loaded machine; inserting each into the sorted list gives about 100).
TEST(CollectFolder, GatheringTimeGrowsLinearly) {
    TempFolder dir;
    auto paths = [&](int n) {
        std::vector<std::string> out;
        for (int i = n; i > 0; --i) out.push_back(dir / ("p" + std::to_string(1000000 + i) + ".png"));
        return out;
    };
    const double ratio = FastestGatherSeconds(paths(50000)) / FastestGatherSeconds(paths(5000));
    EXPECT_LT(ratio, 35.0);
}
