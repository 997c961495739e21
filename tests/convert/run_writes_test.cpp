// What a conversion writes over: only regular files, keeping their owner and mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "convert/routes.h"
#include "fixtures/app_fixture.h"

using namespace vorlix;
using namespace vorlix::testing;
namespace fs = std::filesystem;

// A target that exists and is not a regular file fails the file with the reason, and stays.
TEST(RunWrites, SpecialTargetsFailAndStay) {
    TempFolder dir;
    Pattern(4, 4, PixelLayout::Bgr24).SaveToPath(dir / "a.bmp");
    Pattern(4, 4, PixelLayout::Bgr24).SaveToPath(dir / "b.bmp");
    ASSERT_EQ(::mkfifo((dir / "a.png").c_str(), 0644), 0);
    // A device node of the test's own as root, so that a fault replaces nothing of the system's.
    const std::string node = ::geteuid() == 0 ? dir / "null" : "/dev/null";
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    fs::create_symlink(node, dir / "b.png");
    ConversionSettings settings;
    settings.TargetFormat = PictureKind::Png;
    for (const char* name : {"a.bmp", "b.bmp"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(ConvertFile(dir / name, settings, error), ConvertResult::Failed);
        EXPECT_NE(error.find("Not a regular file"), std::string::npos) << error;
    }
    struct stat st;
    ASSERT_EQ(::lstat((dir / "a.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Run as root over a user's picture, the picture stays the user's.
TEST(RunWrites, RootKeepsTheOwnersPicture) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may write another user's picture";
    TempFolder dir;
    const std::string path = dir / "theirs.bmp";
    Pattern(10, 10, PixelLayout::Bgr24).SaveToPath(path);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ConversionSettings settings;
    settings.ResizeMode = TResizeMode::Percent;
    settings.ZoomPercent = 50;
    EXPECT_EQ(ConvertFile(path, settings), ConvertResult::Done);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    Bitmap b;
    b.LoadFromPath(path);
    EXPECT_EQ(b.Width(), 5);
}
