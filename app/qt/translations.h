#pragma once
// Qt's own texts (the buttons of its boxes, the file dialog) in the window's language.
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace vorlix {

// The locale variables that choose a language for messages, as the environment gives them.
struct TMessageLocale {
    QString Language;    // LANGUAGE: a list of languages, "de:fr"
    QString LcAll;       // LC_ALL
    QString LcMessages;  // LC_MESSAGES
    QString Lang;        // LANG
    static TMessageLocale FromEnvironment();
};

// The locale names to try for Qt's translation, best first. The window's own texts are
// Chinese, so Chinese is the last choice whatever the system's locale; a language asked for
// by name (LANGUAGE, LC_ALL, LC_MESSAGES, or a Chinese LANG) comes before it.
QStringList TranslationCandidates(const TMessageLocale& locale);

// Installs the first of the candidates Qt has a translation for (in its translations folder
// or in folder, when given); returns the file's locale name, empty when none was found.
QString InstallQtTranslation(QCoreApplication& app, const TMessageLocale& locale, const QString& folder = QString());

}  // namespace vorlix
