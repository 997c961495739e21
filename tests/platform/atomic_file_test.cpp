// Atomic file writing: nothing is replaced until complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "temp_folder.h"

using namespace vorlix;
namespace fs = std::filesystem;
using testing_util::Temp;

namespace {
std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(AtomicFile, ReplacesOnlyWhenComplete) {
    Temp t;
    const std::string target = t / "a.bmp";
    std::ofstream(target) << "original";
    ::chmod(target.c_str(), 0640);
    EXPECT_THROW(WriteFileAtomically(target,
                                     [](TStream& s) {
                                         s.WriteBuffer("half", 4);
                                         throw EWriteError("disk full");
                                     }),
                 EWriteError);
    EXPECT_EQ(Slurp(target), "original");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()), 1) << "temporary removed";

    WriteFileAtomically(target, [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_EQ(Slurp(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "permissions kept";

    // A link is written through: it stays a link, and the file it names changes.
    fs::create_directory(t / "real");
    std::ofstream(t / "real/b.bmp") << "b";
    fs::create_symlink("real/b.bmp", t / "link.bmp");
    WriteFileAtomically(t / "link.bmp", [](TStream& s) { s.WriteBuffer("via link", 8); });
    EXPECT_TRUE(fs::is_symlink(t / "link.bmp"));
    EXPECT_EQ(Slurp(t / "real/b.bmp"), "via link");

    EXPECT_THROW(WriteFileAtomically(t / "no/such/dir.bmp", [](TStream&) {}), EFOpenError);
}

TEST(AtomicFile, ReadOnlyTargetIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    Temp t;
    const std::string target = t / "ro.bmp";
    std::ofstream(target) << "mine";
    ::chmod(target.c_str(), 0444);
    EXPECT_THROW(WriteFileAtomically(target, [](TStream& s) { s.WriteBuffer("x", 1); }), EFOpenError);
    EXPECT_EQ(Slurp(target), "mine");
}
