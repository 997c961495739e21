/*
 * Builds the window's fonts as ordered lists of installed families, the preferred ones ahead of
 * the shared Chinese fallbacks.
 */
#include "app/qt/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace vorlix {
namespace {

// 9 points at 96 dots per inch.
constexpr int kPixelSize = 12;

const QStringList& ChineseFallbacks() {
    static const QStringList families = {
        "Noto Sans CJK SC",    "Noto Serif CJK SC", "Source Han Sans SC", "WenQuanYi Zen Hei",
        "WenQuanYi Micro Hei", "AR PL UMing CN",    "AR PL UKai CN",      "Droid Sans Fallback",
    };
    return families;
}

// Qt tries the families in order for each character, so the order taken here decides the look.
// Needs a running QGuiApplication, as QFontDatabase does.
QFont InstalledFont(const QStringList& preferred) {
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    auto take = [&](const QString& family) {
        // "Noto Serif CJK SC" is both a preferred Songti face and a fallback; the second test
        // keeps its earlier place.
        if (installed.contains(family, Qt::CaseInsensitive) && !families.contains(family, Qt::CaseInsensitive))
            families << family;
    };
    for (const QString& f : preferred) take(f);
    for (const QString& f : ChineseFallbacks()) take(f);
    QFont font;
    // With none installed, Qt's default family stays, still at the size below.
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPixelSize(kPixelSize);
    return font;
}

}  // namespace

QFont TahomaFont() { return InstalledFont({"Tahoma"}); }

QFont SongtiFont() {
    return InstalledFont({"SimSun", "NSimSun", QString::fromUtf8("宋体"), "Noto Serif CJK SC", "AR PL UMing CN"});
}

}  // namespace vorlix
