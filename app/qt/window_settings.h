#pragma once
// What the window remembers from one start to the next, in the user's settings file
// (QSettings under the application's name: ~/.config/vorlix/vorlix.conf).
#include <QString>
#include <QVariant>

namespace vorlix {

namespace remembered {
inline constexpr const char* kTarget = "conversion/target";            // the target item's text
inline constexpr const char* kJpegQuality = "conversion/jpegQuality";  // 0..100
inline constexpr const char* kPngColors = "conversion/pngColors";      // the item's text
inline constexpr const char* kGifColors = "conversion/gifColors";      // the item's text
inline constexpr const char* kResizeMode = "resize/mode";              // 0, 1 or 2
inline constexpr const char* kZoomPercent = "resize/percent";          // digits
inline constexpr const char* kWidth = "resize/width";
inline constexpr const char* kHeight = "resize/height";
inline constexpr const char* kImportFolder = "import/folder";
inline constexpr const char* kAskBeforeOverwrite = "run/askBeforeOverwrite";
}  // namespace remembered

// The value stored under key; an invalid QVariant when there is none.
QVariant Remembered(const char* key);
void Remember(const char* key, const QVariant& value);

}  // namespace vorlix
