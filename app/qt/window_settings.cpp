/*
 * Reads and writes single values through a short-lived default QSettings object per call.
 */
#include "app/qt/window_settings.h"

#include <QSettings>

namespace vorlix {

QVariant Remembered(const char* key) { return QSettings().value(QString::fromLatin1(key)); }

void Remember(const char* key, const QVariant& value) { QSettings().setValue(QString::fromLatin1(key), value); }

}  // namespace vorlix
