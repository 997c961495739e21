#pragma once
// Colours a HEIF file (HEIC or AVIF) states by numbers (an nclx box or the AV1 stream's
// colour description: primaries and transfer, as ITU-T H.273 lists them) rather than by an
// ICC profile, made into the ICC profile the rest of Vorlix speaks.
#include <cstdint>
#include <vector>

namespace vorlix {

// The profile for the primaries and transfer; empty where they are sRGB's (or unstated, or
// the HD video ones whose pictures viewers show as sRGB), and where no profile can say them
// (the HDR transfers).
std::vector<uint8_t> ProfileForNclx(int primaries, int transfer);

}  // namespace vorlix
