#pragma once
// Colour profiles through Little CMS: which profiles it takes, pictures turned into sRGB,
// and CMYK samples turned into sRGB colours.
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/bitmap.h"

namespace vorlix {

enum class TProfileSpace { Rgb, Gray, Cmyk, Other };

// The profile's colour space; raises EBadMetadata when Little CMS refuses the profile.
TProfileSpace CheckColorProfile(const std::vector<uint8_t>& profile);

// Turns bitmap's colours from those of an RGB or gray profile into sRGB, perceptually:
// an indexed picture's palette, or every pixel. Alpha stays as it was; a picture with alpha
// or 16-bit samples keeps them (a gray one becomes Bgra32, Rgb48 or Rgba64). Raises
// EBadMetadata for a profile Little CMS refuses or of another colour space; bitmap is then
// unchanged.
void ConvertToSrgb(Bitmap& bitmap, const std::vector<uint8_t>& profile);

// CMYK samples (as libjpeg gives them; inverted: 255 no ink, as Adobe's files store them)
// into B, G, R through a CMYK profile.
class TCmykToSrgb {
public:
    // Raises EBadMetadata when the profile is refused or is not a CMYK profile.
    TCmykToSrgb(const std::vector<uint8_t>& profile, bool inverted);
    ~TCmykToSrgb();
    TCmykToSrgb(const TCmykToSrgb&) = delete;
    TCmykToSrgb& operator=(const TCmykToSrgb&) = delete;
    void Convert(const uint8_t* cmyk, uint8_t* bgr, int pixels) const;

private:
    void* transform_ = nullptr;
};

}  // namespace vorlix
