#include "codecs/foreign_kinds.h"

#include <string_view>

namespace vorlix {
namespace {

constexpr TForeignKind kPsd{"PSD", "a PSD picture"};
constexpr TForeignKind kIco{"ICO", "an ICO icon"};
constexpr TForeignKind kCur{"CUR", "a CUR cursor"};
constexpr TForeignKind kIcns{"ICNS", "an ICNS icon"};
constexpr TForeignKind kPdf{"PDF", "a PDF document"};
constexpr TForeignKind kPostScript{"PostScript", "a PostScript document"};
constexpr TForeignKind kSvg{"SVG", "an SVG drawing"};
constexpr TForeignKind kXcf{"XCF", "a GIMP (XCF) picture"};
constexpr TForeignKind kJpeg2000{"JPEG 2000", "a JPEG 2000 picture"};
constexpr TForeignKind kJpegXl{"JPEG XL", "a JPEG XL picture"};
constexpr TForeignKind kHeic{"HEIC", "a HEIC picture"};
constexpr TForeignKind kAvif{"AVIF", "an AVIF picture"};
constexpr TForeignKind kCr3{"CR3", "a Canon raw (CR3) picture"};
constexpr TForeignKind kWebp{"WebP", "a WebP picture"};
constexpr TForeignKind kTiff{"TIFF", "a TIFF picture"};
constexpr TForeignKind kQoi{"QOI", "a QOI picture"};
constexpr TForeignKind kExr{"OpenEXR", "an OpenEXR picture"};
constexpr TForeignKind kDds{"DDS", "a DDS texture"};
constexpr TForeignKind kHdr{"Radiance HDR", "a Radiance HDR picture"};
constexpr TForeignKind kPcx{"PCX", "a PCX picture"};
constexpr TForeignKind kNetpbm{"Netpbm", "a Netpbm (PBM, PGM or PPM) picture"};
constexpr TForeignKind kBpg{"BPG", "a BPG picture"};
constexpr TForeignKind kDjvu{"DjVu", "a DjVu document"};
constexpr TForeignKind kRaf{"RAF", "a Fujifilm raw (RAF) picture"};
constexpr TForeignKind kOrf{"ORF", "an Olympus raw (ORF) picture"};
constexpr TForeignKind kZip{"ZIP", "a ZIP archive"};

// The fixed signatures: bytes at an offset.
struct TSignature {
    size_t at;
    std::string_view bytes;
    const TForeignKind* kind;
};

using namespace std::string_view_literals;

constexpr TSignature kSignatures[] = {
    {0, "8BPS"sv, &kPsd},
    {0, "icns"sv, &kIcns},
    {0, "%PDF-"sv, &kPdf},
    {0, "%!PS"sv, &kPostScript},
    {0, "\xC5\xD0\xD3\xC6"sv, &kPostScript},  // EPS with a binary header
    {0, "gimp xcf "sv, &kXcf},
    {0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv, &kJpeg2000},
    {0, "\xFF\x4F\xFF\x51"sv, &kJpeg2000},  // a bare codestream
    {0, "\x00\x00\x00\x0CJXL \r\n\x87\n"sv, &kJpegXl},
    {0, "\xFF\x0A"sv, &kJpegXl},  // a bare codestream
    {0, "II*\x00"sv, &kTiff},
    {0, "MM\x00*"sv, &kTiff},
    {0, "II+\x00"sv, &kTiff},  // BigTIFF
    {0, "MM\x00+"sv, &kTiff},
    {0, "IIRO"sv, &kOrf},
    {0, "FUJIFILMCCD-RAW"sv, &kRaf},
    {0, "qoif"sv, &kQoi},
    {0, "\x76\x2F\x31\x01"sv, &kExr},
    {0, "DDS "sv, &kDds},
    {0, "#?RADIANCE"sv, &kHdr},
    {0, "#?RGBE"sv, &kHdr},
    {0, "BPG\xFB"sv, &kBpg},
    {0, "AT&TFORM"sv, &kDjvu},
    {0, "PK\x03\x04"sv, &kZip},
};

bool At(std::string_view s, size_t at, std::string_view bytes) {
    return s.size() >= at + bytes.size() && s.substr(at, bytes.size()) == bytes;
}

// An ISO base media file: "ftyp" and its brands decide between HEIF kinds, AVIF and CR3.
const TForeignKind* BoxedKind(std::string_view s) {
    if (!At(s, 4, "ftyp")) return nullptr;
    const size_t boxSize = (size_t(uint8_t(s[0])) << 24) | (size_t(uint8_t(s[1])) << 16) |
                           (size_t(uint8_t(s[2])) << 8) | size_t(uint8_t(s[3]));
    if (boxSize < 16) return nullptr;
    // The major brand, then the compatible ones, as far as the box and the bytes go.
    const size_t end = boxSize < s.size() ? boxSize : s.size();
    bool heif = false;
    for (size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        const std::string_view brand = s.substr(at, 4);
        if (brand == "avif" || brand == "avis") return &kAvif;
        if (brand == "crx ") return &kCr3;
        if (brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "heim" ||
            brand == "heis" || brand == "mif1" || brand == "msf1")
            heif = true;
    }
    return heif ? &kHeic : nullptr;
}

// An SVG file: text that starts with markup (after a byte-order mark and white space) and
// opens an svg element within the bytes looked at.
bool IsSvg(std::string_view s) {
    size_t at = At(s, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
    if (at >= s.size() || s[at] != '<') return false;
    return s.find("<svg", at) != std::string_view::npos;
}

// The icon and cursor directories: reserved 0, type 1 or 2, a count of images, and the
// first entry's reserved byte 0.
const TForeignKind* IconKind(std::string_view s) {
    if (s.size() < 22 || s[0] != 0 || s[1] != 0 || (s[2] != 1 && s[2] != 2) || s[3] != 0) return nullptr;
    const unsigned count = unsigned(uint8_t(s[4])) | (unsigned(uint8_t(s[5])) << 8);
    if (count == 0 || s[6 + 3] != 0) return nullptr;
    return s[2] == 1 ? &kIco : &kCur;
}

// PCX: its maker byte, a known version, run-length encoding and a known depth.
bool IsPcx(std::string_view s) {
    if (s.size() < 4 || uint8_t(s[0]) != 0x0A || s[2] != 1) return false;
    const uint8_t version = uint8_t(s[1]), bits = uint8_t(s[3]);
    return (version == 0 || (version >= 2 && version <= 5)) && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// Netpbm: "P1" to "P7" and white space.
bool IsNetpbm(std::string_view s) {
    return s.size() >= 3 && s[0] == 'P' && s[1] >= '1' && s[1] <= '7' &&
           (s[2] == ' ' || s[2] == '\t' || s[2] == '\r' || s[2] == '\n');
}

}  // namespace

const TForeignKind* ForeignKindOf(const uint8_t* bytes, size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(bytes),
                             size < kForeignSniffBytes ? size : kForeignSniffBytes);
    for (const TSignature& sig : kSignatures)
        if (At(s, sig.at, sig.bytes)) return sig.kind;
    if (At(s, 0, "RIFF") && At(s, 8, "WEBP")) return &kWebp;
    if (const TForeignKind* boxed = BoxedKind(s)) return boxed;
    if (const TForeignKind* icon = IconKind(s)) return icon;
    if (IsPcx(s)) return &kPcx;
    if (IsNetpbm(s)) return &kNetpbm;
    if (IsSvg(s)) return &kSvg;
    return nullptr;
}

}  // namespace vorlix
