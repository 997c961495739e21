#pragma once
// Every file the system writes goes to a temporary file beside the target and replaces the
// target by rename only once it is complete: an error half way through never destroys the
// picture that was there. Where the file system allows, the temporary file has no name
// until it is complete, so a process killed in mid-write leaves nothing behind.
//
// What a replace keeps: the target's permissions, and its owner and group where this
// process may give them (as root, or the group of a member). What it does not: other hard
// links to the target keep the old contents, as the rename gives the name a new file.
#include <functional>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace vorlix {

// The fixed start of every named temporary file; the rest of the name is random, so the
// name stays short whatever the length of the target's.
inline constexpr const char* kTemporaryFilePrefix = ".vorlix-";

class TAtomicFileWriter {
public:
    // Opens the folder of the target (the file a symbolic link names) and creates the
    // temporary file in it. A target that exists and is not a regular file (a folder, a
    // FIFO, a device, a socket) or that its owner made read-only raises EFOpenError.
    explicit TAtomicFileWriter(const std::string& target);
    ~TAtomicFileWriter();  // abandons the write (the temporary file goes) unless committed
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    TStream& Stream() { return *stream_; }
    // Flushes to the disk, gives the temporary file the target's mode, owner and group and
    // renames it over the target, all within the folder opened at the start: a folder moved
    // meanwhile gets its file or nothing. A new file keeps the mode its creation gave
    // (0666 less the umask).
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

    void CreateNamedTemporary(const std::string& shown);
    void NameTemporary();
    void Abandon();

    std::string target_;
    std::string name_;  // the target's last component, in folder_
    TDescriptor folder_;
    std::string tempName_;  // the temporary file's name in folder_; empty while it has none
    int pendingSlot_ = -1;  // where RemoveUnfinishedTemporaryFiles finds tempName_
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

// Writes a file through write(stream) atomically.
void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write);

// Removes the named temporary files of every writer of this process not yet committed or
// abandoned, for a process about to end without unwinding. Async-signal-safe.
void RemoveUnfinishedTemporaryFiles();

// From now on no writer commits: Commit removes the temporary file and raises EWriteError,
// so a process told to stop leaves the files it was writing as they were rather than finish
// them. Async-signal-safe (it sets a lock-free flag); the request stays until
// ResumeCommits().
void AbandonCommits() noexcept;
void ResumeCommits() noexcept;

// Whether writers may create unnamed temporary files (on by default; tests switch it off
// to exercise the named form that other file systems get).
void AllowUnnamedTemporaryFiles(bool allowed);

}  // namespace vorlix
