#pragma once
// Every file the system writes goes to a temporary file beside the target and replaces the
// target by rename only once it is complete: an error half way through never destroys the
// picture that was there. Where the file system allows, the temporary file has no name
// until it is complete, so a process killed in mid-write leaves nothing behind.
//
// What a replace keeps: the target's permissions and access control list, and its owner
// and group where this process may give them (as root, or the group of a member). What it
// does not: other hard links to the target keep the old contents, as the rename gives the
// name a new file. A new file gets no more permission than its write policy allows.
//
// While it is written, the file can be read by nobody but this user: an unnamed one has no
// name to open it by, a named one is made 0600 (or narrower) before its first byte.
//
// Symbolic links are followed as the kernel's protected-symlinks rule follows them: in a
// folder anyone may write to that has the sticky bit (/tmp), only a link of the folder's
// owner or of this user; and no new file is ever made through a link to nothing.
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace vorlix {

// The fixed start of every named temporary file; the rest of the name is random, so the
// name stays short whatever the length of the target's.
inline constexpr const char* kTemporaryFilePrefix = ".vorlix-";

// What the writes of one file may do at their targets.
struct TWritePolicy {
    // False: a target that is there at the commit, also one that appeared after the write
    // began, is left as it is and the commit raises ETargetExists (the name is taken
    // without replacing, in one step). Only the file named by the replaceable device and
    // inode may still be replaced: a picture written over itself.
    bool Replace = true;
    bool HasReplaceable = false;
    dev_t ReplaceableDevice = 0;
    ino_t ReplaceableInode = 0;
    // The most permission a new file gets; creating it narrows that further as creating any
    // file does (by the umask, or by the folder's default access control list).
    mode_t NewFileMode = 0666;
};

// The policy the writers made on this thread follow while the scope lives (the innermost
// one); without a scope, the default policy. One file's conversion runs on one thread and
// sets it once for all the files it writes.
class TWritePolicyScope {
public:
    explicit TWritePolicyScope(const TWritePolicy& policy);
    ~TWritePolicyScope();
    TWritePolicyScope(const TWritePolicyScope&) = delete;
    TWritePolicyScope& operator=(const TWritePolicyScope&) = delete;

private:
    TWritePolicy policy_;
    const TWritePolicy* previous_;
};

// The target was there and the policy says not to replace it.
class ETargetExists : public EFOpenError {
public:
    explicit ETargetExists(const std::string& target)
        : EFOpenError("The target \"" + target + "\" exists", ErrorKind::TargetExists, {target}) {}
};

class TAtomicFileWriter {
public:
    // Opens the folder of the target (the file a symbolic link names) and creates the
    // temporary file in it. A target that exists and is not a regular file (a folder, a
    // FIFO, a device, a socket) or that its owner made read-only, a link the protected-
    // symlinks rule does not follow and a link to nothing raise EFOpenError.
    explicit TAtomicFileWriter(const std::string& target);
    ~TAtomicFileWriter();  // abandons the write (the temporary file goes) unless committed
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    TStream& Stream() { return *stream_; }
    // Flushes to the disk, gives the temporary file the target's mode, access control list,
    // owner and group and renames it over the target, all within the folder opened at the
    // start: a folder moved meanwhile gets its file or nothing. A new file gets what
    // creating it with the policy's mode gives (0666 less the umask by default).
    void Commit();
    const std::string& TargetPath() const { return target_; }

private:
    class TDescriptor {
    public:
        TDescriptor() = default;
        ~TDescriptor();
        TDescriptor(const TDescriptor&) = delete;
        TDescriptor& operator=(const TDescriptor&) = delete;
        int Get() const { return fd_; }
        void Reset(int fd);

    private:
        int fd_ = -1;
    };

    void CreateNamedTemporary(mode_t mode);
    void NameTemporary();
    void GiveNewFileAccess(int fd);
    void KeepAccessList(int fd);
    void LinkWithoutReplacing();
    void Abandon();

    std::string shown_;   // the target as given, for messages
    std::string target_;  // the file it reaches through symbolic links
    TWritePolicy policy_;
    std::string name_;  // the target's last component, in folder_
    std::string folderPath_;
    TDescriptor folder_;
    std::string tempName_;  // the temporary file's name in folder_; empty while it has none
    int pendingSlot_ = -1;  // where RemoveUnfinishedTemporaryFiles finds tempName_
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

// Raises what a TAtomicFileWriter made for target now would raise about the target, its
// links and its folder, and makes nothing: for a plan that must fail what the write would.
// A folder that is not there yet is not looked at (the run makes it first).
void CheckTargetWritable(const std::string& target);

// Writes a file through write(stream) atomically.
void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write);

// Removes the named temporary files of every writer of this process not yet committed or
// abandoned, for a process about to end without unwinding; no writer names a file after
// it (they raise EWriteError). Async-signal-safe.
void RemoveUnfinishedTemporaryFiles();

// From now on no writer commits: Commit removes the temporary file and raises EWriteError,
// so a process told to stop leaves the files it was writing as they were rather than finish
// them; and no new writer is made (the constructor raises the same). Async-signal-safe (it
// sets a lock-free flag); the request stays until ResumeCommits(), which also lifts what
// RemoveUnfinishedTemporaryFiles set (for tests, whose process goes on).
void AbandonCommits() noexcept;
void ResumeCommits() noexcept;

// Whether writers may create unnamed temporary files (on by default, off when the
// environment has VORLIX_NAMED_TEMPORARIES=1; tests switch it off to exercise the named
// form that file systems without O_TMPFILE get, on any file system).
void AllowUnnamedTemporaryFiles(bool allowed);

}  // namespace vorlix
