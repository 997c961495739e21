/*
 * Implements byte streams over a growing vector, a borrowed block and a stdio file. The base class
 * builds exact reads, fixed-width integers and copying on the virtual Read and Write, so these
 * behave alike for each kind of stream. The memory streams keep a position that may lie past the
 * end, where reads give 0 bytes. Failed opens, writes and flushes of a file become exceptions.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"

namespace vorlix {

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (count == 0) return;
    // A short read throws even when some bytes arrived; the position has then already moved past
    // them.
    if (Read(buffer, count) != count) throw EReadError();
}

size_t TStream::ReadAtMost(void* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        const size_t n = Read(static_cast<uint8_t*>(buffer) + got, count - got);
        // Only a read of 0 bytes counts as the end; a merely short one is followed by another for
        // the rest.
        if (n == 0) break;
        got += n;
    }
    return got;
}

uint8_t TStream::ReadByte() {
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}
uint16_t TStream::ReadU16LE() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t TStream::ReadU32LE() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    // Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
uint16_t TStream::ReadU16BE() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
uint32_t TStream::ReadU32BE() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
void TStream::WriteU16LE(uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
}
void TStream::WriteU32LE(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
}
void TStream::WriteU16BE(uint16_t v) {
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Write(b, 2);
}
void TStream::WriteU32BE(uint32_t v) {
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Write(b, 4);
}

void TStream::CopyFrom(TStream& source, int64_t count) {
    // When nothing remains, count stays 0 and the loop copies nothing.
    if (count == 0) count = source.Remaining();
    uint8_t buf[65536];
    while (count > 0) {
        // The minimum is taken in 64 bits, before narrowing to size_t. 150000 bytes go as 65536,
        // 65536 and 18928.
        size_t n = static_cast<size_t>(std::min<int64_t>(count, sizeof buf));
        source.ReadBuffer(buf, n);
        Write(buf, n);
        count -= static_cast<int64_t>(n);
    }
}

// Clamps a target before the start to 0 but leaves one past the end alone: with size 100, End and
// -120 give 0, while Current at 10 and +200 give 210.
static int64_t SeekIn(int64_t size, int64_t pos, int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos : size;
    int64_t p = base + offset;
    return p < 0 ? 0 : p;
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    // This test also keeps the unsigned subtraction below from wrapping when the position is past
    // the end.
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    // Grows only by what overhangs: 4 bytes written at 10 into 12 make 14. After a seek past the
    // end, resize fills the gap with zeros.
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    pos_ = static_cast<size_t>(SeekIn(Size(), static_cast<int64_t>(pos_), offset, origin));
    return static_cast<int64_t>(pos_);
}

size_t TReadOnlyMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= size_) return 0;
    size_t n = std::min(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}
void TReadOnlyMemoryStream::Write(const void*, size_t) { throw EWriteError(); }

namespace {
// The error comes in by value, so building the message cannot change it through errno.
[[noreturn]] void CannotOpen(const std::string& path, int error) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(error), ErrorKind::CannotOpen, {path},
                      error);
}
[[noreturn]] void CannotCreate(const std::string& path, int error) {
    throw EFOpenError("Cannot create file \"" + path + "\". " + std::strerror(error), ErrorKind::CannotCreate, {path},
                      error);
}
[[noreturn]] void StreamWriteError(int error) {
    throw EWriteError("Stream write error: " + std::string(std::strerror(error)), ErrorKind::CannotWrite, {}, error);
}
}  // namespace
int64_t TReadOnlyMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    pos_ = static_cast<size_t>(SeekIn(Size(), static_cast<int64_t>(pos_), offset, origin));
    return static_cast<int64_t>(pos_);
}

TFileStream::TFileStream(const std::string& path, FileMode mode) : path_(path) {
    if (mode == FileMode::Read) {
        // Only regular files are opened: a FIFO or device named like a picture must not block.
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is accepted.
        if (::stat(path.c_str(), &st) != 0) CannotOpen(path, errno);
        if (!S_ISREG(st.st_mode))
            throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file", ErrorKind::NotRegularFile,
                              {path});
    }
    file_ = std::fopen(path.c_str(), mode == FileMode::Read ? "rb" : "wb");
    if (!file_) {
        if (mode == FileMode::Read) CannotOpen(path, errno);
        CannotCreate(path, errno);
    }
    // The buffer has to be set before the first read or write on the file.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

TFileStream::TFileStream(int descriptor, const std::string& path) : path_(path) {
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        // errno is saved first because close may overwrite it. The descriptor is closed here since
        // the destructor does not run for an object whose constructor throws.
        const int e = errno;
        ::close(descriptor);
        CannotCreate(path, e);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

int TFileStream::Descriptor() const { return fileno(file_); }

TFileStream::~TFileStream() {
    // A destructor must not throw, so a writer that has to learn of a failed last write calls
    // Flush beforehand.
    if (file_) std::fclose(file_);
}

size_t TFileStream::Read(void* buffer, size_t count) { return std::fread(buffer, 1, count, file_); }

void TFileStream::Write(const void* buffer, size_t count) {
    // Bytes may only reach the buffer here, so a full disk can show up in a later Write or Flush.
    if (count && std::fwrite(buffer, 1, count, file_) != count) StreamWriteError(errno);
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    // Asking for the position skips fseeko, which could flush or discard the buffer.
    if (!(origin == SeekOrigin::Current && offset == 0)) {
        if (origin == SeekOrigin::Begin && offset < 0) offset = 0;
        ::fseeko(file_, offset, whence);
    }
    return ::ftello(file_);
}

int64_t TFileStream::Size() {
    // fstat sees only what has left the buffer, so pending writes are pushed out first.
    std::fflush(file_);
    struct stat st;
    if (::fstat(fileno(file_), &st) != 0) return 0;
    return st.st_size;
}

void TFileStream::Flush(bool sync) {
    // fsync covers only what the system already has, so the buffer must be emptied before it.
    if (std::fflush(file_) != 0) StreamWriteError(errno);
    if (sync && ::fsync(fileno(file_)) != 0) StreamWriteError(errno);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    TFileStream f(path, FileMode::Read);
    int64_t size = f.Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = f.Read(bytes.data(), bytes.size());
    // Drops the unused tail if the file gave fewer bytes than its size promised.
    bytes.resize(got);
    return bytes;
}

}  // namespace vorlix
