// The readers of the PNG metadata chunks on arbitrary payloads: the first byte picks
// iCCP or iTXt. An uncompressed text that reads must be written and read back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/png/png_metadata.h"
#include "pixels/meta/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vorlix;
    if (size < 1) return 0;
    const uint8_t* payload = data + 1;
    const size_t n = size - 1;
    try {
        if (data[0] & 1) {
            const std::vector<uint8_t> profile = ProfileFromIccp(payload, n);
            const std::vector<uint8_t> again = IccpPayload(profile);
            if (ProfileFromIccp(again.data(), again.size()) != profile) __builtin_trap();
            return 0;
        }
        const TPngInternationalText text = ReadInternationalText(payload, n);
        if (!text.Language.empty() || !text.TranslatedKeyword.empty()) return 0;
        const std::vector<uint8_t> written =
            InternationalTextPayload(text.Keyword, std::vector<uint8_t>(text.Text.begin(), text.Text.end()));
        const TPngInternationalText back = ReadInternationalText(written.data(), written.size());
        if (back.Keyword != text.Keyword || back.Text != text.Text) __builtin_trap();
    } catch (const EBadMetadata&) {
    }
    return 0;
}
