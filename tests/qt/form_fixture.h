#pragma once
// What the window's tests share: a recording stand-in for the boxes and the dialog, small
// pictures made in code, a watcher that holds a run at a chosen file, and a fixture that
// opens a real (offscreen) window with a settings file of its own.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt/form_dialogs.h"
#include "app/qt/main_form.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/translations.h"

namespace vorlix::test {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

inline std::string S(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Stands in for the boxes and the dialog: records what would be shown.
class TRecordingDialogs : public TFormDialogs {
public:
    struct Box {
        QString caption;
        QString text;
    };
    std::vector<Box> reports;
    std::vector<Box> errors;
    std::optional<std::vector<std::string>> importAnswer;
    std::function<void()> duringReport;
    std::function<void()> duringImport;
    int imports = 0;
    // The question before overwriting: the counts it was asked with, and its answer.
    std::vector<int> overwriteQuestions;
    TOverwriteAnswer overwriteAnswer{true, false};

    void ShowReport(QWidget*, const QString& caption, const QString& text) override {
        reports.push_back({caption, text});
        if (duringReport) duringReport();
    }
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        errors.push_back({caption, text});
    }
    std::optional<std::vector<std::string>> AskImportPaths(QWidget*) override {
        ++imports;
        if (duringImport) duringImport();
        return importAnswer;
    }
    TOverwriteAnswer AskOverwrite(QWidget*, int count) override {
        overwriteQuestions.push_back(count);
        if (duringQuestion) duringQuestion();
        return overwriteAnswer;
    }
    std::function<void()> duringQuestion;
};

// A small 24-bit BMP, bottom-up, rows padded to four bytes.
inline void WriteBmp24(const QString& path, int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    const int imageSize = stride * height;
    QByteArray b;
    auto u16 = [&](int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](int v) {
        u16(v & 0xFFFF);
        u16((v >> 16) & 0xFFFF);
    };
    // The header written field by field, a line a header part.
    // clang-format off
    b.append("BM");
    u32(54 + imageSize); u32(0); u32(54);
    u32(40); u32(width); u32(height); u16(1); u16(24); u32(0); u32(imageSize); u32(2835); u32(2835); u32(0); u32(0);
    // clang-format on
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) b.append(char(x * 40)).append(char(y * 60)).append(char(200));
        b.append(QByteArray(stride - width * 3, '\0'));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

inline void Touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Holds a run on its own thread after a chosen file until the test lets it go on, so the
// test acts at a known point of the run. Always lets go when it goes out of scope.
class TPausingWatcher : public TRunObserver {
public:
    explicit TPausingWatcher(int pauseAfter) : pauseAfter_(pauseAfter) {}
    ~TPausingWatcher() override { Release(); }
    void OnFileDone(int index, const std::string&, ConvertResult, const TFileReason&) override {
        if (index != pauseAfter_) return;
        reached = true;
        go_.tryAcquire(1, 60000);
    }
    void Release() {
        if (!released_.exchange(true)) go_.release();
    }
    std::atomic<bool> reached{false};

private:
    const int pauseAfter_;
    QSemaphore go_;
    std::atomic<bool> released_{false};
};

// Calls act once, as soon as the event loop runs again: in the loop of the modal box or
// dialog the next call opens, where the test reads and answers it.
class TWhenShown {
public:
    explicit TWhenShown(std::function<void()> act) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, std::move(act));
        timer_.start(0);
    }

private:
    QTimer timer_;
};

// Opens a fresh window for each test, wired to recording dialogs, with a temporary folder.
class TFormFixture : public QObject {
protected:
    std::unique_ptr<TMainForm> form;
    TRecordingDialogs* dialogs = nullptr;
    std::unique_ptr<QTemporaryDir> dir;

    QString Path(const QString& name) const { return dir->filePath(name); }

    void Drop(const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* target = form->pictureListBox->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QSignalSpy gathered(form.get(), &TMainForm::GatherFinished);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // The folders are searched on their own thread; the list grows when that is done.
        if (form->Gathering()) QVERIFY(gathered.wait(60000));
    }

    void Import() {
        QSignalSpy gathered(form.get(), &TMainForm::GatherFinished);
        form->importAction->trigger();
        if (form->Gathering()) QVERIFY(gathered.wait(60000));
    }

    QStringList Entries() const {
        QStringList out;
        for (int i = 0; i < form->pictureListBox->count(); ++i) out << form->pictureListBox->Model().Text(i);
        return out;
    }

    QString ToolTip(int row) const { return form->pictureListBox->Model().ToolTip(row); }

    void Select(int row) {
        TPictureListBox* list = form->pictureListBox;
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }

    // Presses the convert button and waits for the run's box to be closed.
    void RunAndWait() {
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        QTest::mouseClick(form->convertButton, Qt::LeftButton);
        QVERIFY(form->Running());
        QCOMPARE(form->convertButton->text(), U("停止"));
        QVERIFY(form->convertButton->isEnabled() && !form->clearButton->isEnabled());
        QVERIFY(finished.wait(60000));
        QVERIFY(!form->Running());
    }

    // A new window; forget: as on a first start, with nothing remembered.
    void Open(bool forget = true) {
        if (forget) QSettings().clear();
        form = std::make_unique<TMainForm>();
        auto d = std::make_unique<TRecordingDialogs>();
        dialogs = d.get();
        form->SetDialogs(std::move(d));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (!dir) dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    // The window closed and opened again, as the program started anew would show it.
    void Restart() {
        form.reset();
        Open(false);
    }
    void Close() {
        form.reset();
        dir.reset();
    }
};

// Runs the tests of T in a real window that is never on the developer's screen, with a
// settings file of the run's own and Qt's texts in Chinese, as on a system whose locale is
// not Chinese.
template <class T>
int RunFormTests(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("vorlix"));
    QApplication::setApplicationName(QStringLiteral("vorlix"));
    InstallQtTranslation(app, TMessageLocale{});
    T test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace vorlix::test
