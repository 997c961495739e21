/*
 * Tells picture kinds apart with fixed comparisons, either of an extension or of a file's leading
 * bytes. For a stream, the first bytes are gathered, the position is put back, and the byte test
 * decides on what was read.
 */
#include "codecs/sniff.h"

#include <cstring>

namespace vorlix {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Sizes the read buffer, so it must be at least as long as the longest signature tested, PNG's 8
// bytes.
constexpr size_t kLongestSignature = 8;

bool StartsWith(const uint8_t* bytes, size_t size, const void* signature, size_t n) {
    // The length test comes first, so memcmp does not run past short input.
    return size >= n && std::memcmp(bytes, signature, n) == 0;
}

}  // namespace

PictureKind KindOfExtension(const std::string& e) {
    if (e == ".jpeg" || e == ".jpg" || e == ".jpe") return PictureKind::Jpeg;
    if (e == ".png") return PictureKind::Png;
    if (e == ".gif") return PictureKind::Gif;
    if (e == ".bmp") return PictureKind::Bmp;
    return PictureKind::None;
}

PictureKind KindOfSignature(const uint8_t* bytes, size_t size) {
    if (StartsWith(bytes, size, kPngSignature, sizeof kPngSignature)) return PictureKind::Png;
    if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) return PictureKind::Gif;
    if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) return PictureKind::Jpeg;
    if (StartsWith(bytes, size, "BM", 2)) return PictureKind::Bmp;
    return PictureKind::None;
}

PictureKind SniffKind(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t head[kLongestSignature] = {};
    size_t got = 0;
    // Read may return fewer bytes than asked, so it repeats until 8 are held or it returns 0. A
    // stream holding just "BM" ends with got = 2 and still matches BMP.
    while (got < sizeof head) {
        const size_t n = stream.Read(head + got, sizeof head - got);
        if (n == 0) break;
        got += n;
    }
    stream.SetPosition(start);
    return KindOfSignature(head, got);
}

const char* KindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Jpeg: return "JPEG";
        case PictureKind::Png: return "PNG";
        case PictureKind::Gif: return "GIF";
        case PictureKind::Bmp: return "BMP";
        default: return "";
    }
}

}  // namespace vorlix
