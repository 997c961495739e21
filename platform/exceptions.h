#pragma once
// The error classes the rest of the system raises and catches. Every error is an
// exception carrying its user-visible message.
#include <stdexcept>
#include <string>

namespace vorlix {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// A picture whose bytes cannot be understood.
class EInvalidGraphic : public Exception {
    using Exception::Exception;
};
// A text that is not the number it should be.
class EConvertError : public Exception {
    using Exception::Exception;
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
    explicit EOutOfMemory(std::string m) : Exception(std::move(m)) {}
};
class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception("Out of system resources") {}
    explicit EOutOfResources(std::string m) : Exception(std::move(m)) {}
};
class EInvalidOperation : public Exception {
    using Exception::Exception;
};
// A stream that ends before the bytes asked for.
class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error") {}
    explicit EReadError(std::string m) : Exception(std::move(m)) {}
};
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error") {}
    explicit EWriteError(std::string m) : Exception(std::move(m)) {}
};
// A file that cannot be opened or created.
class EFOpenError : public Exception {
    using Exception::Exception;
};

}  // namespace vorlix
