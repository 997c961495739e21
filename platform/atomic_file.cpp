#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    throw EFOpenError("Cannot create file \"" + path + "\". Too many levels of symbolic links");
}

std::atomic<unsigned> g_counter{0};

}  // namespace

TAtomicFileWriter::TAtomicFileWriter(const std::string& target) : target_(ResolveTarget(target)) {
    // A file its owner made read-only is not replaced behind their back by the rename.
    if (::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0)
        throw EFOpenError("Cannot create file \"" + target + "\". " + std::strerror(errno));
    size_t slash = target_.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir + "." + name + ".vorlix-" + std::to_string(::getpid()) + "-" +
                std::to_string(g_counter.fetch_add(1)) + ".tmp";
        int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            stream_ = std::make_unique<TFileStream>(temp_, FileMode::Create);
            return;
        }
        if (errno != EEXIST)
            throw EFOpenError("Cannot create file \"" + target + "\". " + std::strerror(errno));
    }
    throw EFOpenError("Cannot create file \"" + target + "\"");
}

TAtomicFileWriter::~TAtomicFileWriter() {
    if (!committed_) {
        stream_.reset();
        ::unlink(temp_.c_str());
    }
}

void TAtomicFileWriter::Commit() {
    stream_->Flush(true);
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) {
        ::chmod(temp_.c_str(), st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp_.c_str(), 0666 & ~mask);
    }
    stream_.reset();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int e = errno;
        ::unlink(temp_.c_str());
        committed_ = true;
        throw EWriteError("Cannot write file \"" + target_ + "\". " + std::strerror(e));
    }
    committed_ = true;
}

void WriteFileAtomically(const std::string& path, const std::function<void(TStream&)>& write) {
    TAtomicFileWriter writer(path);
    write(writer.Stream());
    writer.Commit();
}

}  // namespace vorlix
