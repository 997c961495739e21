#pragma once
// The PNG chunks that hold a photograph's metadata (iCCP, eXIf, the XMP iTXt chunk), and
// chunks carried from one PNG file to another as they stand.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/png/png_image.h"
#include "pixels/meta/picture_metadata.h"

namespace vorlix {

// The iTXt keyword under which XMP packets are stored.
inline constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";
// A profile or packet inflated beyond this is dropped: a few bytes of zlib data must not
// grow into gigabytes.
constexpr size_t kMaxInflatedMetadata = size_t(16) << 20;

// A chunk's payload as its kind writes it, with its type code.
struct TPngChunkBytes {
    TChunkTypeCode Type{};
    std::vector<uint8_t> Payload;
};
TPngChunkBytes ChunkBytes(TChunk& chunk);
// A chunk of the registered kind for bytes.Type (a plain chunk for others), read from the
// payload as loading a file reads it.
std::unique_ptr<TChunk> MakeChunk(TPNGObject& owner, const TPngChunkBytes& bytes);
// Puts chunks straight after the header, in their order: before any palette or image
// data, where every kind may stand.
void InsertAfterHeader(TPNGObject& png, std::vector<std::unique_ptr<TChunk>> chunks);

// The profile an iCCP payload holds; raises EBadMetadata when it is not one.
std::vector<uint8_t> ProfileFromIccp(const uint8_t* payload, size_t size);
std::vector<uint8_t> IccpPayload(const std::vector<uint8_t>& profile);

// An iTXt payload's keyword and text (inflated when compressed); raises EBadMetadata.
struct TPngInternationalText {
    std::string Keyword, Language, TranslatedKeyword, Text;
};
TPngInternationalText ReadInternationalText(const uint8_t* payload, size_t size);
// An uncompressed iTXt payload with no language.
std::vector<uint8_t> InternationalTextPayload(const std::string& keyword, const std::vector<uint8_t>& text);

// The name PNG's carried chunks are kept under (TPictureMetadata::CarriedBy).
inline constexpr const char* kPngBlocks = "PNG";

// The file's colour profile, EXIF block and XMP packet, and the chunks one PNG file hands
// to another as they stand (sRGB, cHRM, text, tIME, pHYs), in file order.
TPictureMetadata ReadPngMetadata(TPNGObject& png, TWarnings& warnings);
// Adds meta's chunks to a PNG image just made from the picture. A picture turned upright
// by a quarter turn has its pixels per unit across and down swapped.
void AddPngMetadata(TPNGObject& png, const TPictureMetadata& meta, TWarnings& warnings);

}  // namespace vorlix
