// A photo archive dropped on the window as one folder: how long until it is listed, how
// much memory the list holds, how long the run takes, and how long the window's event loop
// was kept from answering (the largest gap between the beats of a 10 ms timer) while it
// gathered and while it converted. Beside it, the same entries put into a QListWidget one
// by one at their sorted place, as the window's list once filled itself.
//
// bench_window_scale [--files N] [--folder DIR] [--jobs J] [--target keep|jpg|png|gif]
//                    [--whole-every K]
// With --whole-every K only every K-th picture is whole, the others empty files that fail,
// so that the report lists nearly all of them; its box is then timed as well.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/messages/choices.h"
#include "app/qt/form_dialogs.h"
#include "app/qt/main_form.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/report_dialog.h"
#include "platform/paths.h"

using namespace vorlix;

namespace {

// The heap the process holds now, in bytes (what malloc has handed out, mapped blocks too).
double HeapMb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// Watches the event loop: the largest time between two beats of a 10 ms timer.
class TBeat {
public:
    TBeat() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            largest_ = std::max(largest_, now - last_);
            last_ = now;
        });
        timer_.setInterval(10);
    }
    void Start() {
        largest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    qint64 Stop() {
        timer_.stop();
        return std::max(largest_, clock_.elapsed() - last_);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, largest_ = 0;
};

class TQuietDialogs : public TFormDialogs {
public:
    void ShowReport(QWidget* parent, const QString& caption, const QString& text) override {
        reportChars = text.size();
        // The real box, built and shown as the window shows it, then closed.
        QElapsedTimer clock;
        clock.start();
        TReportDialog box(parent, caption, text);
        std::fprintf(stderr, "box built in %lld ms\n", static_cast<long long>(clock.elapsed()));
        box.show();
        QApplication::processEvents();
        reportMs = clock.elapsed();
    }
    void ShowError(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "error box: %s\n", text.toUtf8().constData());
    }
    TOverwriteAnswer AskOverwrite(QWidget*, int) override { return {true, false}; }
    qsizetype reportChars = 0;
    qint64 reportMs = 0;
};

// N one-pixel BMPs in folders of a thousand, as a camera archive is laid out.
void MakeArchive(const std::string& folder, int files, int wholeEvery) {
    static const unsigned char kBmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0,  0,  0, 1, 0,
                                           0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0,  0,  0, 0, 0,
                                           0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 30, 60, 90, 0};
    for (int i = 0; i < files; ++i) {
        const std::string sub = folder + "/" + std::to_string(2000 + i / 1000);
        if (i % 1000 == 0) ::mkdir(sub.c_str(), 0755);
        const std::string path = sub + "/IMG_" + std::to_string(100000 + i) + (i % 2 ? ".bmp" : ".BMP");
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        const bool whole = i % wholeEvery == 0;
        if (fd < 0 || (whole && ::write(fd, kBmp, sizeof kBmp) != static_cast<ssize_t>(sizeof kBmp)))
            std::perror(path.c_str());
        if (fd >= 0) ::close(fd);
    }
}

template <class Signal>
void WaitFor(TMainForm& form, Signal signal) {
    QEventLoop loop;
    QObject::connect(&form, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    int files = 100000;
    int jobs = 4;
    PictureKind target = PictureKind::Png;
    int wholeEvery = 1;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--files") files = std::stoi(value);
        else if (opt == "--folder") folder = value;
        else if (opt == "--jobs") jobs = std::stoi(value);
        else if (opt == "--whole-every") wholeEvery = std::max(1, std::stoi(value));
        else if (opt == "--target")
            target = value == "keep"  ? KeepFormat
                     : value == "jpg" ? PictureKind::Jpeg
                     : value == "gif" ? PictureKind::Gif
                                      : PictureKind::Png;
    }
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (folder.empty()) {
        folder = QFile::encodeName(scratch.path()).toStdString() + "/archive";
        ::mkdir(folder.c_str(), 0755);
        std::printf("making %d pictures in %s\n", files, folder.c_str());
        MakeArchive(folder, files, wholeEvery);
    }

    TMainForm form;
    auto dialogs = std::make_unique<TQuietDialogs>();
    TQuietDialogs* quiet = dialogs.get();
    form.SetDialogs(std::move(dialogs));
    form.SetJobs(jobs);
    form.show();
    QApplication::processEvents();
    TBeat beat;

    const double heapBefore = HeapMb();
    QElapsedTimer clock;
    beat.Start();
    clock.start();
    form.onFilesDropped({folder});
    WaitFor(form, &TMainForm::GatherFinished);
    const qint64 listMs = clock.elapsed();
    const qint64 listGap = beat.Stop();
    QApplication::processEvents();
    const double heapList = HeapMb() - heapBefore;
    const int listed = form.pictureListBox->count();

    form.targetFormatCombo->setCurrentIndex(ItemOf(kTargetItems, target));
    const int redrawsBefore = form.ProgressRedraws();
    beat.Start();
    clock.start();
    form.onConvert();
    WaitFor(form, &TMainForm::RunFinished);
    const qint64 runMs = clock.elapsed();
    const qint64 runGap = beat.Stop();
    const int redraws = form.ProgressRedraws() - redrawsBefore;
    const double heapAfterRun = HeapMb() - heapBefore;

    // The list as it was filled before: one widget item per entry, each put at its sorted place.
    std::vector<std::string> paths = form.pictureListBox->Paths();
    std::vector<std::string> shuffled = paths;
    std::reverse(shuffled.begin(), shuffled.end());
    form.pictureListBox->clear();
    const double heapOld0 = HeapMb();
    QListWidget old;
    old.setUniformItemSizes(true);
    old.show();
    clock.start();
    old.setUpdatesEnabled(false);
    for (const std::string& p : shuffled) {
        int lo = 0, hi = old.count();
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const QByteArray at = old.item(mid)->data(Qt::UserRole).toByteArray();
            if (!PictureOrderLess(p, at.toStdString())) lo = mid + 1;
            else hi = mid;
        }
        const QByteArray bytes(p.data(), static_cast<qsizetype>(p.size()));
        auto* item = new QListWidgetItem(QFile::decodeName(bytes));
        item->setData(Qt::UserRole, bytes);
        item->setToolTip(item->text());
        old.insertItem(lo, item);
    }
    old.setUpdatesEnabled(true);
    QApplication::processEvents();
    const qint64 oldMs = clock.elapsed();
    const double heapOld = HeapMb() - heapOld0;

    std::printf("pictures listed           %d of %d\n", listed, files);
    std::printf("listed after the drop     %.2f s (longest the window did not answer: %lld ms)\n", listMs / 1000.0,
                static_cast<long long>(listGap));
    std::printf("memory held for the list  %.1f MB (the list, and the gathered list it was filled from)\n", heapList);
    std::printf("run of %d files, %d jobs  %.2f s (longest the window did not answer: %lld ms)\n", listed, jobs,
                runMs / 1000.0, static_cast<long long>(runGap));
    std::printf("progress shown            %d times (%.1f a second)\n", redraws, redraws / (runMs / 1000.0));
    std::printf("memory after the run      %.1f MB (outcomes included)\n", heapAfterRun);
    std::printf("report box                %lld characters, shown in %.2f s\n",
                static_cast<long long>(quiet->reportChars), quiet->reportMs / 1000.0);
    std::printf("one item at a time        %.2f s, %.1f MB (a QListWidget filled as the window once did)\n",
                oldMs / 1000.0, heapOld);
    return listed == files ? 0 : 1;
}
