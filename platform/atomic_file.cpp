#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"

namespace vorlix {

namespace {

// The file a chain of symbolic links ends at; the path itself when it is no link.
std::string ResolveTarget(const std::string& path) {
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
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

std::atomic<bool> g_unnamedAllowed{true};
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

TAtomicFileWriter::TDescriptor::~TDescriptor() { Reset(-1); }

void TAtomicFileWriter::TDescriptor::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

TAtomicFileWriter::TAtomicFileWriter(const std::string& target) : target_(ResolveTarget(target)) {
    auto fail = [&](int e) { CannotCreate(target, e); };
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : target_.substr(0, slash);
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name_.empty()) fail(EISDIR);
    folder_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_.Get() < 0) fail(errno);
    struct stat st;
    if (::fstatat(folder_.Get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) NotReplaced<EFOpenError>("create", target, st);
        // A file its owner made read-only is not replaced behind their back by the rename.
        if (::faccessat(folder_.Get(), name_.c_str(), W_OK, 0) != 0) fail(errno);
    }
    int fd = g_unnamedAllowed ? ::openat(folder_.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd >= 0) {
        stream_ = std::make_unique<TFileStream>(fd, target_);
        return;
    }
    CreateNamedTemporary(target);
}

void TAtomicFileWriter::CreateNamedTemporary(const std::string& shown) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
        int fd = ::openat(folder_.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            tempName_ = name;
            pendingSlot_ = RegisterPending(folder_.Get(), name);
            stream_ = std::make_unique<TFileStream>(fd, target_);
            return;
        }
        if (errno != EEXIST) CannotCreate(shown, errno);
    }
    throw EFOpenError("Cannot create file \"" + shown + "\"", ErrorKind::CannotCreate, {shown});
}

// Gives the unnamed temporary file a short hidden name to rename from.
void TAtomicFileWriter::NameTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName();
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
            KeepOwnerAndMode(fd, st);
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
            NameTemporary();
        }
        stream_.reset();
        if (::renameat(folder_.Get(), tempName_.c_str(), folder_.Get(), name_.c_str()) != 0)
            CannotWrite(target_, errno);
        UnregisterPending(pendingSlot_);
        tempName_.clear();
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
    for (PendingTemporary& p : g_pending) {
        int expected = kSlotNamed;
        if (p.state.compare_exchange_strong(expected, kSlotBusy)) ::unlinkat(p.folder, p.name, 0);
    }
}

void AbandonCommits() noexcept { g_commitsAbandoned = true; }
void ResumeCommits() noexcept { g_commitsAbandoned = false; }

void AllowUnnamedTemporaryFiles(bool allowed) { g_unnamedAllowed = allowed; }

}  // namespace vorlix
