#pragma once
// The table-based image data of one frame (minimum code size byte and data sub-blocks)
// turned into one colour index per pixel.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/stream.h"

namespace vorlix {

struct TLZWDecodeTarget {
    uint8_t* Pixels = nullptr;  // Width * Height bytes, already holding the fill value
    int Width = 0;
    int Height = 0;
    bool Interlaced = false;
};

// Decodes into target and leaves the stream after the zero-length block that ends the data
// (or at the end of the stream). Damaged data gives warnings and a partly filled target;
// only an impossible table raises GIFException.
void DecodeLZW(TStream& stream, const TLZWDecodeTarget& target, const std::function<void(const std::string&)>& warn);

}  // namespace vorlix
