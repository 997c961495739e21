/*
 * Stream helpers that tell two endings apart: a fixed-size read that falls short throws, while a
 * missing count byte comes back as false and simply ends a text.
 */
#include "codecs/gif/gif_io.h"

#include <algorithm>
#include <cstring>

#include "codecs/gif/gif_exception.h"

namespace vorlix {

void ReadExact(TStream& stream, void* buffer, size_t n) {
    if (n == 0) return;
    if (stream.Read(buffer, n) != n) throw GIFException("Premature end of data", ErrorKind::CutFile);
}

bool TryReadByte(TStream& stream, uint8_t& value) { return stream.Read(&value, 1) == 1; }

void SkipBytes(TStream& stream, int64_t n) {
    if (n <= 0) return;
    int64_t left = stream.Remaining();
    stream.Seek(std::min(n, std::max<int64_t>(left, 0)), SeekOrigin::Current);
}

int BitsForColors(int n) {
    if (n <= 0) return 0;
    // Starting at 1 gives a single colour one bit; for 5 colours the loop stops at 3, as 4 is too
    // few and 8 is enough.
    int bits = 1;
    while (bits < 31 && (1 << bits) < n) ++bits;
    return bits;
}

void WriteTextBlocks(TStream& stream, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        size_t at = 0;
        while (at < line.size()) {
            // 600 bytes go out as 255, 255 and 90. An empty line writes no block, since a zero
            // count would end the text.
            size_t n = std::min<size_t>(255, line.size() - at);
            stream.WriteByte(static_cast<uint8_t>(n));
            stream.Write(line.data() + at, n);
            at += n;
        }
    }
    stream.WriteByte(0);
}

void ReadTextBlocks(TStream& stream, std::vector<std::string>& lines) {
    lines.clear();
    uint8_t n = 0;
    if (!TryReadByte(stream, n)) return;
    char buf[255];
    while (n != 0) {
        ReadExact(stream, buf, n);
        const void* zero = std::memchr(buf, 0, n);
        size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - buf) : n;
        lines.emplace_back(buf, len);
        if (!TryReadByte(stream, n)) return;
    }
}

}  // namespace vorlix
