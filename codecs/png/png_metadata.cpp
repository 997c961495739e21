/*
 * Moves metadata between a PNG's chunk list and TPictureMetadata. On reading, chunks are turned
 * back into plain type and payload pairs, from which the profile, Exif and XMP are unpacked, while
 * other descriptive chunks are kept as raw blocks. On writing, payloads are built, passed through
 * the chunk classes' own readers and placed directly behind the header. A block that raises
 * EBadMetadata while being unpacked or built costs only itself and a warning, not the picture.
 */
#include "codecs/png/png_metadata.h"

#include <algorithm>
#include <cstring>

#include "pixels/big_endian.h"
#include "pixels/meta/color_profile.h"
#include "pixels/meta/exif.h"
#include "pixels/orientation.h"
#include "platform/stream.h"

namespace vorlix {

namespace {

// The chunks one PNG file hands to another as they stand.
constexpr const char* kCarriedPngChunks[] = {"sRGB", "cHRM", "tEXt", "zTXt", "iTXt", "tIME", "pHYs"};

bool IsCarriedPngChunk(const std::string& code) {
    return std::any_of(std::begin(kCarriedPngChunks), std::end(kCarriedPngChunks),
                       [&](const char* c) { return code == c; });
}

// Packs the four type bytes big-endian, so "pHYs" becomes 0x70485973; TypeOf is the exact inverse,
// which lets a carried block return to its chunk type.
uint32_t CodeOf(const TChunkTypeCode& type) { return BE32(type.data()); }

TChunkTypeCode TypeOf(uint32_t code) {
    TChunkTypeCode type;
    PutBE32(type.data(), code);
    return type;
}

TCarriedBlock Carried(TPngChunkBytes bytes) {
    return {TCarriedBlock::Role::Other, CodeOf(bytes.Type), std::move(bytes.Payload)};
}

// The profile's name in the iCCP chunk: any 1 to 79 Latin-1 characters.
constexpr const char* kProfileName = "ICC Profile";

// The position of the zero byte that ends a text field starting at from, or size.
size_t FieldEnd(const uint8_t* p, size_t from, size_t size) {
    const void* zero = from < size ? std::memchr(p + from, 0, size - from) : nullptr;
    return zero ? size_t(static_cast<const uint8_t*>(zero) - p) : size;
}

// Needs from <= end: the length is an unsigned difference and would wrap around otherwise.
std::string Field(const uint8_t* p, size_t from, size_t end) {
    return std::string(reinterpret_cast<const char*>(p) + from, end - from);
}

}  // namespace

// Gets the payload by having the chunk write itself to memory and cutting off the framing, so it
// works for each chunk class whatever fields it keeps. A 7-byte tIME payload is written as 19
// bytes, of which bytes 8 to 14 are taken. Output shorter than the framing gives an empty payload.
TPngChunkBytes ChunkBytes(TChunk& chunk) {
    TMemoryStream out;
    chunk.WriteBody(out);
    const std::vector<uint8_t>& b = out.Bytes();
    TPngChunkBytes result;
    result.Type = chunk.TypeCode;
    // Length, type, payload, CRC.
    if (b.size() >= 12) result.Payload.assign(b.begin() + 8, b.end() - 4);
    return result;
}

// The reverse of ChunkBytes: the payload is read by the class registered for its type, or by the
// generic chunk if there is none. The chunk keeps a pointer to owner, so it belongs in that
// image's list.
std::unique_ptr<TChunk> MakeChunk(TPNGObject& owner, const TPngChunkBytes& bytes) {
    const TChunkFactory factory = ChunkKindFor(bytes.Type);
    std::unique_ptr<TChunk> chunk = factory ? factory(&owner) : std::make_unique<TChunk>(&owner);
    chunk->TypeCode = bytes.Type;
    std::vector<uint8_t> body(bytes.Payload);
    const uint32_t crc = ChunkCrc(bytes.Type, body.data(), body.size());
    // ReadBody expects the CRC behind the payload but a length that leaves it out: a 9-byte pHYs
    // payload gives a 13-byte body and a length of 9.
    body.resize(body.size() + 4);
    PutBE32(body.data() + body.size() - 4, crc);
    TReadOnlyMemoryStream in(body.data(), body.size());
    chunk->ReadBody(in, bytes.Type, uint32_t(bytes.Payload.size()));
    return chunk;
}

// The list can only append, so everything behind the first chunk is taken off, the new chunks are
// added, and the rest follows in its old order. This keeps the new chunks ahead of the palette and
// image data, where the PNG standard wants iCCP and pHYs. Without a header the chunks are
// discarded.
void InsertAfterHeader(TPNGObject& png, std::vector<std::unique_ptr<TChunk>> chunks) {
    if (chunks.empty() || !png.HasHeader()) return;
    std::vector<std::unique_ptr<TChunk>> rest;
    while (png.ChunkList.Count() > 1) {
        TChunk* last = png.ChunkList.Item(png.ChunkList.Count() - 1);
        rest.insert(rest.begin(), png.ChunkList.Remove(last));
    }
    for (auto& c : chunks) png.ChunkList.Add(std::move(c));
    for (auto& c : rest) png.ChunkList.Add(std::move(c));
}

std::vector<uint8_t> ProfileFromIccp(const uint8_t* p, size_t size) {
    const size_t nameEnd = FieldEnd(p, 0, size);
    // FieldEnd returns size when no zero byte is found, so the last test also catches an
    // unterminated name. Past it, the method byte at nameEnd + 1 can be read.
    if (nameEnd == 0 || nameEnd > 79 || size - nameEnd < 2) throw EBadMetadata("iCCP chunk without a profile");
    if (p[nameEnd + 1] != 0) throw EBadMetadata("iCCP chunk of an unknown compression");
    const std::string packed(reinterpret_cast<const char*>(p) + nameEnd + 2, size - nameEnd - 2);
    ZlibResult r = InflateAll(packed, kMaxInflatedMetadata);
    // A stream that stops without its end but has given the whole profile (the size its
    // header gives) holds all that is needed, as libpng reads it.
    if (!r.ok && r.cut && r.bytes.size() >= 128) {
        const auto* b = reinterpret_cast<const uint8_t*>(r.bytes.data());
        const uint32_t declared = BE32(b);
        // With 520 bytes recovered, a declared size of 500 returns the first 500, while 600 falls
        // through to the error below.
        if (declared >= 128 && declared <= r.bytes.size()) return std::vector<uint8_t>(b, b + declared);
    }
    if (!r.ok) throw EBadMetadata("iCCP chunk's profile not readable");
    return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end());
}

std::vector<uint8_t> IccpPayload(const std::vector<uint8_t>& profile) {
    ZlibResult packed = DeflateAll(std::string(profile.begin(), profile.end()), 9);
    if (!packed.ok) throw EBadMetadata("Colour profile could not be compressed");
    std::vector<uint8_t> out(kProfileName, kProfileName + std::strlen(kProfileName) + 1);
    out.push_back(0);  // deflate
    out.insert(out.end(), packed.bytes.begin(), packed.bytes.end());
    return out;
}

TPngInternationalText ReadInternationalText(const uint8_t* p, size_t size) {
    TPngInternationalText t;
    const size_t keyEnd = FieldEnd(p, 0, size);
    if (keyEnd == 0 || keyEnd > 79 || size - keyEnd < 3) throw EBadMetadata("iTXt chunk too short");
    t.Keyword = Field(p, 0, keyEnd);
    const bool compressed = p[keyEnd + 1] != 0;
    if (compressed && p[keyEnd + 2] != 0) throw EBadMetadata("iTXt chunk of an unknown compression");
    const size_t langEnd = FieldEnd(p, keyEnd + 3, size);
    // Language and translated keyword must each end in a zero byte; the text after them has no
    // terminator and runs to the end of the payload.
    if (langEnd >= size) throw EBadMetadata("iTXt chunk too short");
    t.Language = Field(p, keyEnd + 3, langEnd);
    const size_t transEnd = FieldEnd(p, langEnd + 1, size);
    if (transEnd >= size) throw EBadMetadata("iTXt chunk too short");
    t.TranslatedKeyword = Field(p, langEnd + 1, transEnd);
    t.Text = Field(p, transEnd + 1, size);
    if (compressed) {
        ZlibResult r = InflateAll(t.Text, kMaxInflatedMetadata);
        if (!r.ok) throw EBadMetadata("iTXt chunk's text not readable");
        t.Text = std::move(r.bytes);
    }
    return t;
}

// The text starts at keyword length + 5, just where ReadInternationalText finds it when both
// language fields are empty.
std::vector<uint8_t> InternationalTextPayload(const std::string& keyword, const std::vector<uint8_t>& text) {
    std::vector<uint8_t> out(keyword.begin(), keyword.end());
    // keyword end, no compression, method 0, empty language, empty translated keyword.
    out.insert(out.end(), {0, 0, 0, 0, 0});
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TPictureMetadata ReadPngMetadata(TPNGObject& png, TWarnings& warnings) {
    // A PNG's pixels are gray (with or without alpha) or colour; its profile must say the same.
    const int colorType = png.HasHeader() ? png.HeaderChunk().ColorType : 2;
    const TSourceColors colors = colorType == 0 || colorType == 4 ? TSourceColors::Gray : TSourceColors::Rgb;
    TPictureMetadata meta;
    meta.CarriedBy = kPngBlocks;
    for (int i = 0; i < png.ChunkList.Count(); ++i) {
        TChunk& chunk = *png.ChunkList.Item(i);
        const std::string code = TypeCodeString(chunk.TypeCode);
        const bool known = code == "iCCP" || code == "eXIf" || IsCarriedPngChunk(code);
        if (!known) continue;
        TPngChunkBytes bytes = ChunkBytes(chunk);
        const uint8_t* p = bytes.Payload.data();
        const size_t n = bytes.Payload.size();
        try {
            if (code == "iCCP") {
                // A later profile is looked at only while none has been taken, so an unreadable
                // first one leaves the next its chance. Exif and XMP follow the same rule.
                if (meta.Icc.empty()) TakeProfile(meta, ProfileFromIccp(p, n), warnings, colors);
            } else if (code == "eXIf") {
                if (meta.Exif.empty()) TakeExif(meta, std::move(bytes.Payload), warnings);
            } else if (code == "iTXt") {
                TPngInternationalText text = ReadInternationalText(p, n);
                // The parsed text holds its own copies, so the raw bytes can still be moved into
                // the carried block.
                if (text.Keyword != kXmpKeyword) meta.Carried.push_back(Carried(std::move(bytes)));
                else if (meta.Xmp.empty()) meta.Xmp.assign(text.Text.begin(), text.Text.end());
            } else {
                meta.Carried.push_back(Carried(std::move(bytes)));
            }
        } catch (const EBadMetadata& e) {
            WarnChunkDropped(warnings, code, e);
        }
    }
    return meta;
}

void AddPngMetadata(TPNGObject& png, const TPictureMetadata& meta, TWarnings& warnings) {
    std::vector<std::unique_ptr<TChunk>> chunks;
    auto add = [&](const char* type, std::vector<uint8_t> payload) {
        chunks.push_back(MakeChunk(png, {MakeTypeCode(type), std::move(payload)}));
    };
    // The profile and Exif have separate handlers so that losing one still lets the other be
    // written. Each payload is built before add runs, so a failed one leaves no partial chunk.
    try {
        if (!meta.Icc.empty()) add("iCCP", IccpPayload(meta.Icc));
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ProfileDropped, e);
    }
    try {
        if (!meta.Exif.empty()) add("eXIf", FitExif(meta.Exif, meta.OrientationApplied, png.Width(), png.Height()));
    } catch (const EBadMetadata& e) {
        WarnDropped(warnings, WarningKind::ExifDropped, e);
    }
    if (!meta.Xmp.empty()) add("iTXt", InternationalTextPayload(kXmpKeyword, meta.Xmp));
    // Block codes are chunk types only when the metadata came from a PNG; those of another format
    // are not written.
    if (meta.CarriedBy == kPngBlocks) {
        // A picture turned by 90 degrees with 2000 by 3000 pixels per unit must say 3000 by 2000.
        // The swap works on a copy, leaving meta as it was, and the unit byte behind the two
        // values stays.
        const bool swapped = meta.OrientationApplied && OrientationSwapsSides(meta.Orientation);
        for (const TCarriedBlock& b : meta.Carried) {
            TPngChunkBytes c{TypeOf(b.Code), b.Bytes};
            // Pixels per unit across and down change places with the sides.
            if (swapped && TypeCodeString(c.Type) == "pHYs" && c.Payload.size() >= 8)
                std::swap_ranges(c.Payload.begin(), c.Payload.begin() + 4, c.Payload.begin() + 4);
            chunks.push_back(MakeChunk(png, c));
        }
    }
    InsertAfterHeader(png, std::move(chunks));
}

}  // namespace vorlix
