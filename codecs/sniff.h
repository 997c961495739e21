#pragma once
// What kind of picture a file is: by its name, as the route table and the target check
// see it, and by its first bytes, which decide the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace vorlix {

enum class PictureKind : uint8_t { None, Jpeg, Png, Gif, Bmp };

// By a lower-cased extension: ".jpg", ".jpeg", ".jpe", ".png", ".gif", ".bmp".
PictureKind KindOfExtension(const std::string& lowerExtension);
// By the signature the bytes start with: "BM", "GIF87a" or "GIF89a", the eight-byte PNG
// signature, FF D8 FF; None when none matches.
PictureKind KindOfSignature(const uint8_t* bytes, size_t size);
// The signature at the stream's position; the position is set back.
PictureKind SniffKind(TStream& stream);
// "JPEG", "PNG", "GIF", "BMP"; "" for None.
const char* KindName(PictureKind kind);

}  // namespace vorlix
