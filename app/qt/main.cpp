// vorlix: the batch picture converter's window.
#include <QApplication>
#include <QThread>
#include <algorithm>

#include "app/qt/main_form.h"
#include "app/qt/translations.h"
#include "app/qt/window_icon.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlix"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setWindowIcon(vorlix::WindowIcon());
    vorlix::InstallQtTranslation(app, vorlix::TMessageLocale::FromEnvironment());
    vorlix::TMainForm MainForm;
    // Several pictures at once, but not so many that large ones exhaust memory.
    MainForm.SetJobs(std::clamp(QThread::idealThreadCount(), 1, 8));
    MainForm.show();
    return app.exec();
}
