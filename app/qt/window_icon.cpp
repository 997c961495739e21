/*
 * Gathers the built-in pictures, one per listed size, into a single icon.
 */
#include "app/qt/window_icon.h"

#include <QString>

namespace vorlix {

QIcon WindowIcon() {
    QIcon icon;
    for (const int size : kWindowIconSizes)
        icon.addFile(QStringLiteral(":/vorlix/icons/vorlix-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace vorlix
