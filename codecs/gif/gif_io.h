#pragma once
// Byte-level helpers every GIF reader and writer shares.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace vorlix {

enum class GIFVersion : uint8_t { Unknown = 0, Version87a = 1, Version89a = 2 };

// Reads exactly n bytes; raises GIFException "Premature end of data" when fewer arrive.
void ReadExact(TStream& stream, void* buffer, size_t n);
// One byte, or false at the end of the stream.
bool TryReadByte(TStream& stream, uint8_t& value);
// Steps forward by up to n bytes, never past the end of the stream.
void SkipBytes(TStream& stream, int64_t n);

// An interlaced frame stores its rows in four passes: rows First, First + Step, ... of each
// pass in turn.
struct TInterlacePass {
    int First;
    int Step;
};
inline constexpr TInterlacePass kInterlacePasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

// Bits an index needs to address n colours: 0 for none, else the smallest b >= 1 with 2^b >= n.
int BitsForColors(int n);

// Text carried in data sub-blocks: every line in pieces of at most 255 bytes, then the
// zero-length block. Reading gives one line per sub-block, cut at its first zero byte.
void WriteTextBlocks(TStream& stream, const std::vector<std::string>& lines);
void ReadTextBlocks(TStream& stream, std::vector<std::string>& lines);

}  // namespace vorlix
