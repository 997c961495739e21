// vorlix: the batch picture converter's window.
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/qt/command_line.h"
#include "app/qt/main_form.h"
#include "app/qt/translations.h"
#include "app/qt/window_icon.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Qt has taken its own options out of argv; what is left is ours.
    const vorlix::TWindowCommandLine line = vorlix::ParseWindowCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "vorlix: %s\n%s", line.error.c_str(), vorlix::WindowUsage().c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(vorlix::WindowUsage().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::puts("vorlix 1.0");
        return 0;
    }
    // The remembered settings live in ~/.config/vorlix/vorlix.conf.
    QApplication::setOrganizationName(QStringLiteral("vorlix"));
    QApplication::setApplicationName(QStringLiteral("vorlix"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setWindowIcon(vorlix::WindowIcon());
    vorlix::InstallQtTranslation(app, vorlix::TMessageLocale::FromEnvironment());
    vorlix::TMainForm MainForm;
    // Several pictures at once, but not so many that large ones exhaust memory.
    MainForm.SetJobs(std::clamp(QThread::idealThreadCount(), 1, 8));
    MainForm.show();
    // Once the window is up, so that a large folder is searched while it is already shown.
    if (!line.paths.empty()) QTimer::singleShot(0, &MainForm, [&] { MainForm.AddCommandLinePaths(line.paths); });
    return app.exec();
}
