// Putting a colour profile together from JPEG segments made of arbitrary bytes: each
// segment is a two-byte length and that many bytes (cut at the end). A profile that
// comes together must split and come together again unchanged.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/jpeg/jpeg_markers.h"
#include "pixels/meta/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    std::vector<TJpegMarker> markers;
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t code = data[at] & 1 ? kJpegApp2 : kJpegApp1;
        size_t n = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (n > size - at) n = size - at;
        markers.push_back({code, std::vector<uint8_t>(data + at, data + at + n)});
        at += n;
    }
    std::vector<uint8_t> profile;
    try {
        profile = AssembleIccProfile(markers);
    } catch (const EBadMetadata&) {
        return 0;
    }
    try {
        if (AssembleIccProfile(SplitIccProfile(profile)) != profile) __builtin_trap();
    } catch (const EBadMetadata&) {
        __builtin_trap();
    }
    return 0;
}
