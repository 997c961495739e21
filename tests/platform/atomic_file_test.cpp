// Atomic file writing: nothing is replaced until complete, and what a replace keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "ordinary_user.h"
#include "platform/atomic_file.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "temp_folder.h"

using namespace vorlix;
namespace fs = std::filesystem;
using testing_util::AsOrdinaryUser;
using testing_util::kOrdinaryGid;
using testing_util::kOrdinaryUid;
using testing_util::Temp;

namespace {
std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void Write(const std::string& path, const std::string& text) {
    WriteFileAtomically(path, [&](TStream& s) { s.WriteBuffer(text.data(), text.size()); });
}
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
struct stat Stat(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Every case runs with the unnamed temporary file and with the named one other file
// systems get.
class AtomicFile : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { AllowUnnamedTemporaryFiles(GetParam()); }
    void TearDown() override { AllowUnnamedTemporaryFiles(true); }
    Temp t;
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFile, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(AtomicFile, ReplacesOnlyWhenComplete) {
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
    EXPECT_EQ(Names(t.path), std::vector<std::string>{"a.bmp"}) << "temporary removed";

    Write(target, "new");
    EXPECT_EQ(Slurp(target), "new");
    EXPECT_EQ(Stat(target).st_mode & 07777, 0640u) << "permissions kept";
    EXPECT_EQ(Names(t.path), std::vector<std::string>{"a.bmp"});

    // A link is written through: it stays a link, and the file it names changes.
    fs::create_directory(t / "real");
    std::ofstream(t / "real/b.bmp") << "b";
    fs::create_symlink("real/b.bmp", t / "link.bmp");
    Write(t / "link.bmp", "via link");
    EXPECT_TRUE(fs::is_symlink(t / "link.bmp"));
    EXPECT_EQ(Slurp(t / "real/b.bmp"), "via link");

    // A new file and a dangling link's file are created.
    Write(t / "new.bmp", "fresh");
    EXPECT_EQ(Slurp(t / "new.bmp"), "fresh");
    fs::create_symlink("real/c.bmp", t / "dangling.bmp");
    Write(t / "dangling.bmp", "made");
    EXPECT_EQ(Slurp(t / "real/c.bmp"), "made");

    EXPECT_THROW(Write(t / "no/such/dir.bmp", ""), EFOpenError);
}

// Once commits are abandoned, writers under way give up: a target that was there keeps its
// bytes, a new one never appears, and no temporary file is left.
TEST_P(AtomicFile, AbandonedCommitsLeaveTargetsAsTheyWere) {
    std::ofstream(t / "a.bmp") << "original";
    TAtomicFileWriter replacing(t / "a.bmp"), creating(t / "b.bmp");
    for (TAtomicFileWriter* w : {&replacing, &creating}) w->Stream().WriteBuffer("new", 3);
    AbandonCommits();
    for (TAtomicFileWriter* w : {&replacing, &creating}) {
        try {
            w->Commit();
            ADD_FAILURE() << w->TargetPath() << " was committed";
        } catch (const EWriteError& e) {
            EXPECT_STREQ(e.what(), "The run was stopped before this file was written");
        }
    }
    ResumeCommits();
    EXPECT_EQ(Slurp(t / "a.bmp"), "original");
    EXPECT_EQ(Names(t.path), std::vector<std::string>{"a.bmp"});
}

// The temporary file's name is short and of its own, so any name the file system holds
// can be written.
TEST_P(AtomicFile, LongNamesAreWritten) {
    const std::string name = std::string(250, 'n') + ".png";
    Write(t / name, "old");
    Write(t / name, "long");
    EXPECT_EQ(Slurp(t / name), "long");
    EXPECT_EQ(Names(t.path), std::vector<std::string>{name});
}

// A target that is not a regular file, itself or through a link, is never replaced.
TEST_P(AtomicFile, SpecialFilesAreRefused) {
    ASSERT_EQ(::mkfifo((t / "fifo.png").c_str(), 0644), 0);
    fs::create_directory(t / "folder.png");
    // A device node of the test's own as root, so that a fault replaces nothing of the system's.
    const std::string node = ::geteuid() == 0 ? t / "node" : "/dev/null";
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    fs::create_symlink(node, t / "null.png");
    fs::create_symlink("fifo.png", t / "to-fifo.png");
    const std::string socketPath = t / "socket.png";
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"fifo.png", "a FIFO"},
                 {"folder.png", "a folder"},
                 {"null.png", "a character device"},
                 {"to-fifo.png", "a FIFO"},
                 {"socket.png", "a socket"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Write(t / c.name, "picture");
            ADD_FAILURE() << "replaced";
        } catch (const EFOpenError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("Not a regular file (") + c.kind + ")"), std::string::npos)
                << e.what();
        }
    }
    ::close(sock);
    EXPECT_TRUE(S_ISFIFO(Stat(t / "fifo.png").st_mode));
    EXPECT_TRUE(S_ISDIR(Stat(t / "folder.png").st_mode));
    EXPECT_TRUE(S_ISSOCK(Stat(t / "socket.png").st_mode));
    EXPECT_TRUE(S_ISCHR(Stat(node).st_mode));
    EXPECT_EQ(Names(t.path).size(), ::geteuid() == 0 ? 6u : 5u) << "no temporary left";
}

// The commit goes through the folder opened at the start: a folder moved in mid-write
// gets its file, and no folder appears under the old name.
TEST_P(AtomicFile, FolderMovedDuringWriteGetsItsFile) {
    fs::create_directory(t / "before");
    std::ofstream(t / "before/x.bmp") << "old";
    {
        TAtomicFileWriter writer(t / "before/x.bmp");
        writer.Stream().WriteBuffer("new", 3);
        fs::rename(t / "before", t / "after");
        writer.Commit();
    }
    EXPECT_EQ(Slurp(t / "after/x.bmp"), "new");
    EXPECT_EQ(Names(t / "after"), std::vector<std::string>{"x.bmp"});
    EXPECT_FALSE(fs::exists(t / "before"));
}

TEST_P(AtomicFile, OwnerAndGroupAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string target = t / "theirs.bmp";
    std::ofstream(target) << "theirs";
    ASSERT_EQ(::chown(target.c_str(), kOrdinaryUid, kOrdinaryGid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    Write(target, "converted");
    const struct stat st = Stat(target);
    EXPECT_EQ(st.st_uid, kOrdinaryUid);
    EXPECT_EQ(st.st_gid, kOrdinaryGid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Slurp(target), "converted");
}

// Where the owner cannot be given, the mode still is; a read-only target is not replaced.
TEST_P(AtomicFile, AsAnOrdinaryUser) {
    const std::string folder = t / "shared";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string others = folder + "/others.bmp";
    const std::string readOnly = folder + "/ro.bmp";
    std::ofstream(others) << "others";
    std::ofstream(readOnly) << "mine";
    ASSERT_EQ(::chmod(others.c_str(), 0646), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(readOnly.c_str(), kOrdinaryUid, kOrdinaryGid), 0);
    }
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const uid_t othersOwner = Stat(others).st_uid;
    EXPECT_EQ(AsOrdinaryUser([&]() -> std::string {
                  Write(others, "changed");
                  try {
                      Write(readOnly, "x");
                      return "a read-only target was replaced";
                  } catch (const EFOpenError&) {
                  }
                  return "";
              }),
              "");
    EXPECT_EQ(Slurp(others), "changed");
    EXPECT_EQ(Stat(others).st_mode & 07777, 0646u);
    if (::geteuid() == 0) {
        EXPECT_NE(Stat(others).st_uid, othersOwner) << "nobody cannot give a file to root";
    }
    EXPECT_EQ(Slurp(readOnly), "mine");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"others.bmp", "ro.bmp"}));
}

// Never read from the umask, which belongs to the whole process: a new file gets what
// creating it gives, on every thread.
TEST_P(AtomicFile, NewFilesOnManyThreadsGetTheUmasksMode) {
    const mode_t old = ::umask(027);
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < 150; ++i) Write(t / (std::to_string(w) + "-" + std::to_string(i) + ".png"), "x");
        });
    for (auto& th : threads) th.join();
    ::umask(old);
    int wrong = 0;
    for (const auto& e : fs::directory_iterator(t.path)) wrong += (Stat(e.path()).st_mode & 07777) != 0640u;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Names(t.path).size(), 8u * 150u);
}

// An unnamed temporary file is seen by nobody; a named one is short and hidden, and goes
// when the write is abandoned or the process ends without unwinding.
TEST(AtomicFileTemporaries, WhatAWriteLeavesVisible) {
    Temp t;
    const int probe = ::open(t.path.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe >= 0) {
        ::close(probe);
        TAtomicFileWriter writer(t / "a.png");
        writer.Stream().WriteBuffer("x", 1);
        EXPECT_TRUE(Names(t.path).empty());
    }
    AllowUnnamedTemporaryFiles(false);
    {
        TAtomicFileWriter writer(t / "a.png");
        const std::vector<std::string> names = Names(t.path);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind(kTemporaryFilePrefix, 0), 0u) << names[0];
        EXPECT_LT(names[0].size(), 32u);
    }
    EXPECT_TRUE(Names(t.path).empty()) << "abandoned";
    {
        TAtomicFileWriter writer(t / "b.png");
        RemoveUnfinishedTemporaryFiles();
        EXPECT_TRUE(Names(t.path).empty());
    }
    AllowUnnamedTemporaryFiles(true);
}
