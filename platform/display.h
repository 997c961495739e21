#pragma once
namespace vorlix {
// Bits per pixel of the display. The system draws only into its own memory pictures,
// so it reports a true-colour display and the codecs take their non-palette paths.
inline int DisplayBitsPerPixel() { return 32; }
}  // namespace vorlix
