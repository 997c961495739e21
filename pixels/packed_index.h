#pragma once
// Palette indexes of 1, 4 or 8 bits packed into a row, leftmost pixel in the high bits.
#include <cstdint>

namespace vorlix {

inline int ReadPackedIndex(const uint8_t* row, int x, int bits) {
    if (bits == 8) return row[x];
    if (bits == 4) return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void WritePackedIndex(uint8_t* row, int x, int bits, int v) {
    if (bits == 8) {
        row[x] = uint8_t(v);
    } else if (bits == 4) {
        uint8_t& b = row[x >> 1];
        b = (x & 1) ? uint8_t((b & 0xF0) | (v & 15)) : uint8_t((b & 0x0F) | ((v & 15) << 4));
    } else {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        if (v & 1) row[x >> 3] |= bit;
        else row[x >> 3] &= uint8_t(~bit);
    }
}

}  // namespace vorlix
