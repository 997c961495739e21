// The window as it is used day to day, in a real (offscreen) window: the question before a
// run writes over listed originals, what became of each entry, the progress and the summary,
// what is remembered from one start to the next, paths on the command line, the import
// dialog, and a photo archive of a hundred thousand pictures.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "app/messages/choices.h"
#include "app/qt/command_line.h"
#include "app/qt/run_texts.h"
#include "app/qt/up_down.h"
#include "app/qt/window_settings.h"
#include "qt/form_fixture.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file below folder with its bytes: what a run must leave as it was.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        files[f.fileName()] = Bytes(f.filePath());
    return files;
}

// The target list's item for kind.
int Target(PictureKind kind) { return ItemOf(kTargetItems, kind); }

QImage IconImage(const QVariant& decoration) { return decoration.value<QIcon>().pixmap(12, 12).toImage(); }

}  // namespace

class WindowUseTest : public TFormFixture {
    Q_OBJECT

    // A JPEG, a PNG and a BMP, written in the test's folder.
    void MakePictures() {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QVERIFY(picture.save(Path("a.jpg"), "JPEG"));
        QVERIFY(picture.save(Path("b.png"), "PNG"));
        WriteBmp24(Path("c.bmp"), 8, 6);
    }

private slots:
    void init() { Open(); }
    void cleanup() { Close(); }

    // A run writes over a listed original when the target is the source's own kind (or the
    // kind kept); repeats are one picture, as the run merges them.
    void OriginalsAreCountedByTarget() {
        const std::vector<std::string> entries = PictureListOrder(
            {"/p/a.jpg", "/p/b.JPEG", "/p/c.jpe", "/p/d.png", "/p/e.gif", "/p/f.bmp", "/p/f.bmp", "/p/g.BMP"});
        const struct {
            PictureKind target;
            int expected;
        } cases[] = {{KeepFormat, 7}, {PictureKind::Jpeg, 3}, {PictureKind::Png, 1}, {PictureKind::Gif, 1}};
        for (const auto& c : cases) {
            ConversionSettings settings;
            settings.TargetFormat = c.target;
            QCOMPARE(CountOverwritten(entries, settings), c.expected);
        }
        ConversionSettings settings;
        settings.TargetFormat = PictureKind::Gif;
        QCOMPARE(CountOverwritten(PictureListOrder({"/p/a.jpg", "/p/b.bmp"}), settings), 0);
    }

    // 取消 leaves every file and the list as they were; 覆盖原文件 with 不再询问 runs, and the
    // window asks no more, also after a restart.
    void TheQuestionComesBeforeAnythingIsWritten() {
        MakePictures();
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.jpg")), S(Path("b.png")), S(Path("c.bmp"))};
        Import();
        form->pictureListBox->AddPath(S(Path("c.bmp")));
        const QMap<QString, QByteArray> before = Snapshot(dir->path());
        dialogs->overwriteAnswer = {false, false};
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        QTest::mouseClick(form->convertButton, Qt::LeftButton);
        QCOMPARE(dialogs->overwriteQuestions, std::vector<int>{3});
        QCOMPARE(finished.count(), 1);
        QVERIFY(!form->Running());
        QVERIFY(dialogs->reports.empty());
        QCOMPARE(Snapshot(dir->path()), before);
        // The repeat is still listed: the run that would have merged it never began.
        QCOMPARE(form->pictureListBox->count(), 4);
        QCOMPARE(form->convertButton->text(), U("轉換圖片"));

        // Converted to GIF, no original is written over: no question.
        form->targetFormatCombo->setCurrentIndex(Target(PictureKind::Gif));
        RunAndWait();
        QCOMPARE(dialogs->overwriteQuestions.size(), size_t(1));
        QCOMPARE(dialogs->reports.size(), size_t(1));

        form->targetFormatCombo->setCurrentIndex(Target(KeepFormat));
        dialogs->overwriteAnswer = {true, true};
        RunAndWait();
        QCOMPARE(dialogs->overwriteQuestions, (std::vector<int>{3, 3}));
        QCOMPARE(dialogs->reports.size(), size_t(2));
        QVERIFY(Bytes(Path("a.jpg")) != before["a.jpg"]);  // encoded anew
        RunAndWait();
        Restart();
        form->pictureListBox->AddPath(S(Path("a.jpg")));
        RunAndWait();
        QCOMPARE(dialogs->overwriteQuestions, std::vector<int>{});
        QCOMPARE(dialogs->reports.size(), size_t(1));

        // The window closed while the question is open goes once it is answered, and runs
        // nothing, whatever the answer.
        Open();
        form->pictureListBox->AddPath(S(Path("c.bmp")));
        const QByteArray c = Bytes(Path("c.bmp"));
        dialogs->overwriteAnswer = {true, false};
        dialogs->duringQuestion = [&] { QVERIFY(!form->close()); };
        form->onConvert();
        QVERIFY(!form->Running());
        QVERIFY(!form->isVisible());
        QVERIFY(dialogs->reports.empty());
        QCOMPARE(Bytes(Path("c.bmp")), c);
    }

    // The real box: its two buttons, 取消 the default (Enter and Esc answer it), and 不再询问
    // taken only with 覆盖原文件.
    void TheQuestionBoxHasItsOwnButtons() {
        const struct {
            bool check;
            const char* press;  // "Overwrite", "Cancel", or "Esc"
            TOverwriteAnswer expected;
        } cases[] = {
            {false, "Cancel", {false, false}}, {false, "Overwrite", {true, false}}, {true, "Overwrite", {true, true}},
            {true, "Cancel", {false, false}},  {true, "Esc", {false, false}},       {false, "Enter", {false, false}},
        };
        TFormDialogs real;
        for (const auto& c : cases) {
            QString text, check;
            QStringList buttons;
            QString byDefault;
            const TWhenShown answer([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                text = box->text();
                check = box->checkBox()->text();
                for (QAbstractButton* b : box->buttons()) buttons << b->text();
                byDefault = box->defaultButton()->text();
                box->checkBox()->setChecked(c.check);
                const QString press = QString::fromLatin1(c.press);
                if (press == "Esc" || press == "Enter")
                    QTest::keyClick(box, press == "Esc" ? Qt::Key_Escape : Qt::Key_Return);
                else box->findChild<QPushButton*>(press)->click();
            });
            const TOverwriteAnswer given = real.AskOverwrite(form.get(), 3);
            QCOMPARE(given.overwrite, c.expected.overwrite);
            QCOMPARE(given.dontAskAgain, c.expected.dontAskAgain);
            QCOMPARE(text, OverwriteQuestion(3));
            QVERIFY(text.contains(U("3 个原文件将被覆盖")));
            QCOMPARE(check, U("不再询问"));
            buttons.sort();
            QCOMPARE(buttons, QStringList({U("取消"), U("覆盖原文件")}));
            QCOMPARE(byDefault, U("取消"));
        }
    }

    // After a run each entry tells what became of it: a mark of its own for each outcome, a
    // failure in another colour, and the same words for the accessibility tools.
    void EachEntryShowsItsOutcome() {
        MakePictures();
        QByteArray png = Bytes(Path("b.png"));
        WriteBytes(Path("cut.png"), png.left(png.size() / 2));
        WriteBytes(Path("text.gif"), "This is a text file, not a picture.\n");
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.jpg")), S(Path("cut.png")), S(Path("text.gif"))};
        Import();
        form->targetFormatCombo->setCurrentIndex(Target(PictureKind::Png));
        // No run yet: no marks, nothing said.
        const TPictureListModel& model = form->pictureListBox->Model();
        QVERIFY(!model.data(model.index(0), Qt::DecorationRole).isValid());
        QCOMPARE(model.Description(0), QString());
        RunAndWait();

        const struct {
            int row;
            EntryOutcome outcome;
            const char* description;
        } cases[] = {
            {0, EntryOutcome::Done, "成功"},
            // Why, in Chinese, whatever the codec's own words.
            {1, EntryOutcome::Failed, "失败：读取出错：文件不完整或已损坏"},
            {2, EntryOutcome::Failed, "失败：不是有效的图片：文件的开头不符合它的图片格式"},
        };
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->pictureListBox);
        QVERIFY(list);
        for (const auto& c : cases) {
            QCOMPARE(model.OutcomeAt(c.row), c.outcome);
            QCOMPARE(model.Description(c.row), U(c.description));
            QCOMPARE(IconImage(model.data(model.index(c.row), Qt::DecorationRole)), IconImage(OutcomeIcon(c.outcome)));
            QCOMPARE(model.data(model.index(c.row), Qt::ForegroundRole).isValid(), c.outcome == EntryOutcome::Failed);
            QCOMPARE(model.ToolTip(c.row), model.Text(c.row) + "\n" + model.Description(c.row));
            // As a screen reader finds it: the entry by its name, what became of it as its
            // description.
            QAccessibleInterface* cell = nullptr;
            for (int i = 0; i < list->childCount() && !cell; ++i)
                if (list->child(i)->text(QAccessible::Name) == model.Text(c.row)) cell = list->child(i);
            QVERIFY2(cell, qPrintable(model.Text(c.row)));
            QCOMPARE(cell->text(QAccessible::Description), model.Description(c.row));
        }
        // The report gives the same reasons.
        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(dialogs->reports[0].text.contains(Path("text.gif") + U("\r\n    不是有效的图片：")));
        QVERIFY(dialogs->reports[0].text.contains(Path("cut.png") + U("\r\n    读取出错：")));
        // Each outcome has a mark of its own, none of them blank.
        const EntryOutcome all[] = {EntryOutcome::Done, EntryOutcome::Failed, EntryOutcome::Skipped,
                                    EntryOutcome::NotStarted};
        QSet<QString> seen;
        for (EntryOutcome o : all) {
            const QImage image = OutcomeIcon(o).pixmap(12, 12).toImage();
            QCOMPARE(image.size(), QSize(12, 12));
            QByteArray bits(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
            seen.insert(QString::fromLatin1(bits.toBase64()));
            QVERIFY(!OutcomeWord(o).isEmpty());
        }
        QCOMPARE(seen.size(), 4);
        // A new entry has no outcome until the next run, but keeps the names in one column.
        form->pictureListBox->AddPath(S(Path("z.bmp")));
        QCOMPARE(model.OutcomeAt(3), EntryOutcome::None);
        QVERIFY(!model.data(model.index(3), Qt::DecorationRole).value<QIcon>().isNull());
        form->onClear();
        form->pictureListBox->AddPath(S(Path("z.bmp")));
        QVERIFY(!model.data(model.index(0), Qt::DecorationRole).isValid());
    }

    // During a run the status bar gives the count and the time left, as the command line's
    // progress line does; at its end, the summary.
    void ProgressTellsTheCountAndTheTimeLeft() {
        std::vector<std::string> paths;
        for (int i = 0; i < 4; ++i) {
            WriteBmp24(Path(QString("p%1.bmp").arg(i)), 5, 5);
            paths.push_back(S(Path(QString("p%1.bmp").arg(i))));
        }
        form->pictureListBox->AddPaths(paths);
        form->targetFormatCombo->setCurrentIndex(Target(PictureKind::Png));
        double now = 10;
        form->SetClock([&now] { return now; });
        TPausingWatcher watcher(1);
        form->SetRunWatcher(&watcher);
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        form->onConvert();
        QTRY_VERIFY(watcher.reached);
        now = 14;  // two files in four seconds: two more take four
        form->ShowRunProgress();
        QCOMPARE(form->StatusText(1), U("2/4，剩余 0:04"));
        QCOMPARE(form->statusBar->ProgressBar()->value(), 2);
        QCOMPARE(form->statusBar->ProgressBar()->maximum(), 4);
        const TPictureListModel& model = form->pictureListBox->Model();
        QCOMPARE(model.OutcomeAt(1), EntryOutcome::Done);
        QCOMPARE(model.OutcomeAt(2), EntryOutcome::None);
        now = 18;
        watcher.Release();
        QVERIFY(finished.wait(60000));
        form->SetRunWatcher(nullptr);
        QCOMPARE(form->StatusText(1), U("成功 4，失败 0，用时 8.0 秒"));
        QCOMPARE(model.OutcomeAt(3), EntryOutcome::Done);

        const struct {
            int done, total;
            double elapsed;
            const char* text;
        } texts[] = {
            {0, 10, 0, "0/10"},
            {1, 10, 0.5, "1/10，剩余 0:05"},
            {3, 1000, 1, "3/1000，剩余 5:33"},
            {1, 7201, 1, "1/7201，剩余 2:00:00"},
            {10, 10, 3, "10/10"},
        };
        for (const auto& t : texts) QCOMPARE(RunProgressText(t.done, t.total, t.elapsed), U(t.text));
        QCOMPARE(DurationText(75.4), U("1:15"));
        QCOMPARE(DurationText(0.04), U("0.0 秒"));
    }

    // The target, the quality, the colours, the resize mode and sizes are back after a
    // restart; values that no longer fit the controls are left out.
    void SettingsAreBackAfterARestart() {
        form->targetFormatCombo->setCurrentIndex(Target(PictureKind::Gif));
        form->jpegQualitySpinner->SetPosition(85);
        form->pngColorsCombo->setCurrentIndex(3);
        form->gifColorsCombo->setCurrentIndex(5);
        QTest::mouseClick(form->fixedSizeRadio, Qt::LeftButton);
        form->zoomPercentEdit->setText("55");
        form->widthEdit->clear();
        QTest::keyClicks(form->widthEdit, "640");
        form->heightSpinner->SetPosition(480);
        Restart();
        QCOMPARE(form->targetFormatCombo->currentIndex(), Target(PictureKind::Gif));
        QCOMPARE(form->jpegQualityEdit->text(), QStringLiteral("85"));
        QCOMPARE(form->pngColorsCombo->currentIndex(), 3);
        QCOMPARE(form->gifColorsCombo->currentIndex(), 5);
        QVERIFY(form->fixedSizeRadio->isChecked());
        QCOMPARE(form->ResizeMode(), TResizeMode::Fixed);
        QCOMPARE(form->zoomPercentEdit->text(), QStringLiteral("55"));
        QCOMPARE(form->widthEdit->text(), QStringLiteral("640"));
        QCOMPARE(form->heightEdit->text(), QStringLiteral("480"));
        // The spinners step from the remembered numbers.
        form->jpegQualitySpinner->Step(+1);
        QCOMPARE(form->jpegQualityEdit->text(), QStringLiteral("86"));
        // A run reads them as it reads what is typed.
        RunAndWait();
        QCOMPARE(form->Settings().TargetFormat, PictureKind::Gif);
        QCOMPARE(form->Settings().JpegQuality, 86);
        QCOMPARE(form->Settings().GifColors, TGifColors::System20);
        QCOMPARE(form->Settings().ResizeMode, TResizeMode::Fixed);
        QCOMPARE(form->Settings().TargetWidth, 640);

        const std::pair<const char*, QVariant> misfits[] = {
            {remembered::kTarget, "BMP 9000"}, {remembered::kJpegQuality, "abc"}, {remembered::kPngColors, U("紫色")},
            {remembered::kResizeMode, 7},      {remembered::kZoomPercent, ""},    {remembered::kWidth, "12x"},
            {remembered::kHeight, "-5"},       {remembered::kGifColors, 3},
        };
        for (const auto& [key, value] : misfits) Remember(key, value);
        Restart();
        QCOMPARE(form->targetFormatCombo->currentIndex(), 0);
        QCOMPARE(form->jpegQualityEdit->text(), QStringLiteral("70"));
        QCOMPARE(form->pngColorsCombo->currentIndex(), 1);
        QCOMPARE(form->gifColorsCombo->currentIndex(), 0);
        QVERIFY(form->originalSizeRadio->isChecked());
        for (QLineEdit* e : {form->zoomPercentEdit, form->widthEdit, form->heightEdit})
            QCOMPARE(e->text(), QStringLiteral("100"));
    }

    void CommandLinePathsAreListedAsADropListsThem() {
        const struct {
            std::vector<const char*> args;
            std::vector<std::string> paths;
            bool help, version;
            const char* error;
        } cases[] = {
            {{"a.jpg", "photos/"}, {"a.jpg", "photos/"}, false, false, ""},
            {{"--", "-odd.png", "--help"}, {"-odd.png", "--help"}, false, false, ""},
            {{"file:///tmp/caf%E9%20x.png", "file://elsewhere/y.png"}, {"/tmp/caf\xE9 x.png"}, false, false, ""},
            {{"--help"}, {}, true, false, ""},
            {{"--version", "a.png"}, {"a.png"}, false, true, ""},
            {{"a.png", "-x"}, {"a.png"}, false, false, "unknown option '-x'"},
        };
        for (const auto& c : cases) {
            std::vector<char*> argv{const_cast<char*>("vorlix")};
            for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
            const TWindowCommandLine line = ParseWindowCommandLine(static_cast<int>(argv.size()), argv.data());
            QCOMPARE(line.paths, c.paths);
            QCOMPARE(line.help, c.help);
            QCOMPARE(line.version, c.version);
            QCOMPARE(line.error, std::string(c.error));
        }

        // Relative to the folder the program was started in, a folder searched.
        QVERIFY(QDir(dir->path()).mkpath("photos/2024"));
        Touch(Path("a.jpg"));
        Touch(Path("photos/2024/b.png"));
        Touch(Path("photos/notes.txt"));
        const QString was = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        QSignalSpy gathered(form.get(), &TMainForm::GatherFinished);
        form->AddCommandLinePaths({"a.jpg", "photos/", "gone.gif"});
        QVERIFY(gathered.wait(60000));
        QDir::setCurrent(was);
        QCOMPARE(Entries(), QStringList({Path("a.jpg"), Path("gone.gif"), Path("photos/2024/b.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：3"));
    }

    // The real import dialog: the pictures' filter, folders taken beside files, the folder
    // it was last left in, and a size that fits the screen (also scaled twice).
    void ImportDialogTakesFoldersAndFitsTheScreen() {
        QVERIFY(QDir(dir->path()).mkpath("sub"));
        Touch(Path("a.png"));
        Touch(Path("b.txt"));
        Touch(Path("sub/c.bmp"));
        Remember(remembered::kImportFolder, dir->path());
        TFormDialogs real;
        QString opened;
        QRect shown, screen;
        QSize smallest;
        const TWhenShown pick([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            opened = dialog->directory().absolutePath();
            shown = dialog->frameGeometry();
            screen = dialog->screen()->availableGeometry();
            smallest = dialog->minimumSizeHint();
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            auto* files = qobject_cast<QFileSystemModel*>(view->model());
            QVERIFY(files);
            QTRY_VERIFY(files->index(Path("sub")).isValid() && files->index(Path("a.png")).isValid());
            for (const QString& name : {QStringLiteral("sub"), QStringLiteral("a.png")})
                view->selectionModel()->select(files->index(Path(name)),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        std::optional<std::vector<std::string>> paths = real.AskImportPaths(form.get());
        QVERIFY(paths);
        std::sort(paths->begin(), paths->end());
        QCOMPARE(*paths, (std::vector<std::string>{S(Path("a.png")), S(Path("sub"))}));
        QCOMPARE(opened, dir->path());
        QVERIFY2(screen.contains(shown), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
                                                        .arg(shown.x())
                                                        .arg(shown.y())
                                                        .arg(shown.width())
                                                        .arg(shown.height())
                                                        .arg(screen.width())
                                                        .arg(screen.height())));
        QVERIFY(smallest.width() <= screen.width() && smallest.height() <= screen.height());

        // What was picked is gathered as a drop gathers it; the dialog opens there next time.
        dialogs->importAnswer = *paths;
        Import();
        QCOMPARE(Entries(), QStringList({Path("a.png"), Path("sub/c.bmp")}));
        QVERIFY(QDir(dir->path()).mkpath("elsewhere"));
        Remember(remembered::kImportFolder, Path("elsewhere"));
        const TWhenShown cancel([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            opened = dialog->directory().absolutePath();
            dialog->reject();
        });
        QCOMPARE(real.AskImportPaths(form.get()), std::nullopt);
        QCOMPARE(opened, Path("elsewhere"));
    }

    // A photo archive dropped as one folder: a hundred thousand pictures (one in five
    // hundred whole, the rest empty files that fail at once, so that the run is quick and
    // its report long). The drop returns while the folders are searched and the list is
    // filled in one step; the run converts on its threads while the window shows its
    // progress a few times a second, not once per file; every entry ends with its outcome.
    void AHundredThousandPicturesAreListedAndConverted() {
        constexpr int kPictures = 100000;
        constexpr int kWholeEvery = 500;
        QVERIFY(QDir(dir->path()).mkpath("archive"));
        std::string folder = S(Path("archive"));
        for (int i = 0; i < kPictures; ++i) {
            const std::string sub = folder + "/" + std::to_string(2000 + i / 1000);
            if (i % 1000 == 0) QVERIFY(::mkdir(sub.c_str(), 0755) == 0);
            const QString path =
                QFile::decodeName((sub + "/IMG_" + std::to_string(100000 + i) + (i % 2 ? ".bmp" : ".BMP")).c_str());
            if (i % kWholeEvery == 0) WriteBmp24(path, 1, 1);
            else Touch(path);
        }
        form->SetJobs(2);
        QSignalSpy gathered(form.get(), &TMainForm::GatherFinished);
        form->onFilesDropped({folder});
        // The handler has returned with the search still under way: the window answers.
        QVERIFY(form->Gathering());
        QCOMPARE(form->StatusText(1), U("正在查找图片…"));
        QVERIFY(gathered.wait(120000));
        QCOMPARE(form->pictureListBox->count(), kPictures);
        QCOMPARE(form->StatusText(0), U("有效图片：100000"));
        QCOMPARE(form->pictureListBox->PathAt(0), folder + "/2000/IMG_100000.BMP");
        QCOMPARE(form->pictureListBox->PathAt(kPictures - 1), folder + "/2099/IMG_199999.bmp");

        form->targetFormatCombo->setCurrentIndex(Target(PictureKind::Png));
        const int redrawsBefore = form->ProgressRedraws();
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        form->onConvert();
        QVERIFY(form->Running());
        QVERIFY(finished.wait(300000));
        const TRunReport& report = form->LastReport();
        QCOMPARE(report.PictureCount, kPictures);
        QCOMPARE(report.Converted, kPictures / kWholeEvery);
        QCOMPARE(int(report.FailedList.size()), kPictures - kPictures / kWholeEvery);
        const TPictureListModel& model = form->pictureListBox->Model();
        int done = 0;
        for (int row = 0; row < model.Count(); ++row) {
            QVERIFY(model.OutcomeAt(row) == EntryOutcome::Done || model.OutcomeAt(row) == EntryOutcome::Failed);
            done += model.OutcomeAt(row) == EntryOutcome::Done;
        }
        QCOMPARE(done, kPictures / kWholeEvery);
        // Shown by the timer, whatever the number of files: a few hundred times would take
        // minutes of run.
        QVERIFY2(form->ProgressRedraws() - redrawsBefore < 500, qPrintable(QString::number(form->ProgressRedraws())));
        QVERIFY(QFileInfo::exists(Path("archive/2000/IMG_100000.png")));
    }

    // The pictures docs/ shows: the question before writing over originals, a stopped run's
    // outcomes, and the window started again with the settings it was left with.
    void Screenshots() {
        QDir(dir->path()).mkpath(U("照片/2024 春节"));
        QDir(dir->path()).mkpath(U("照片/扫描"));
        auto picture = [&](const char* name, const char* format) {
            QImage image(160, 120, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y * 2, 255 - x));
            QVERIFY(image.save(Path(U(name)), format));
        };
        picture("照片/2024 春节/IMG_0012.jpg", "JPG");
        picture("照片/2024 春节/IMG_0013.jpg", "JPG");
        picture("照片/2024 春节/全家福.png", "PNG");
        picture("照片/扫描/合同-第1页.bmp", "BMP");
        picture("照片/扫描/合同-第2页.bmp", "BMP");
        picture("照片/扫描/合同-第4页.bmp", "BMP");
        WriteBytes(Path(U("照片/2024 春节/IMG_0014.jpg")), "\xFF\xD8\xFF\xE0 cut short");
        WriteBytes(Path(U("照片/扫描/合同-第3页.png")), "\x89PNG\r\n\x1a\n but no more");
        Drop({QUrl::fromLocalFile(Path(U("照片")))});

        QImage question;
        const TWhenShown grab([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            question = box->grab().toImage();
            box->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        });
        TFormDialogs real;
        QVERIFY(!real.AskOverwrite(form.get(), form->pictureListBox->count()).overwrite);

        // Stopped after its sixth file: converted, failed and not started side by side.
        form->SetClock([calls = 0]() mutable { return calls++ == 0 ? 0.0 : 4.2; });
        TPausingWatcher watcher(5);
        form->SetRunWatcher(&watcher);
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        form->onConvert();
        QTRY_VERIFY(watcher.reached);
        form->onStop();
        watcher.Release();
        QVERIFY(finished.wait(60000));
        form->SetRunWatcher(nullptr);
        const QImage outcomes = form->grab().toImage();

        form->targetFormatCombo->setCurrentIndex(Target(PictureKind::Gif));
        form->jpegQualitySpinner->SetPosition(85);
        form->pngColorsCombo->setCurrentIndex(3);
        form->gifColorsCombo->setCurrentIndex(4);
        form->fixedSizeRadio->setChecked(true);
        form->zoomPercentEdit->setText("50");
        form->widthEdit->setText("1920");
        form->heightEdit->setText("1080");
        Restart();
        const QImage remembered = form->grab().toImage();

        const QString folder = qEnvironmentVariable("VORLIX_WRITE_SCREENSHOTS");
        for (const QString& out : {QStringLiteral(VORLIX_SCREENSHOT_DIR), folder}) {
            if (out.isEmpty()) continue;
            QVERIFY(question.save(out + "/question.png"));
            QVERIFY(outcomes.save(out + "/outcomes.png"));
            QVERIFY(remembered.save(out + "/remembered.png"));
        }
    }
};

int main(int argc, char* argv[]) { return RunFormTests<WindowUseTest>(argc, argv); }

#include "window_use_test.moc"
