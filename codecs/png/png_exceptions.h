#pragma once
// The PNG codec's errors: one class per failure, each carrying its user-visible text.
// They derive from the platform's Exception and from nothing else, so a caller can
// tell every kind apart.
#include <string>

#include "platform/exceptions.h"

namespace vorlix {

// One line a class, so the list reads as the table of errors it is.
// clang-format off
class EPNGInvalidFileHeader : public Exception { public: EPNGInvalidFileHeader(); };
class EPNGIHDRNotFirst : public Exception { public: EPNGIHDRNotFirst(); };
class EPNGSizeExceeds : public Exception { public: EPNGSizeExceeds(); };
class EPNGUnknownCriticalChunk : public Exception { public: EPNGUnknownCriticalChunk(); };
class EPNGUnknownCompression : public Exception { public: EPNGUnknownCompression(); };
class EPNGUnknownInterlace : public Exception { public: EPNGUnknownInterlace(); };
class EPngUnexpectedEnd : public Exception { public: EPngUnexpectedEnd(); };
class EPNGNoImageData : public Exception { public: EPNGNoImageData(); };
class EPNGOutMemory : public Exception { public: EPNGOutMemory(); };
class EPNGHeaderNotPresent : public Exception { public: EPNGHeaderNotPresent(); };
class EPNGInvalidNewSize : public Exception { public: EPNGInvalidNewSize(); };
class EPngInvalidCRC : public Exception { public: EPngInvalidCRC(); };
class EPngInvalidIHDR : public Exception { public: EPngInvalidIHDR(); };
class EPNGMissingMultipleIDAT : public Exception { public: EPNGMissingMultipleIDAT(); };
class EPNGInvalidPalette : public Exception { public: EPNGInvalidPalette(); };
// clang-format on

// Inflate failed; the text ends with zlib's description, e.g. "data error (-3)".
class EPNGZLIBError : public Exception {
public:
    explicit EPNGZLIBError(const std::string& zlibText);
};

// The one class with two texts: a palette entry that does not exist, and a chunk copied
// from a chunk of another kind.
class EPngError : public Exception {
public:
    enum class Reason { NoSuchPaletteEntry, IncompatibleChunks };
    explicit EPngError(Reason reason);
    Reason Why() const { return reason_; }

private:
    Reason reason_;
};

// The inflate result texts, -6 to 2 ("data error (-3)", ...); "" outside that range.
const char* ZlibErrorText(int result);

}  // namespace vorlix
