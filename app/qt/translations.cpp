#include "app/qt/translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <memory>

namespace vorlix {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" name no language.
QString LocaleName(QString value) {
    const qsizetype cut = value.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) value.truncate(cut);
    value = value.trimmed();
    if (value == QLatin1String("C") || value == QLatin1String("POSIX")) return QString();
    // Qt's Chinese comes in two scripts; the plain language name means the simplified one.
    if (value == QLatin1String("zh")) return QStringLiteral("zh_CN");
    return value;
}

}  // namespace

TMessageLocale TMessageLocale::FromEnvironment() {
    return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
            qEnvironmentVariable("LANG")};
}

QStringList TranslationCandidates(const TMessageLocale& locale) {
    QStringList names;
    auto take = [&names](const QString& value) {
        const QString name = LocaleName(value);
        if (!name.isEmpty() && !names.contains(name)) names << name;
    };
    for (const QString& language : locale.Language.split(QLatin1Char(':'), Qt::SkipEmptyParts)) take(language);
    // LC_ALL stands over LC_MESSAGES, as it does for every program.
    take(locale.LcAll.isEmpty() ? locale.LcMessages : locale.LcAll);
    if (LocaleName(locale.Lang).startsWith(QLatin1String("zh"))) take(locale.Lang);
    take(QStringLiteral("zh_CN"));
    return names;
}

QString InstallQtTranslation(QCoreApplication& app, const TMessageLocale& locale, const QString& folder) {
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    for (const QString& name : TranslationCandidates(locale)) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QStringLiteral("qtbase_") + name, dir)) continue;
        // The file found may be a more general one ("qtbase_de" for "de_DE").
        QString loaded = QFileInfo(translator->filePath()).completeBaseName().mid(int(sizeof "qtbase_") - 1);
        // Owned by the application, so it lives as long as the texts it translates.
        translator->setParent(&app);
        app.installTranslator(translator.release());
        return loaded;
    }
    return QString();
}

}  // namespace vorlix
