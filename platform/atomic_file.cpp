#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/file_acl.h"
#include "platform/paths.h"

namespace vorlix {

namespace {

// The kernel's protected-symlinks rule: in a folder that anyone may write to and that has
// the sticky bit, a link is followed only when it is the folder owner's or this user's, so
// that nobody can plant a link in /tmp that makes root write where it points.
void RefuseForeignLinkInSharedFolder(const std::string& link, const struct stat& linkStat, const std::string& shown) {
    struct stat folder;
    if (::stat(FolderPart(link).c_str(), &folder) != 0) return;  // the open that follows says why
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || linkStat.st_uid == folder.st_uid || linkStat.st_uid == ::geteuid()) return;
    throw EFOpenError("Cannot create file \"" + shown +
                          "\". It is a symbolic link of another user in a folder anyone may write to, which is not "
                          "followed",
                      ErrorKind::LinkNotFollowed, {shown});
}

// The file a chain of symbolic links ends at; the path itself when it is no link.
std::string ResolveTarget(const std::string& path) {
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            // Through a link to nothing a new file would appear wherever the link says.
            if (depth > 0 && errno == ENOENT)
                throw EFOpenError("Cannot create file \"" + path + "\". It is a symbolic link to \"" + p +
                                      "\", which does not exist; no file is made through it",
                                  ErrorKind::DanglingLink, {path, p});
            return p;
        }
        if (!S_ISLNK(st.st_mode)) return p;
        RefuseForeignLinkInSharedFolder(p, st, path);
        std::string buf(PATH_MAX, '\0');
        ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0) return p;
        buf.resize(static_cast<size_t>(n));
        if (buf[0] == '/') {
            p = buf;
        } else {
            size_t slash = p.rfind('/');
            p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + buf;
        }
    }
    throw EFOpenError("Cannot create file \"" + path + "\". Too many levels of symbolic links", ErrorKind::CannotCreate,
                      {path}, ELOOP);
}

// What stands in a target's place that is no regular file, which is left alone.
const char* NotRegularKind(const struct stat& st) {
    return S_ISDIR(st.st_mode)    ? "a folder"
           : S_ISFIFO(st.st_mode) ? "a FIFO"
           : S_ISCHR(st.st_mode)  ? "a character device"
           : S_ISBLK(st.st_mode)  ? "a block device"
           : S_ISSOCK(st.st_mode) ? "a socket"
           : S_ISLNK(st.st_mode)  ? "a symbolic link"
                                  : "a special file";
}
// verb is what could not be done to it ("create", "write").
template <class Error>
[[noreturn]] void NotReplaced(const char* verb, const std::string& path, const struct stat& st) {
    const char* kind = NotRegularKind(st);
    throw Error(std::string("Cannot ") + verb + " file \"" + path + "\". Not a regular file (" + kind +
                    "), so it is not replaced",
                ErrorKind::NotReplaced, {path, kind});
}

[[noreturn]] void CannotCreate(const std::string& path, int error) {
    throw EFOpenError("Cannot create file \"" + path + "\". " + std::strerror(error), ErrorKind::CannotCreate, {path},
                      error);
}
[[noreturn]] void CannotWrite(const std::string& path, int error) {
    throw EWriteError("Cannot write file \"" + path + "\". " + std::strerror(error), ErrorKind::CannotWrite, {path},
                      error);
}

// VORLIX_NAMED_TEMPORARIES=1 in the environment gives a whole program (vorlix-cli under
// test) the named temporary files of file systems without O_TMPFILE.
std::atomic<bool> g_unnamedAllowed{[] {
    const char* named = std::getenv("VORLIX_NAMED_TEMPORARIES");
    return !(named && named[0] == '1');
}()};
thread_local const TWritePolicy* t_policy = nullptr;

// The process's umask, read where the system shows it, since umask() itself can only be
// read by changing it, which other threads would see; a process without /proc has the
// one it started with.
const mode_t g_startUmask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
}();

mode_t ProcessUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return g_startUmask;
    char text[4096];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return g_startUmask;
    text[n] = '\0';
    const char* at = std::strstr(text, "\nUmask:");
    if (!at) return g_startUmask;
    return static_cast<mode_t>(std::strtoul(at + 7, nullptr, 8)) & 0777;
}
std::atomic<bool> g_commitsAbandoned{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Looked at before the flush, which is the slow part of a commit, and again after it, just
// before the file takes its name.
void RefuseAbandonedCommit() {
    if (g_commitsAbandoned.load())
        throw EWriteError("The run was stopped before this file was written", ErrorKind::Stopped);
}

// A fresh random name "<prefix><12 letters or digits>.tmp".
std::string TemporaryName() {
    static std::atomic<uint64_t> counter{0};
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // No entropy yet (early boot): a name unique within the process still serves,
        // since creating it refuses a name that exists.
        bits = (static_cast<uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1) ^
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string name = kTemporaryFilePrefix;
    for (int i = 0; i < 12; ++i, bits >>= 5) name += kDigits[bits & 31];
    return name + ".tmp";
}

// The named temporary files in progress, where a signal handler can find them without
// taking a lock or allocating.
constexpr size_t kPendingSlots = 1024;
constexpr size_t kPendingNameSize = 32;
enum : int { kSlotFree = 0, kSlotBusy = 1, kSlotNamed = 2 };
struct PendingTemporary {
    std::atomic<int> state{kSlotFree};
    int folder = -1;
    char name[kPendingNameSize] = {};
};
PendingTemporary g_pending[kPendingSlots];

int RegisterPending(int folder, const std::string& name) {
    if (name.size() >= kPendingNameSize) return -1;
    for (size_t i = 0; i < kPendingSlots; ++i) {
        int expected = kSlotFree;
        if (!g_pending[i].state.compare_exchange_strong(expected, kSlotBusy)) continue;
        g_pending[i].folder = folder;
        std::memcpy(g_pending[i].name, name.c_str(), name.size() + 1);
        g_pending[i].state.store(kSlotNamed, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;  // more writers than slots: this one is only removed by unwinding
}

// Writers making a named temporary file count themselves here from before it exists until
// it is registered, so that a process ending without unwinding can wait for them and then
// remove every one (RemoveUnfinishedTemporaryFiles), and none is made after that.
std::atomic<int> g_naming{0};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<int>::is_always_lock_free);

class TNamingGuard {
public:
    explicit TNamingGuard(const std::string& target) {
        g_naming.fetch_add(1);
        if (g_ending.load()) {
            g_naming.fetch_sub(1);
            throw EWriteError("Cannot write file \"" + target + "\". The process is ending", ErrorKind::Stopped);
        }
    }
    ~TNamingGuard() { g_naming.fetch_sub(1); }
    TNamingGuard(const TNamingGuard&) = delete;
    TNamingGuard& operator=(const TNamingGuard&) = delete;
};

void UnregisterPending(int slot) {
    if (slot < 0) return;
    int expected = kSlotNamed;
    // A failed exchange means a signal handler is removing it: the process is ending.
    g_pending[slot].state.compare_exchange_strong(expected, kSlotFree);
}

// Gives the target's owner and group (where this process may) and then its mode, as chown
// clears the set-id bits. Set-id bits are dropped for an owner or group that differs.
void KeepOwnerAndMode(int fd, const struct stat& target) {
    mode_t mode = target.st_mode & 07777;
    struct stat own;
    if (::fstat(fd, &own) == 0 && (own.st_uid != target.st_uid || own.st_gid != target.st_gid)) {
        if (::fchown(fd, target.st_uid, target.st_gid) != 0 && own.st_gid != target.st_gid)
            (void)::fchown(fd, static_cast<uid_t>(-1), target.st_gid);  // a member may give its group
        if (::fstat(fd, &own) == 0) {
            if (own.st_uid != target.st_uid) mode &= ~S_ISUID;
            if (own.st_gid != target.st_gid) mode &= ~S_ISGID;
        }
    }
    ::fchmod(fd, mode);
}

// Links the unnamed file fd into folder under name; 0 or the errno.
int LinkUnnamed(int fd, int folder, const std::string& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int e = errno;
    if (e == EEXIST) return e;
    // Without /proc, a process that may search every folder can still link by descriptor.
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return e;
}

}  // namespace

TWritePolicyScope::TWritePolicyScope(const TWritePolicy& policy) : policy_(policy), previous_(t_policy) {
    t_policy = &policy_;
}

TWritePolicyScope::~TWritePolicyScope() { t_policy = previous_; }

TAtomicFileWriter::TDescriptor::~TDescriptor() { Reset(-1); }

void TAtomicFileWriter::TDescriptor::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& target)
    : shown_(target), target_(ResolveTarget(target)), policy_(t_policy ? *t_policy : TWritePolicy()) {
    auto fail = [&](int e) { CannotCreate(target, e); };
    // A process told to stop makes no new temporary file: one made now could outlive it.
    RefuseAbandonedCommit();
    folderPath_ = FolderPart(target_);
    name_ = FileNamePart(target_);
    if (name_.empty()) fail(EISDIR);
    folder_.Reset(::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_.Get() < 0) fail(errno);
    // What the file will be given at the commit: the temporary file never has more.
    mode_t finalMode = policy_.NewFileMode & 0666;
    struct stat st;
    if (::fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) NotReplaced<EFOpenError>("create", target, st);
        // A file its owner made read-only is not replaced behind their back by the rename.
        if (::faccessat(folder_.Get(), name_.c_str(), W_OK, 0) != 0) fail(errno);
        finalMode = st.st_mode & 0777;
    }
    // Unnamed, the file can be opened by nobody until it is linked in; made with the new
    // file's mode, it gets what creating a file gives (the umask, a default list).
    int fd = g_unnamedAllowed
                 ? ::openat(folder_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, policy_.NewFileMode & 0666)
                 : -1;
    if (fd >= 0) {
        stream_ = std::make_unique<TFileStream>(fd, target_);
        return;
    }
    CreateNamedTemporary(finalMode & 0600);
}

void CheckTargetWritable(const std::string& target) {
    const std::string resolved = ResolveTarget(target);
    const std::string folder = FolderPart(resolved);
    const std::string name = FileNamePart(resolved);
    if (name.empty()) CannotCreate(target, EISDIR);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        CannotCreate(target, errno);
    }
    if (!S_ISDIR(st.st_mode)) CannotCreate(target, ENOTDIR);
    if (::lstat(resolved.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) NotReplaced<EFOpenError>("create", target, st);
        if (::access(resolved.c_str(), W_OK) != 0) CannotCreate(target, errno);
    }
    // The temporary file is made in the folder, and the rename changes it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) CannotCreate(target, errno);
}

void TAtomicFileWriter::CreateNamedTemporary(mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        const TNamingGuard naming(shown_);
        int fd = ::openat(folder_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            tempName_ = name;
            pendingSlot_ = RegisterPending(folder_.Get(), name);
            // A folder's default list may have given more than the mode asked for.
            if (::fchmod(fd, mode) != 0) {
                const int e = errno;
                ::close(fd);
                Abandon();
                CannotCreate(shown_, e);
            }
            stream_ = std::make_unique<TFileStream>(fd, target_);
            return;
        }
        if (errno != EEXIST) CannotCreate(shown_, errno);
    }
    throw EFOpenError("Cannot create file \"" + shown_ + "\"", ErrorKind::CannotCreate, {shown_});
}

// Gives the unnamed temporary file a short hidden name to rename from.
void TAtomicFileWriter::NameTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        const TNamingGuard naming(target_);
        const int e = LinkUnnamed(stream_->Descriptor(), folder_.Get(), name);
        if (e == 0) {
            tempName_ = name;
            pendingSlot_ = RegisterPending(folder_.Get(), name);
            return;
        }
        if (e != EEXIST) CannotWrite(target_, e);
    }
    throw EWriteError("Cannot write file \"" + target_ + "\"", ErrorKind::CannotWrite, {target_});
}

// A new file made from a named temporary gets what creating it would have given: the
// folder's default list narrowed by the mode, or the mode less the umask.
void TAtomicFileWriter::GiveNewFileAccess(int fd) {
    const mode_t mode = policy_.NewFileMode & 0666;
    int error = 0;
    const std::vector<uint8_t> inherited = DescriptorAcl(folder_.Get(), AclKind::Default, &error);
    std::vector<uint8_t> acl;
    const mode_t mask = ProcessUmask();
    mode_t given = mode & ~mask;
    if (!inherited.empty() && !InheritedAccess(inherited, mode, acl, given)) given = mode & ~mask & 0600;
    int e = ::fchmod(fd, given) == 0 ? 0 : errno;
    if (e == 0) e = SetDescriptorAccessAcl(fd, acl);
    if (e != 0 && e != ENOTSUP) CannotWrite(target_, e);
}

// The replaced file's access control list goes to its successor (and a list the folder
// gave the temporary file goes, where the old file had none): the mode alone would lose
// its named entries, and chmod would turn its mask into the owning group's bits.
void TAtomicFileWriter::KeepAccessList(int fd) {
    int error = 0;
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d/", folder_.Get());
    std::vector<uint8_t> acl = PathAcl(proc + name_, AclKind::Access, &error);
    if (error == ENOENT || error == ENOTDIR) acl = PathAcl(folderPath_ + "/" + name_, AclKind::Access, &error);
    if (error != 0) CannotWrite(target_, error);
    const int e = SetDescriptorAccessAcl(fd, acl);
    if (e != 0 && !(acl.empty() && e == ENOTSUP)) CannotWrite(target_, e);
}

TAtomicFileWriter::~TAtomicFileWriter() {
    if (!committed_) Abandon();
}

void TAtomicFileWriter::Abandon() {
    stream_.reset();
    if (!tempName_.empty()) {
        ::unlinkat(folder_.Get(), tempName_.c_str(), 0);
        UnregisterPending(pendingSlot_);
        tempName_.clear();
    }
}

// The named temporary file takes the target's name only where none is there: in one step
// where the file system offers it, else as a second hard link (which also refuses a name
// that is taken) and the temporary name removed.
void TAtomicFileWriter::LinkWithoutReplacing() {
    if (::renameat2(folder_.Get(), tempName_.c_str(), folder_.Get(), name_.c_str(), RENAME_NOREPLACE) != 0) {
        int e = errno;
        if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
            e = ::linkat(folder_.Get(), tempName_.c_str(), folder_.Get(), name_.c_str(), 0) == 0 ? 0 : errno;
            if (e == 0) ::unlinkat(folder_.Get(), tempName_.c_str(), 0);
        }
        if (e == EEXIST) throw ETargetExists(shown_);
        if (e != 0) CannotWrite(target_, e);
    }
    UnregisterPending(pendingSlot_);
    tempName_.clear();
}

void TAtomicFileWriter::Commit() {
    try {
        RefuseAbandonedCommit();
        stream_->Flush(true);
        RefuseAbandonedCommit();
        const int fd = stream_->Descriptor();
        struct stat st;
        const bool exists = ::fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists) {
            if (!S_ISREG(st.st_mode)) NotReplaced<EWriteError>("write", target_, st);
            const bool replaceable = policy_.HasReplaceable && st.st_dev == policy_.ReplaceableDevice &&
                                     st.st_ino == policy_.ReplaceableInode;
            if (!policy_.Replace && !replaceable) throw ETargetExists(shown_);
            KeepOwnerAndMode(fd, st);
            KeepAccessList(fd);
        } else if (!tempName_.empty()) {
            GiveNewFileAccess(fd);
        }
        if (tempName_.empty()) {
            // A new target is linked in under its own name in one step; a name that exists
            // (or appeared meanwhile) is replaced from a short hidden name by rename.
            const int e = exists ? EEXIST : LinkUnnamed(fd, folder_.Get(), name_);
            if (e == 0) {
                stream_.reset();
                committed_ = true;
                return;
            }
            if (e != EEXIST) CannotWrite(target_, e);
            if (!exists && !policy_.Replace) throw ETargetExists(shown_);
            NameTemporary();
        }
        stream_.reset();
        if (!exists && !policy_.Replace) {
            LinkWithoutReplacing();
        } else {
            if (::renameat(folder_.Get(), tempName_.c_str(), folder_.Get(), name_.c_str()) != 0)
                CannotWrite(target_, errno);
            UnregisterPending(pendingSlot_);
            tempName_.clear();
        }
        committed_ = true;
    } catch (...) {
        Abandon();
        committed_ = true;
        throw;
    }
}

void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write) {
    TAtomicFileWriter writer(path);
    write(writer.Stream());
    writer.Commit();
}

void RemoveUnfinishedTemporaryFiles() {
    // The writers naming a file now take microseconds; a writer this signal interrupted
    // would never finish, so the wait is bounded.
    g_ending.store(true);
    for (int waited = 0; g_naming.load() > 0 && waited < 200; ++waited) {
        const struct timespec pause = {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    for (PendingTemporary& p : g_pending) {
        int expected = kSlotNamed;
        if (p.state.compare_exchange_strong(expected, kSlotBusy)) ::unlinkat(p.folder, p.name, 0);
    }
}

void AbandonCommits() noexcept { g_commitsAbandoned = true; }
void ResumeCommits() noexcept {
    g_commitsAbandoned = false;
    g_ending = false;
}

void AllowUnnamedTemporaryFiles(bool allowed) { g_unnamedAllowed = allowed; }

}  // namespace vorlix
