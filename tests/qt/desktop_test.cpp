// What the window takes from the desktop: its icon (with no image plugin at all, so an icon
// that needed the SVG plugin would show up blank here), Qt's own texts in its language, and
// the desktop entry a file manager opens pictures with.
#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "app/picture_list.h"
#include "app/qt/translations.h"
#include "app/qt/window_icon.h"

using namespace vorlix;

namespace {

QString CancelText() {
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

void RemoveTranslations() { qDeleteAll(qApp->findChildren<QTranslator*>()); }

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { RemoveTranslations(); }

    void IconIsDrawnAtEverySizeWithoutImagePlugins() {
        QVERIFY(!QImageReader::supportedImageFormats().contains("svg"));
        const QIcon icon = WindowIcon();
        QVERIFY(!icon.isNull());
        for (const int size : kWindowIconSizes) {
            QVERIFY(icon.availableSizes().contains(QSize(size, size)));
            const QImage shown = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(shown.size(), QSize(size, size));
            // Not a blank square: the picture's blue frame is opaque in its left half.
            QVERIFY2(qAlpha(shown.pixel(size / 4, size / 2)) == 255, qPrintable(QString::number(size)));
        }
    }

    void CandidatesPutTheAskedLanguageBeforeChinese() {
        const struct {
            TMessageLocale locale;
            QStringList expected;
        } cases[] = {
            {{}, {"zh_CN"}},
            {{"", "", "", "en_US.UTF-8"}, {"zh_CN"}},           // a non-Chinese system: still Chinese
            {{"", "", "", "zh_TW.UTF-8"}, {"zh_TW", "zh_CN"}},  // a Chinese system keeps its script
            {{"de_DE:fr", "", "", "en_US.UTF-8"}, {"de_DE", "fr", "zh_CN"}},
            {{"", "", "ja_JP.UTF-8", ""}, {"ja_JP", "zh_CN"}},
            {{"", "ko_KR.UTF-8", "ja_JP.UTF-8", ""}, {"ko_KR", "zh_CN"}},  // LC_ALL stands over LC_MESSAGES
            {{"", "C.UTF-8", "", "POSIX"}, {"zh_CN"}},
            {{"zh", "", "", ""}, {"zh_CN"}},
            {{"sr@latin", "", "", ""}, {"sr", "zh_CN"}},
        };
        for (const auto& c : cases) QCOMPARE(TranslationCandidates(c.locale), c.expected);
    }

    void QtsButtonsSpeakTheChosenLanguage() {
        QCOMPARE(CancelText(), QStringLiteral("Cancel"));
        const struct {
            TMessageLocale locale;
            const char* loaded;
            const char* cancel;
        } cases[] = {
            {{"", "", "", "en_US.UTF-8"}, "zh_CN", "取消"},        {{"", "", "", "zh_TW.UTF-8"}, "zh_TW", "取消"},
            {{"de_DE", "", "", "en_US.UTF-8"}, "de", "Abbrechen"}, {{"", "", "fr_FR.UTF-8", ""}, "fr", "Annuler"},
            {{"xx_YY:tlh", "", "", ""}, "zh_CN", "取消"},  // languages Qt has no texts for
        };
        for (const auto& c : cases) {
            QCOMPARE(InstallQtTranslation(*qApp, c.locale), QString::fromUtf8(c.loaded));
            QCOMPARE(CancelText(), QString::fromUtf8(c.cancel));
            RemoveTranslations();
        }
        QCOMPARE(InstallQtTranslation(*qApp, {}, QStringLiteral("/nonexistent")), QString());
        QCOMPARE(CancelText(), QStringLiteral("Cancel"));
    }

    // "Open with Vorlix": the entry takes the files chosen (%F) and names the kind of every
    // extension the list takes, as the desktop's MIME database calls it.
    void DesktopEntryOpensEveryPictureKindTheListTakes() {
        QFile file(QStringLiteral(VORLIX_SOURCE_DIR "/app/qt/vorlix.desktop"));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QString exec;
        QStringList types;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("Exec=")) exec = QString::fromUtf8(line.mid(5));
            if (line.startsWith("MimeType=")) types = QString::fromUtf8(line.mid(9)).split(';', Qt::SkipEmptyParts);
        }
        QCOMPARE(exec, QStringLiteral("vorlix %F"));
        const QMimeDatabase mime;
        for (const std::string& extension : PictureExtensions()) {
            const QMimeType type = mime.mimeTypeForFile(QStringLiteral("x") + QString::fromStdString(extension),
                                                        QMimeDatabase::MatchExtension);
            QVERIFY2(type.isValid() && type.name().startsWith("image/"), extension.c_str());
            QVERIFY2(types.contains(type.name()), qPrintable(type.name()));
        }
    }
};

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the platform plugin: no image format or icon engine plugin is found.
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH",
            QFile::encodeName(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"));
    QCoreApplication::setLibraryPaths({});
    QApplication app(argc, argv);
    DesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_test.moc"
