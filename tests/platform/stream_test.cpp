// Streams, paths and the pixel limit.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST(Paths, AbsoluteAndNormalised) {
    EXPECT_EQ(AbsolutePath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(AbsolutePath("/../.."), "/");
    EXPECT_EQ(AbsolutePath("x"), fs::current_path().string() + "/x");
}

TEST(Limits, OnePixelLimit) {
    const int64_t old = MaxPixels();
    SetMaxPixels(100);
    EXPECT_NO_THROW(CheckPixelLimit(10, 10));
    EXPECT_THROW(CheckPixelLimit(11, 10), EOutOfResources);
    EXPECT_THROW(CheckPixelLimit(-1, 1), EOutOfResources);
    EXPECT_THROW(CheckPixelLimit(INT64_MAX, INT64_MAX), EOutOfResources);
    SetMaxPixels(old);
}

