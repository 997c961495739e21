#pragma once
// What a conversion notes about a file it converted without failing it: its data ended
// early, metadata it could not carry, the kind its bytes really are. Each note has a kind
// and the values its text names, so that it can be worded again in another language
// without reading the text.
#include <cstdint>
#include <string>
#include <vector>

namespace vorlix {

enum class WarningKind : uint8_t {
    // A picture whose bytes are another kind than its name says (args: the kind's name, the
    // extension: "a PNG picture named .jpg").
    NamedForAnotherKind,
    // The data end before the picture does; the missing part was filled.
    EndedEarly,
    // The same, and so the file (an animation) was left as it is instead of written anew.
    EndedEarlyLeftAsItIs,
    // Metadata that could not be carried (args: why, in the words of the one who said so).
    ExifDropped,
    XmpDropped,
    ProfileDropped,
    // A PNG chunk that could not be read (args: its type, why).
    ChunkDropped,
    // Only the first frame of an animation went into the file written.
    FirstFrameOnly,
    // An animation carried over as it is, while the settings resize the other pictures.
    NotResized,
    // An EXIF Orientation that is none of 1 to 8: not applied, and written as 1 (args: its
    // value).
    OrientationDropped,
    // A file that is not whole though its picture is (a PNG without its IEND chunk): read
    // all the same, and not written over itself.
    EndMissing,
};

struct TWarning {
    WarningKind Kind = WarningKind::EndedEarly;
    // As the status line tells it; empty for a note the status line does not tell.
    std::string Text;
    std::vector<std::string> Args = {};

    bool operator==(const TWarning&) const = default;
};

// In the order they arose.
using TWarnings = std::vector<TWarning>;

// The texts of the warnings that have one, joined by "; ", as a status line adds them.
inline std::string WarningsText(const TWarnings& warnings) {
    std::string text;
    for (const TWarning& w : warnings) {
        if (w.Text.empty()) continue;
        if (!text.empty()) text += "; ";
        text += w.Text;
    }
    return text;
}

}  // namespace vorlix
