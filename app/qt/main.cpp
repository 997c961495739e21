// vorlix: the batch picture converter's window.
#include <QApplication>
#include <thread>

#include "app/qt/main_form.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlix"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vorlix")));
    vorlix::TMainForm MainForm;
    const unsigned cores = std::thread::hardware_concurrency();
    MainForm.SetJobs(cores > 1 ? static_cast<int>(cores) : 1);
    MainForm.show();
    return app.exec();
}
