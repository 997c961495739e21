#pragma once
// The codecs this build has, found by kind, by extension or by a file's first bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "platform/stream.h"

namespace vorlix {

// Every codec, in the order their signatures are tried.
const std::vector<const TCodec*>& AllCodecs();
// The codec of a kind; nullptr for None and for a kind this build does not have.
const TCodec* CodecFor(PictureKind kind);
// The codec for a lower-cased extension (".jpg"); nullptr when no codec takes it.
const TCodec* CodecForExtension(const std::string& lowerExtension);

// By a lower-cased extension: None when no codec takes it.
PictureKind KindOfExtension(const std::string& lowerExtension);
// By the signature the bytes start with; None when none matches.
PictureKind KindOfSignature(const uint8_t* bytes, size_t size);
// The signature at the stream's position; the position is set back.
PictureKind SniffKind(TStream& stream);
// The codec's name ("JPEG", "PNG", "GIF", "BMP"); "" for None.
const char* KindName(PictureKind kind);
// The extension a new file of kind gets (".jpg"); nullptr for None.
const char* KindExtension(PictureKind kind);

}  // namespace vorlix
