// The EXIF reader on arbitrary bytes; a block that fitting takes must come out as a block
// the reader takes again, with the orientation set, and no longer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/meta/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    try {
        ReadExif(data, size);
    } catch (const EBadMetadata&) {
        return 0;
    }
    const std::vector<uint8_t> block(data, data + size);
    const bool applied = size % 2 == 0;
    std::vector<uint8_t> fitted;
    try {
        fitted = FitExif(block, applied, int(size % 70000), 17);
    } catch (const EBadMetadata&) {
        return 0;
    }
    if (fitted.size() > block.size()) __builtin_trap();
    try {
        const TExifInfo info = ReadExif(fitted.data(), fitted.size());
        if (applied && info.Orientation != 1) __builtin_trap();
    } catch (const EBadMetadata&) {
        __builtin_trap();
    }
    return 0;
}
