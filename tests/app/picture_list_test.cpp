// Gathering pictures: the list's order and sameness, the extension filter, folder search.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "app/app_fixture.h"
#include "app/picture_list.h"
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
    const Case cases[] = {{"a.jpg", true},        {"a.JPEG", true},    {"a.Jpe", true},       {"a.gif", true},
                          {"a.PNG", true},        {"a.bmp", true},     {"x.JFIF", false},     {"a.jpgx", false},
                          {"a", false},           {"a.", false},       {"dir.png/file", false}, {"/d/.png", true},
                          {"a.tar.gif", true},    {"a.txt", false}};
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
    WriteFile(dir / "x.jpg/inside.gif", "x");  // a folder named like a picture
    fs::create_directory_symlink(dir.Path(), dir / "loop");  // a link back up: never followed
    fs::create_directory_symlink(dir / "sub", dir / "linked.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);

    TPictureList l;
    GatherPaths({dir.Path() + "/./"}, l);
    const std::vector<std::string> want{dir / ".hidden.png",  dir / "a.JPG",       dir / "linked.png",
                                        dir / "pipe.bmp",     dir / "sub/d.png",   dir / "sub/deeper/e.bmp",
                                        dir / "x.jpg",        dir / "x.jpg/inside.gif"};
    EXPECT_EQ(l.Entries(), want);
}

TEST(CollectFolder, GatherMakesPathsAbsoluteAndEmptiesTheList) {
    TempFolder dir;
    WriteFile(dir / "a.bmp", "x");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.Path());
    TPictureList l;
    l.Add("/old.bmp");
    GatherPaths({"a.bmp", "./a.bmp", "sub/../a.bmp", "nothing.png", "nothing.txt", dir.Path()}, l);
    fs::current_path(cwd);
    EXPECT_EQ(l.Entries(), (std::vector<std::string>{dir / "a.bmp", dir / "nothing.png"}));
}
