#pragma once
// The kinds of file Vorlix does not read, known by their first bytes, so that a file of one
// of them named like a picture is told for what it is ("a PSD picture") rather than with
// the error its name's decoder would give.
#include <cstddef>
#include <cstdint>

namespace vorlix {

struct TForeignKind {
    const char* Name;    // "PSD", "PDF"
    const char* Phrase;  // "a PSD picture", "a PDF document"
};

// The most bytes the signatures below look at.
inline constexpr size_t kForeignSniffBytes = 256;

// The kind the bytes start with, among those no codec of this build takes; nullptr when
// they start as none of them does. Ask only after the codecs' own signatures failed: a kind
// that a codec reads (WebP, TIFF...) is here too, for builds without its codec.
const TForeignKind* ForeignKindOf(const uint8_t* bytes, size_t size);

}  // namespace vorlix
