/*
 * Holds a finished file in memory and writes it out unchanged; loading replaces the bytes but
 * keeps the width, height and class name given at construction.
 */
#include "codecs/encoded_file.h"

#include "platform/exceptions.h"

namespace vorlix {

TEncodedFile::TEncodedFile(std::vector<uint8_t> bytes, int width, int height, const char* className)
    : bytes_(std::move(bytes)), width_(width), height_(height), className_(className) {
    // Tests the member, since the parameter has already been moved from.
    if (bytes_.empty())
        throw EInvalidGraphic(std::string("The ") + className + " encoder gave no data; nothing is written");
}

void TEncodedFile::LoadFromStream(TStream& stream) {
    const int64_t n = stream.Remaining();
    if (n <= 0) throw EReadError();
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), bytes.size());
    // Replaced only after the read, so an exception there leaves the old bytes in place.
    bytes_ = std::move(bytes);
}

void TEncodedFile::SaveToStream(TStream& stream) { stream.Write(bytes_.data(), bytes_.size()); }

void TEncodedFile::DrawOn(Bitmap&, const TRect&) {
    throw EInvalidOperation(std::string("A ") + className_ + " file is not drawn from its bytes");
}

}  // namespace vorlix
