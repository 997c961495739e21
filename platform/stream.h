#pragma once
// Byte streams: the in-memory and file forms the codecs read from and write to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorlix {

enum class SeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes count bytes or throws EWriteError.
    virtual void Write(const void* buffer, size_t count) = 0;
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t Size() = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t p) { Seek(p, SeekOrigin::Begin); }
    // Bytes left between the position and the end.
    int64_t Remaining() { return Size() - Position(); }

    // Reads exactly count bytes or throws EReadError.
    void ReadBuffer(void* buffer, size_t count);
    // Reads count bytes, or as many as there are before the end (a read may give fewer than
    // asked while more follow); returns how many.
    size_t ReadAtMost(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count) { Write(buffer, count); }

    uint8_t ReadByte();
    uint16_t ReadU16LE();
    uint32_t ReadU32LE();
    uint16_t ReadU16BE();
    uint32_t ReadU32BE();
    void WriteByte(uint8_t v) { Write(&v, 1); }
    void WriteU16LE(uint16_t v);
    void WriteU32LE(uint32_t v);
    void WriteU16BE(uint16_t v);
    void WriteU32BE(uint32_t v);
    // Copies count bytes (all that remain when count is 0) from source.
    void CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    TMemoryStream(const void* bytes, size_t n)
        : data_(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n) {}

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }

    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }
    std::vector<uint8_t> TakeBytes() {
        pos_ = 0;
        return std::move(data_);
    }
    void Clear() {
        data_.clear();
        pos_ = 0;
    }
    uint8_t* Data() { return data_.data(); }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// Reads a memory block it does not own.
class TReadOnlyMemoryStream : public TStream {
public:
    TReadOnlyMemoryStream(const void* bytes, size_t n) : data_(static_cast<const uint8_t*>(bytes)), size_(n) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void*, size_t) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

enum class FileMode { Read, Create };

// A buffered file. Create truncates or creates the file.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& path, FileMode mode);
    // Takes over an open descriptor for writing; path only names it in messages.
    TFileStream(int descriptor, const std::string& path);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() override;
    // Pushes buffered bytes to the file and the file to the disk.
    void Flush(bool sync);
    const std::string& Path() const { return path_; }
    int Descriptor() const;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

// Reads a whole file into memory (regular files only).
std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace vorlix
