#pragma once
// The error classes the rest of the system raises and catches. Every error is an
// exception carrying its user-visible message, and beside it what the message says as
// values: its kind, what it names (a path, a size) and the system's error number where the
// system refused. Texts in other languages are worded from those values, never from the
// message, so rewording a message cannot break them.
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// What went wrong, as far as a user is concerned. Nothing stores their numbers: a new kind
// goes into the group it belongs to. A refusal of the system (no permission, no space) is a
// file kind with its errno.
enum class ErrorKind : uint8_t {
    // No kind is known: the message is all there is (an error of a library's own).
    None,
    // Something was raised that said nothing about itself.
    Unknown,

    // The file's bytes.
    CutFile,       // the data end before what is being read of them
    EndedEarly,    // the picture is incomplete, so the file is left as it is
    Damaged,       // the file is not whole though its picture is, so it is left as it is
    BadSignature,  // the file does not begin as a file of its kind does
    InvalidData,   // bytes that cannot be what they claim
    Unsupported,   // a feature of the format that is not read or written here
    BadMetadata,   // a metadata block (EXIF, a colour profile, XMP) that cannot be used
    ForeignKind,   // the bytes are of a kind that is not read here (args: the kind's name)

    // Sizes.
    TooManyPixels,  // above the pixel limit (args: the size, and the limit where it is named)
    TooLarge,       // above what the format or the memory for its frames can hold
    BadSize,        // a picture size below zero (args: the size)
    BadResize,      // a resize to a side of zero or less (args: the size)

    // Files (args: the path first; Errno where the system refused).
    NotRegularFile,      // a source that is a folder, a FIFO, a device
    NotReplaced,         // a target that is no regular file is not replaced (args: path, what it is)
    CannotOpen,          // a file that cannot be opened for reading
    CannotCreate,        // a file that cannot be created
    CannotWrite,         // writing failed (no args: a stream that names no file)
    CannotRead,          // reading failed part of the way
    CannotMakeFolder,    // a folder for the outputs cannot be made
    CannotSetTime,       // an output cannot take its source's modification time
    CannotMakeAbsolute,  // a relative path cannot be made absolute
    CannotReadFolder,    // gathering: a folder that cannot be read or searched
    CannotLookAt,        // gathering: an entry, or a PATH, that cannot be looked at
    NotAPictureName,     // a file named for a kind that is not read here (args: its extension, none without)
    LinkNotFollowed,     // a target that is another user's link in a sticky folder anyone may write to
    DanglingLink,        // a target that is a link to nothing (args: the target, where it points)

    // The run.
    Stopped,               // the run was stopped before the file was written
    TargetExists,          // the settings say to leave a target that is there (args: the target)
    OutputIsSource,        // an output folder's file would be the source itself (args: the output)
    WouldOverwriteListed,  // a target is another listed picture (args: that picture)
    AlreadyWritten,        // a target was written for an earlier picture (args: target, that picture)
    SameFileListed,        // the source is an earlier entry's file under another name (args: that entry)
    NoRoute,               // no conversion takes the file to the target (args: the path)

    // The picture.
    NoPicture,           // the file holds no picture
    NoPixels,            // the picture has no pixels, so nothing is written
    EncoderGaveNothing,  // an encoder gave nothing to write (args: the format's name)

    // The machine and the program.
    OutOfMemory,
    OutOfResources,
    NotANumber,        // a text that is not the number it should be (args: the text)
    InvalidOperation,  // an operation that cannot be done on what it is given
};

// What a failure's message says, as values.
struct TErrorInfo {
    ErrorKind Kind = ErrorKind::None;
    // What the message names, in the order it names them: paths as given, sizes as the
    // message writes them ("70000 x 70000").
    std::vector<std::string> Args = {};
    // The system's error number (errno) behind the failure; 0 where the system said nothing.
    int Errno = 0;

    bool operator==(const TErrorInfo&) const = default;
};

class Exception : public std::exception {
public:
    explicit Exception(std::string message, ErrorKind kind = ErrorKind::None, std::vector<std::string> args = {},
                       int errnum = 0)
        : message_(std::move(message)), info_{kind, std::move(args), errnum} {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }
    const TErrorInfo& Info() const noexcept { return info_; }
    ErrorKind Kind() const noexcept { return info_.Kind; }
    const std::vector<std::string>& Args() const noexcept { return info_.Args; }
    int Errno() const noexcept { return info_.Errno; }

private:
    std::string message_;
    TErrorInfo info_;
};

// What any caught error says as values: an Exception's own, out of memory for
// std::bad_alloc, no kind for the rest.
inline TErrorInfo ErrorInfoOf(const std::exception& e) {
    if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Info();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return {ErrorKind::OutOfMemory, {}, 0};
    return {};
}

// Each class has the kind its errors usually are; a throw site that knows better says so.

// A picture whose bytes cannot be understood.
class EInvalidGraphic : public Exception {
public:
    explicit EInvalidGraphic(std::string m, ErrorKind kind = ErrorKind::InvalidData, std::vector<std::string> args = {})
        : Exception(std::move(m), kind, std::move(args)) {}
};
// A text that is not the number it should be, or a picture that cannot be turned into
// another kind.
class EConvertError : public Exception {
public:
    explicit EConvertError(std::string m, ErrorKind kind = ErrorKind::NotANumber, std::vector<std::string> args = {})
        : Exception(std::move(m), kind, std::move(args)) {}
};
class EInvalidOperation : public Exception {
public:
    explicit EInvalidOperation(std::string m, ErrorKind kind = ErrorKind::InvalidOperation,
                               std::vector<std::string> args = {})
        : Exception(std::move(m), kind, std::move(args)) {}
};
// A file that cannot be opened or created.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(std::string m, ErrorKind kind = ErrorKind::CannotOpen, std::vector<std::string> args = {},
                         int errnum = 0)
        : Exception(std::move(m), kind, std::move(args), errnum) {}
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory", ErrorKind::OutOfMemory) {}
    explicit EOutOfMemory(std::string m, ErrorKind kind = ErrorKind::OutOfMemory, std::vector<std::string> args = {})
        : Exception(std::move(m), kind, std::move(args)) {}
};
class EOutOfResources : public Exception {
public:
    EOutOfResources() : Exception("Out of system resources", ErrorKind::OutOfResources) {}
    explicit EOutOfResources(std::string m, ErrorKind kind = ErrorKind::OutOfResources,
                             std::vector<std::string> args = {})
        : Exception(std::move(m), kind, std::move(args)) {}
};
// A stream that ends before the bytes asked for.
class EReadError : public Exception {
public:
    EReadError() : Exception("Stream read error", ErrorKind::CutFile) {}
    explicit EReadError(std::string m, ErrorKind kind = ErrorKind::CutFile, std::vector<std::string> args = {},
                        int errnum = 0)
        : Exception(std::move(m), kind, std::move(args), errnum) {}
};
class EWriteError : public Exception {
public:
    EWriteError() : Exception("Stream write error", ErrorKind::CannotWrite) {}
    explicit EWriteError(std::string m, ErrorKind kind = ErrorKind::CannotWrite, std::vector<std::string> args = {},
                         int errnum = 0)
        : Exception(std::move(m), kind, std::move(args), errnum) {}
};

}  // namespace vorlix
