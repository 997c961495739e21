// Atomic file writing: nothing is replaced until complete, and what a replace keeps.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/acl.h>
#include <sys/mount.h>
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

    // A new file is created; none is made through a link to nothing, wherever it points.
    Write(t / "new.bmp", "fresh");
    EXPECT_EQ(Slurp(t / "new.bmp"), "fresh");
    fs::create_symlink("real/c.bmp", t / "dangling.bmp");
    try {
        Write(t / "dangling.bmp", "made");
        ADD_FAILURE() << "written through a dangling link";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("which does not exist; no file is made through it"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(t / "real/c.bmp"));
    EXPECT_TRUE(fs::is_symlink(t / "dangling.bmp"));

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
        // and no writer makes a named file after it, as the process is ending
        EXPECT_THROW(TAtomicFileWriter(t / "c.png"), EWriteError);
        EXPECT_TRUE(Names(t.path).empty());
    }
    ResumeCommits();
    AllowUnnamedTemporaryFiles(true);
}

namespace {
// The temporary files in folder (a writer's named one).
std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const std::string& n : Names(folder))
        if (n.rfind(kTemporaryFilePrefix, 0) == 0) out.push_back(n);
    return out;
}
}  // namespace

// Where the temporary file has a name, it is this user's alone before its first byte: 0600,
// or the final mode where that is narrower. Another user can never read the picture's new
// version while it is written.
TEST(AtomicFileTemporaries, NamedTemporaryIsPrivateBeforeItsFirstByte) {
    Temp t;
    ASSERT_EQ(::chmod(t.path.c_str(), 0755), 0);
    AllowUnnamedTemporaryFiles(false);
    struct Case {
        const char* name;
        int existingMode;  // -1: a new file
        mode_t newFileMode;
        mode_t temporary, final;
    } cases[] = {
        {"open.png", 0644, 0666, 0600, 0644},      {"shared.png", 0666, 0666, 0600, 0666},
        {"readonly.png", 0400, 0666, 0400, 0400},  {"new.png", -1, 0666, 0600, 0644},
        {"private-new.png", -1, 0600, 0600, 0600}, {"readable-new.png", -1, 0444, 0400, 0444},
    };
    const mode_t old = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = t / c.name;
        if (c.existingMode >= 0) {
            std::ofstream(target) << "old";
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        TWritePolicy policy;
        policy.NewFileMode = c.newFileMode;
        TWritePolicyScope scope(policy);
        TAtomicFileWriter writer(target);
        const std::vector<std::string> temporaries = Temporaries(t.path);
        ASSERT_EQ(temporaries.size(), 1u);
        const std::string temporary = t / temporaries[0];
        EXPECT_EQ(Stat(temporary).st_mode & 07777, c.temporary);
        EXPECT_EQ(AsOrdinaryUser([&]() -> std::string {
                      return ::open(temporary.c_str(), O_RDONLY) < 0 ? "" : "nobody opened it";
                  }),
                  "");
        writer.Stream().WriteBuffer("new", 3);
        writer.Commit();
        EXPECT_EQ(Stat(target).st_mode & 07777, c.final);
        EXPECT_EQ(Slurp(target), "new");
    }
    ::umask(old);
    AllowUnnamedTemporaryFiles(true);
}

// A new file gets the policy's mode, narrowed by the umask as creating a file narrows it.
TEST_P(AtomicFile, NewFilesGetNoMoreThanThePolicysMode) {
    struct Case {
        mode_t newFileMode, umask, expected;
    } cases[] = {{0666, 022, 0644}, {0600, 022, 0600}, {0644, 077, 0600}, {0640, 002, 0640}, {0444, 022, 0444}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.newFileMode << " umask " << c.umask);
        const mode_t old = ::umask(c.umask);
        TWritePolicy policy;
        policy.NewFileMode = c.newFileMode;
        const std::string scoped = t / (std::to_string(i) + "-scoped.png");
        const std::string plain = t / (std::to_string(i) + "-plain.png");
        {
            TWritePolicyScope scope(policy);
            Write(scoped, "x");
        }
        Write(plain, "x");  // the scope is gone
        ::umask(old);
        EXPECT_EQ(Stat(scoped).st_mode & 07777, c.expected);
        EXPECT_EQ(Stat(plain).st_mode & 07777, 0666 & ~c.umask);
        ++i;
    }
}

// A write that may not replace leaves a target that is there at the commit, even one that
// appeared after the write began; only the file it may replace (a picture written over
// itself) is replaced.
TEST_P(AtomicFile, NoReplaceCommitLeavesTheTargetThere) {
    std::ofstream(t / "self.png") << "self";
    const struct stat self = Stat(t / "self.png");
    TWritePolicy policy;
    policy.Replace = false;
    policy.HasReplaceable = true;
    policy.ReplaceableDevice = self.st_dev;
    policy.ReplaceableInode = self.st_ino;
    TWritePolicyScope scope(policy);

    {
        TAtomicFileWriter late(t / "late.png");
        late.Stream().WriteBuffer("new", 3);
        std::ofstream(t / "late.png") << "appeared";
        EXPECT_THROW(late.Commit(), ETargetExists);
    }
    EXPECT_EQ(Slurp(t / "late.png"), "appeared");
    std::ofstream(t / "there.png") << "there";
    try {
        Write(t / "there.png", "new");
        ADD_FAILURE() << "replaced";
    } catch (const ETargetExists& e) {
        EXPECT_EQ(std::string(e.what()), "The target \"" + t / "there.png" + "\" exists");
    }
    EXPECT_EQ(Slurp(t / "there.png"), "there");
    Write(t / "self.png", "rewritten");
    EXPECT_EQ(Slurp(t / "self.png"), "rewritten");
    Write(t / "fresh.png", "fresh");
    EXPECT_EQ(Slurp(t / "fresh.png"), "fresh");
    EXPECT_EQ(Names(t.path), (std::vector<std::string>{"fresh.png", "late.png", "self.png", "there.png"}));
}

namespace {
std::string AclText(const std::string& path, acl_type_t type) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) return std::string("error: ") + std::strerror(errno);
    char* text = acl_to_any_text(acl, nullptr, ',', 0);
    std::string out = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}
bool SetAcl(const std::string& path, acl_type_t type, const char* text) {
    acl_t acl = acl_from_text(text);
    const bool ok = acl && acl_set_file(path.c_str(), type, acl) == 0;
    if (acl) acl_free(acl);
    return ok;
}
}  // namespace

// A replaced file keeps its access control list, and its owning group gets no more than it
// had (chmod alone would give it the mask's bits); a new file gets what creating a file in
// its folder gives, which the kernel shows by making one. The test's folder keeps lists
// where the machine's temporary folder does (ext4 here and on CI); elsewhere, as root, it
// mounts a tmpfs of its own.
TEST_P(AtomicFile, AccessControlListsAreKept) {
    fs::create_directory(t / "acl");
    const std::string folder = t / "acl";
    bool mounted = false;
    if (!SetAcl(folder, ACL_TYPE_ACCESS, "u::rwx,g::r-x,o::r-x")) {
        ASSERT_EQ(::geteuid(), 0u) << "no access control lists in " << folder;
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
        mounted = true;
    }
    const std::string target = folder + "/listed.png";
    std::ofstream(target) << "old";
    ASSERT_TRUE(SetAcl(target, ACL_TYPE_ACCESS, "u::rw-,u:nobody:r--,g::---,m::r--,o::---"));
    const std::string before = AclText(target, ACL_TYPE_ACCESS);
    ASSERT_EQ(before, "user::rw-,user:nobody:r--,group::---,mask::r--,other::---");
    Write(target, "new");
    EXPECT_EQ(AclText(target, ACL_TYPE_ACCESS), before);
    EXPECT_EQ(Stat(target).st_mode & 07777, 0640u) << "the group bits show the mask";
    EXPECT_EQ(Slurp(target), "new");

    // A folder's default list goes to new files; a replaced file keeps the list it had.
    ASSERT_TRUE(SetAcl(folder, ACL_TYPE_DEFAULT, "u::rwx,u:nobody:rw-,g::r-x,m::rwx,o::---"));
    std::ofstream(folder + "/plain.png") << "old";
    ASSERT_TRUE(SetAcl(folder + "/plain.png", ACL_TYPE_ACCESS, "u::rw-,g::r--,o::r--"));
    Write(folder + "/plain.png", "new");
    EXPECT_EQ(AclText(folder + "/plain.png", ACL_TYPE_ACCESS), "user::rw-,group::r--,other::r--");
    for (const mode_t mode : {mode_t(0666), mode_t(0640), mode_t(0600)}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        const std::string made = folder + "/made-" + std::to_string(mode) + ".png";
        const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const std::string written = folder + "/written-" + std::to_string(mode) + ".png";
        TWritePolicy policy;
        policy.NewFileMode = mode;
        TWritePolicyScope scope(policy);
        Write(written, "x");
        EXPECT_EQ(AclText(written, ACL_TYPE_ACCESS), AclText(made, ACL_TYPE_ACCESS));
        EXPECT_EQ(Stat(written).st_mode & 07777, Stat(made).st_mode & 07777);
    }
    if (mounted) {
        EXPECT_EQ(::umount(folder.c_str()), 0);
    }
}

// Links are followed as the kernel's protected-symlinks rule follows them: in a sticky
// folder anyone may write to, only a link of the folder's owner or of the writing user.
// Root plants the other users' links, so this runs as root (as CI does).
TEST_P(AtomicFile, LinksInSharedFoldersFollowTheProtectedSymlinksRule) {
    ASSERT_EQ(::geteuid(), 0u) << "links of two users need root to make";
    ASSERT_EQ(::chmod(t.path.c_str(), 0755), 0);
    fs::create_directory(t / "tmp");
    fs::create_directory(t / "theirs");
    ASSERT_EQ(::chmod((t / "tmp").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((t / "theirs").c_str(), 01777), 0);
    ASSERT_EQ(::chown((t / "theirs").c_str(), kOrdinaryUid, kOrdinaryGid), 0);
    fs::create_directory(t / "open");
    ASSERT_EQ(::chmod((t / "open").c_str(), 0777), 0);  // not sticky: its links are trusted
    fs::create_directory(t / "files");
    ASSERT_EQ(::chmod((t / "files").c_str(), 0777), 0);
    struct Case {
        const char* link;
        uid_t linkOwner;
        bool asRoot;  // else as nobody
        bool followed;
    } cases[] = {
        {"tmp/planted.png", kOrdinaryUid, true, false},  {"tmp/roots.png", 0, true, true},
        {"theirs/owners.png", kOrdinaryUid, true, true}, {"open/any.png", kOrdinaryUid, true, true},
        {"tmp/own.png", kOrdinaryUid, false, true},      {"tmp/roots-for-nobody.png", 0, false, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string file = t / ("files/" + std::to_string(i++) + ".png");
        std::ofstream(file) << "old";
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        fs::create_symlink(file, t / c.link);
        ASSERT_EQ(::lchown((t / c.link).c_str(), c.linkOwner, c.linkOwner == 0 ? 0 : kOrdinaryGid), 0);
        auto write = [&]() -> std::string {
            try {
                Write(t / c.link, "new");
                return c.followed ? "" : "followed";
            } catch (const EFOpenError& e) {
                if (c.followed) return std::string("refused: ") + e.what();
                return std::string(e.what()).find("link of another user") != std::string::npos ? "" : e.what();
            }
        };
        EXPECT_EQ(c.asRoot ? write() : AsOrdinaryUser(write), "");
        EXPECT_EQ(Slurp(file), c.followed ? "new" : "old");
        EXPECT_TRUE(fs::is_symlink(t / c.link));
    }
}
