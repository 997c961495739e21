// Streams, paths and the pixel limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/folder.h"
#include "platform/limits.h"
#include "platform/stream.h"
#include "temp_folder.h"

using namespace vorlix;
namespace fs = std::filesystem;
using testing_util::Temp;

TEST(Streams, ReadsAndWritesLittleAndBigEndian) {
    TMemoryStream m;
    m.WriteU16LE(0x1234);
    m.WriteU32BE(0xA1B2C3D4);
    m.WriteU32LE(7);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadU16LE(), 0x1234);
    EXPECT_EQ(m.ReadU32BE(), 0xA1B2C3D4u);
    EXPECT_EQ(m.Remaining(), 4);
    uint8_t buf[8];
    EXPECT_THROW(m.ReadBuffer(buf, 5), EReadError);
}

// Opening for reading takes regular files only: nothing that is missing, no folder, and no
// FIFO, whose open would block until a writer came.
TEST(Streams, ReadingRefusesMissingFilesFifosAndFolders) {
    Temp t;
    EXPECT_THROW(TFileStream(t / "none", FileMode::Read), EFOpenError);
    ASSERT_EQ(::mkfifo((t / "fifo.bmp").c_str(), 0600), 0);
    EXPECT_THROW(TFileStream(t / "fifo.bmp", FileMode::Read), EFOpenError) << "a FIFO must not block";
    EXPECT_THROW(TFileStream(t.path.string(), FileMode::Read), EFOpenError);
}

// A path made absolute names the file the system opens for it.
TEST(Paths, AbsoluteThroughTheFileSystem) {
    Temp t;
    const std::string base = fs::canonical(t.path).string();
    fs::create_directories(t / "elsewhere/sub");
    fs::create_directories(t / "a/b");
    fs::create_directory_symlink(t / "elsewhere/sub", t / "L");
    std::ofstream(t / "elsewhere/x.bmp") << "x";
    fs::create_symlink("elsewhere/x.bmp", t / "file-link.bmp");
    struct Case {
        std::string path, absolute;
    } cases[] = {
        {"/../..", "/"},
        {t / "L/../x.bmp", base + "/elsewhere/x.bmp"},  // ".." of a link is the link's folder's parent
        {t / "a/./b/../c/", base + "/a/c"},
        {t / "a/b/..", base + "/a"},
        {t / "file-link.bmp", base + "/file-link.bmp"},  // a link to a file stays the link
        {t / "none/../x.bmp", base + "/none/../x.bmp"},  // nothing on the disk says where it leads
        {"x", fs::current_path().string() + "/x"},
        {"./x/", fs::current_path().string() + "/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(AbsolutePath(c.path), c.absolute) << c.path;
}

// In a working folder deeper than the system can name, a relative path cannot be made
// absolute: it is an error, never a path from "/".
TEST(Paths, RelativePathWithoutAWorkingFolderIsAnError) {
    Temp t;
    const int back = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(back, 0);
    ASSERT_EQ(::chdir(t.path.c_str()), 0);
    const std::string level(200, 'd');
    int depth = 0;
    for (; depth < 25; ++depth)
        if (::mkdir(level.c_str(), 0755) != 0 || ::chdir(level.c_str()) != 0) break;
    EXPECT_EQ(depth, 25);
    EXPECT_THROW(AbsolutePath("tmp/x/y.bmp"), EFOpenError);
    try {
        AbsolutePath("y.bmp");
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("the working folder cannot be named"), std::string::npos) << e.what();
    }
    EXPECT_EQ(AbsolutePath("/tmp/x/y.bmp"), "/tmp/x/y.bmp");
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(level.c_str());
    }
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);
}

TEST(Limits, OnePixelLimit) {
    const TPixelLimit limit(100);
    EXPECT_NO_THROW(CheckPixelLimit(10, 10));
    EXPECT_THROW(CheckPixelLimit(11, 10), EOutOfResources);
    EXPECT_THROW(CheckPixelLimit(-1, 1), EOutOfResources);
    EXPECT_THROW(CheckPixelLimit(INT64_MAX, INT64_MAX), EOutOfResources);
}
