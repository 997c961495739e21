#pragma once
// Every file the system writes goes to a hidden temporary file beside the target and
// replaces the target by rename only once it is complete: an error half way through
// never destroys the picture that was there.
#include <functional>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace vorlix {

class TAtomicFileWriter {
public:
    // Creates the temporary file in the folder of the target (the file a symbolic link names).
    explicit TAtomicFileWriter(const std::string& target);
    ~TAtomicFileWriter();  // removes the temporary file unless committed
    TAtomicFileWriter(const TAtomicFileWriter&) = delete;
    TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

    TStream& Stream() { return *stream_; }
    // Flushes, keeps the target's permissions and renames over the target.
    void Commit();
    const std::string& TargetPath() const { return target_; }

private:
    std::string target_;
    std::string temp_;
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

// Writes a file through write(stream) atomically.
void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write);

}  // namespace vorlix
