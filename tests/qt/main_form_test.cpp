// The main window in a real (offscreen) window: layout, list actions, drops, the import
// dialog at its seam, and whole runs read back from the report box.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "app/qt/form_dialogs.h"
#include "app/qt/form_layout.h"
#include "app/qt/main_form.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/up_down.h"
#include "platform/exceptions.h"

using namespace vorlix;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

std::string S(const QString& s) { return QFile::encodeName(s).toStdString(); }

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

    void ShowReport(QWidget*, const QString& caption, const QString& text) override {
        reports.push_back({caption, text});
        if (duringReport) duringReport();
    }
    void ShowError(QWidget*, const QString& caption, const QString& text) override { errors.push_back({caption, text}); }
    std::optional<std::vector<std::string>> AskImportPaths(QWidget*) override {
        ++imports;
        if (duringImport) duringImport();
        return importAnswer;
    }
};

// A small 24-bit BMP, bottom-up, rows padded to four bytes.
void WriteBmp24(const QString& path, int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    const int imageSize = stride * height;
    QByteArray b;
    auto u16 = [&](int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](int v) { u16(v & 0xFFFF); u16((v >> 16) & 0xFFFF); };
    b.append("BM");
    u32(54 + imageSize); u32(0); u32(54);
    u32(40); u32(width); u32(height); u16(1); u16(24); u32(0); u32(imageSize); u32(2835); u32(2835); u32(0); u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) b.append(char(x * 40)).append(char(y * 60)).append(char(200));
        b.append(QByteArray(stride - width * 3, '\0'));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

void Touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

QRect ClientRect(const QWidget* w, const QWidget* form) { return QRect(w->mapTo(form, QPoint(0, 0)), w->size()); }

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private:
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
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
    }

    QStringList Entries() const {
        QStringList out;
        for (int i = 0; i < form->pictureListBox->count(); ++i) out << form->pictureListBox->item(i)->text();
        return out;
    }

    // Presses the convert button and waits for the run's box to be closed.
    void RunAndWait() {
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        QTest::mouseClick(form->convertButton, Qt::LeftButton);
        QVERIFY(form->Running());
        QVERIFY(!form->convertButton->isEnabled() && !form->pictureListBox->isEnabled());
        QVERIFY(finished.wait(60000));
        QVERIFY(!form->Running());
    }

private slots:
    void init() {
        form = std::make_unique<TMainForm>();
        auto d = std::make_unique<TRecordingDialogs>();
        dialogs = d.get();
        form->SetDialogs(std::move(d));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void cleanup() {
        form.reset();
        dir.reset();
    }

    void LayoutMatchesTheDesign() {
        TMainForm& f = *form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Vorlix1.0"));
        QCOMPARE(f.size(), QSize(kClientWidth, kClientHeight));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(f.windowFlags() & Qt::WindowSystemMenuHint);

        // Every control of the design's table, found by its designed name, sits where the
        // table puts it within its designed parent.
        for (const TDesignedPlace& p : kDesignedPlaces) {
            auto* w = f.findChild<QWidget*>(QString::fromLatin1(p.objectName));
            QVERIFY2(w, p.objectName);
            QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(p.parentName));
            if (p.width > 0) QCOMPARE(w->geometry(), QRect(p.x, p.y, p.width, p.height));
            else QCOMPARE(w->pos(), QPoint(p.x, p.y));
        }
        // The members are the designed controls, each under its designed name.
        const QList<QPair<QObject*, const char*>> named = {
            {&f, "MainForm"},
            {f.settingsPanel, "Panel1"},
            {f.jpegGroup, "GroupBox1"},
            {f.jpegQualityLabel, "Label2"},
            {f.jpegQualityEdit, "EditJPG"},
            {f.jpegQualitySpinner, "UpDown1"},
            {f.pngGroup, "GroupBox2"},
            {f.pngColorsLabel, "Label1"},
            {f.pngColorsCombo, "ComboBoxPng"},
            {f.gifGroup, "GroupBox3"},
            {f.gifColorsLabel, "Label4"},
            {f.gifColorsCombo, "ComboBoxGIFColorIndex"},
            {f.pictureListBox, "ListBoxPic"},
            {f.conversionPanel, "Panel2"},
            {f.resizeGroup, "GroupBox4"},
            {f.originalSizeRadio, "RadioButtonPicZoom"},
            {f.percentRadio, "RadioButton2"},
            {f.fixedSizeRadio, "RadioButton3"},
            {f.zoomPercentEdit, "EditPicZoomPercent"},
            {f.zoomPercentSpinner, "UpDown5"},
            {f.widthEdit, "EditPicWidth"},
            {f.widthSpinner, "UpDown3"},
            {f.heightEdit, "EditPicHeight"},
            {f.heightSpinner, "UpDown4"},
            {f.targetFormatGroup, "GroupBox5"},
            {f.targetFormatCombo, "ComboBoxPictype"},
            {f.clearButton, "ButtonClear"},
            {f.convertButton, "Buttonqorun"},
            {f.statusBar, "StatusBar"},
            {f.listMenu, "PopupMenu1"},
            {f.importAction, "N4"},
            {f.menuSeparator, "N3"},
            {f.clearAction, "N1"},
            {f.deleteAction, "N2"},
        };
        for (const auto& [object, name] : named) {
            QCOMPARE(object->objectName(), QString::fromLatin1(name));
            if (object != &f) QCOMPARE(f.findChild<QObject*>(QString::fromLatin1(name)), object);
        }
        // The panels and the status bar span the window; the list fills the space between.
        const int listHeight = kClientHeight - kSettingsPanelHeight - kConversionPanelHeight - kStatusBarHeight;
        const struct {
            QWidget* w;
            QRect client;
        } laidOut[] = {
            {f.settingsPanel, {0, 0, kClientWidth, kSettingsPanelHeight}},
            {f.pictureListBox, {0, kSettingsPanelHeight, kClientWidth, listHeight}},
            {f.conversionPanel, {0, kSettingsPanelHeight + listHeight, kClientWidth, kConversionPanelHeight}},
            {f.statusBar, {0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight}},
        };
        for (const auto& c : laidOut) QCOMPARE(ClientRect(c.w, &f), c.client);
        QCOMPARE(listHeight, 170);
        for (const auto& [label, text] : {std::pair{f.jpegQualityLabel, "质量"}, std::pair{f.pngColorsLabel, "色彩"},
                                          std::pair{f.gifColorsLabel, "色彩"}})
            QCOMPARE(label->text(), U(text));

        QCOMPARE(f.jpegGroup->title(), U("JPG"));
        QCOMPARE(f.pngGroup->title(), U("PNG"));
        QCOMPARE(f.gifGroup->title(), U("GIF"));
        QCOMPARE(f.resizeGroup->title(), U("调整尺寸大小"));
        QCOMPARE(f.targetFormatGroup->title(), U("转换图片格式"));
        QCOMPARE(f.originalSizeRadio->text(), U("原始大小"));
        QCOMPARE(f.percentRadio->text(), U("大小比例"));
        QCOMPARE(f.fixedSizeRadio->text(), U("大小(宽高)"));
        QVERIFY(f.originalSizeRadio->isChecked());
        QCOMPARE(f.clearButton->text(), U("清空图片"));
        QCOMPARE(f.convertButton->text(), U("轉換圖片"));
        QCOMPARE(f.StatusText(0), U("有效图片:0"));
        QCOMPARE(f.StatusText(1), U("提示"));
        QCOMPARE(f.statusBar->Panel(0)->width(), kStatusPanel0Width);
        QVERIFY(f.statusBar->Panel(1)->width() >= kStatusPanel1MinWidth);
        QVERIFY(!f.statusBar->ProgressBar()->isVisible());

        QVERIFY(f.jpegQualityEdit->isReadOnly());
        QCOMPARE(f.jpegQualityEdit->text(), U("70"));
        QCOMPARE(f.jpegQualitySpinner->Min(), 0);
        QCOMPARE(f.jpegQualitySpinner->Max(), 100);
        QCOMPARE(f.jpegQualitySpinner->Position(), 70);
        for (TUpDown* u : {f.widthSpinner, f.heightSpinner, f.zoomPercentSpinner}) {
            QCOMPARE(u->Min(), 0);
            QCOMPARE(u->Max(), 32767);
            QCOMPARE(u->Position(), 100);
        }
        for (QLineEdit* e : {f.zoomPercentEdit, f.widthEdit, f.heightEdit}) {
            QCOMPARE(e->text(), U("100"));
            QVERIFY(!e->isReadOnly());
        }

        QCOMPARE(f.pictureListBox->selectionMode(), QAbstractItemView::ExtendedSelection);
        f.pictureListBox->AddPath("/p/a.png");
        QCOMPARE(f.pictureListBox->sizeHintForRow(0), 14);
        QCOMPARE(f.pngColorsCombo->view()->sizeHintForRow(0), 14);
        QVERIFY(f.pictureListBox->acceptDrops());

        const QList<QAction*> menu = f.listMenu->actions();
        QCOMPARE(menu.size(), 4);
        QCOMPARE(menu[0]->text(), U("导入"));
        QVERIFY(menu[1]->isSeparator());
        QCOMPARE(menu[2]->text(), U("清空"));
        QCOMPARE(menu[3]->text(), U("删除"));
    }

    void CombosHoldTheirItemsAndStartingChoices() {
        const struct {
            QComboBox* combo;
            QStringList items;
            int selected;
        } cases[] = {
            {form->pngColorsCombo,
             U("真彩色,彩色256色,彩色128色,彩色64色,彩色32色,彩色16色,彩色8色,彩色4色,彩色2色,黑白256色,黑白4色,黑白2色")
                 .split(','),
             1},
            {form->gifColorsCombo,
             U("彩色256色,彩色216色,彩色128色,彩色64色,彩色32色,彩色20色,彩色16色,彩色8色,彩色4色,彩色2色,黑白256色,"
               "黑白4色,黑白2色")
                 .split(','),
             0},
            {form->targetFormatCombo, U("原始格式,JPG,PNG,GIF").split(','), 0},
        };
        for (const auto& c : cases) {
            QVERIFY(!c.combo->isEditable());
            QStringList items;
            for (int i = 0; i < c.combo->count(); ++i) items << c.combo->itemText(i);
            QCOMPARE(items, c.items);
            QCOMPARE(c.combo->currentIndex(), c.selected);
        }
    }

    void FocusMovesListThenBottomPanelThenTopPanel() {
        TMainForm& f = *form;
        const QList<QWidget*> expected = {f.pictureListBox,         f.originalSizeRadio, f.percentRadio, f.fixedSizeRadio,
                                          f.zoomPercentEdit, f.widthEdit,       f.heightEdit,
                                          f.targetFormatCombo,    f.clearButton,        f.convertButton,  f.jpegQualityEdit,
                                          f.pngColorsCombo,        f.gifColorsCombo};
        QList<QWidget*> seen;
        QWidget* w = f.pictureListBox;
        do {
            if (expected.contains(w)) seen << w;
            w = w->nextInFocusChain();
        } while (w != f.pictureListBox && seen.size() <= expected.size());
        QCOMPARE(seen, expected);
    }

    // Every Chinese caption can be drawn by one of the installed families the control asks for.
    void ChineseTextsRenderWithInstalledFonts() {
        TMainForm& f = *form;
        const QList<QPair<QWidget*, QString>> texts = {
            {f.jpegQualityLabel, f.jpegQualityLabel->text()},           {f.clearButton, f.clearButton->text()},
            {f.convertButton, f.convertButton->text()}, {f.resizeGroup, f.resizeGroup->title()},
            {f.fixedSizeRadio, f.fixedSizeRadio->text()}, {f.pngColorsCombo, f.pngColorsCombo->itemText(9)},
            {f.statusBar->Panel(0), f.StatusText(0)}};
        for (const auto& [widget, text] : texts) {
            const QStringList families = widget->font().families();
            QVERIFY2(!families.isEmpty(), qPrintable(text));
            for (const QChar ch : text) {
                if (ch.unicode() < 0x80) continue;
                bool covered = false;
                for (const QString& family : families) {
                    QFont one(family);
                    one.setPixelSize(12);
                    if (QRawFont::fromFont(one, QFontDatabase::SimplifiedChinese).supportsCharacter(ch)) covered = true;
                }
                QVERIFY2(covered, qPrintable(text));
            }
        }
    }

    void SpinnersStepFromTheTypedNumberAndEditsTakeAnyText() {
        form->widthEdit->setText("250");
        form->widthSpinner->Step(+1);
        QCOMPARE(form->widthEdit->text(), QStringLiteral("251"));
        form->widthEdit->setText("abc");
        form->widthSpinner->Step(-1);  // not a number: steps from the last position
        QCOMPARE(form->widthEdit->text(), QStringLiteral("250"));
        form->widthEdit->setText("32767");
        QTest::keyClick(form->widthEdit, Qt::Key_Up);
        QCOMPARE(form->widthEdit->text(), QStringLiteral("32767"));
        QTest::keyClick(form->widthEdit, Qt::Key_Down);
        QCOMPARE(form->widthEdit->text(), QStringLiteral("32766"));
        form->widthEdit->clear();
        QTest::keyClicks(form->widthEdit, "x1 y");
        QCOMPARE(form->widthEdit->text(), QStringLiteral("x1 y"));
        // The read-only quality edit is still driven by its spinner.
        form->jpegQualitySpinner->SetPosition(101);
        QCOMPARE(form->jpegQualityEdit->text(), QStringLiteral("100"));
    }

    void RadioButtonsSetTheResizeModeFromTheirTags() {
        QCOMPARE(form->ResizeMode(), int32_t(ResizeNone));
        QTest::mouseClick(form->fixedSizeRadio, Qt::LeftButton);
        QCOMPARE(form->ResizeMode(), int32_t(ResizeFixed));
        QCOMPARE(form->Settings().ResizeMode, int32_t(ResizeFixed));
        QTest::mouseClick(form->percentRadio, Qt::LeftButton);
        QCOMPARE(form->ResizeMode(), int32_t(ResizePercent));
        QTest::mouseClick(form->originalSizeRadio, Qt::LeftButton);
        QCOMPARE(form->ResizeMode(), int32_t(ResizeNone));
    }

    void DroppedFolderListsOnlyPicturesFoundInsideIt() {
        QDir(dir->path()).mkpath("drop/sub");
        Touch(Path("drop/a.JPG"));
        Touch(Path("drop/b.txt"));
        Touch(Path("drop/c"));
        Touch(Path("drop/sub/d.png"));
        Drop({QUrl::fromLocalFile(Path("drop"))});
        QCOMPARE(Entries(), QStringList({Path("drop/a.JPG"), Path("drop/sub/d.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：2"));
        QVERIFY(dialogs->errors.empty());

        // A second drop adds to what is listed, repeats included, kept in order.
        Drop({QUrl::fromLocalFile(Path("drop/a.JPG")), QUrl::fromLocalFile(Path("B.gif"))});
        QCOMPARE(Entries(), QStringList({Path("B.gif"), Path("drop/a.JPG"), Path("drop/a.JPG"), Path("drop/sub/d.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：4"));
    }

    // Long paths are kept whole, so a picture deep in a folder tree is found and converted.
    void DroppedLongPathIsKeptWhole() {
        QString deep = dir->path();
        while (deep.size() < 240) deep += "/folder_with_a_long_name";
        QVERIFY(QDir().mkpath(deep));
        const QString file = deep + "/picture.bmp";
        QVERIFY(file.size() > 250);
        Touch(file);
        Drop({QUrl::fromLocalFile(file)});
        QCOMPARE(Entries(), QStringList({file}));
    }

    void ListBoxKeepsThePictureListOrderWithRepeats() {
        form->pictureListBox->AddPaths({"/p/b.png", "/p/a.png", "/p/A.png", "/p/B.gif", "/p/a.png", "/p/10.png", "/p/_.png"});
        const std::vector<std::string> expected = {"/p/10.png", "/p/_.png", "/p/A.png", "/p/a.png",
                                                   "/p/a.png",  "/p/B.gif", "/p/b.png"};
        QCOMPARE(form->pictureListBox->Paths(), expected);
        QCOMPARE(form->pictureListBox->RowsOf("/p/a.png"), (std::vector<int>{3, 4}));
        QVERIFY(form->pictureListBox->RowsOf("/p/c.png").empty());
    }

    void DropCarriesNamesThatAreNotUtf8() {
        QMimeData mime;
        mime.setData("text/uri-list", "# comment\r\nfile:///tmp/caf%E9.png\r\nfile://localhost/tmp/x%20y.gif\r\n"
                                      "file://elsewhere/tmp/z.png\r\nhttp://example.org/a.png\r\n");
        const std::vector<std::string> paths = TPictureListBox::DroppedPaths(&mime);
        QCOMPARE(paths.size(), size_t(2));
        QCOMPARE(paths[0], std::string("/tmp/caf\xE9.png"));
        QCOMPARE(paths[1], std::string("/tmp/x y.gif"));
        form->pictureListBox->AddPaths(paths);
        QCOMPARE(form->pictureListBox->Paths(), paths);
    }

    void RightClickOnTheListOpensItsMenu() {
        QWidget* viewport = form->pictureListBox->viewport();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 30), viewport->mapToGlobal(QPoint(20, 30)));
        QApplication::sendEvent(viewport, &click);
        QVERIFY(form->listMenu->isVisible());
        form->listMenu->hide();
    }

    void ImportGoesThroughTheDialog() {
        Touch(Path("one.png"));
        dialogs->importAnswer = std::nullopt;  // cancelled
        form->importAction->trigger();
        QCOMPARE(dialogs->imports, 1);
        QCOMPARE(form->pictureListBox->count(), 0);
        QCOMPARE(form->StatusText(0), U("有效图片:0"));

        dialogs->importAnswer = std::vector<std::string>{S(Path("one.png")), S(Path("notes.txt"))};
        form->importAction->trigger();
        form->importAction->trigger();
        QCOMPARE(Entries(), QStringList({Path("one.png"), Path("one.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：2"));
    }

    void DeleteClearAndDoubleClick() {
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.png")), S(Path("b.png")), S(Path("c.png"))};
        form->importAction->trigger();
        QCOMPARE(form->StatusText(0), U("有效图片：3"));

        form->statusBar->Panel(0)->setText("unchanged");
        form->pictureListBox->clearSelection();
        form->deleteAction->trigger();  // nothing selected: nothing happens
        QCOMPARE(form->pictureListBox->count(), 3);
        QCOMPARE(form->StatusText(0), QStringLiteral("unchanged"));

        form->pictureListBox->item(0)->setSelected(true);
        form->pictureListBox->item(2)->setSelected(true);
        form->deleteAction->trigger();
        QCOMPARE(Entries(), QStringList({Path("b.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：1"));

        // A double-click empties the list but leaves the count shown.
        QTest::mouseDClick(form->pictureListBox->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 100));
        QCOMPARE(form->pictureListBox->count(), 0);
        QCOMPARE(form->StatusText(0), U("有效图片：1"));

        form->importAction->trigger();
        QTest::mouseClick(form->clearButton, Qt::LeftButton);
        QCOMPARE(form->pictureListBox->count(), 0);
        QCOMPARE(form->PictureList().Count(), 0);
        QCOMPARE(form->StatusText(0), U("有效图片：0"));
        form->importAction->trigger();
        form->clearAction->trigger();
        QCOMPARE(form->pictureListBox->count(), 0);
    }

    void HandlerErrorsReachTheErrorBox() {
        dialogs->duringImport = [] { throw EOutOfMemory(); };
        form->importAction->trigger();
        QCOMPARE(dialogs->errors.size(), size_t(1));
        QCOMPARE(dialogs->errors[0].caption, ApplicationTitle());
        QCOMPARE(dialogs->errors[0].text, QStringLiteral("Out of memory."));
    }

    void DroppedMetadataIsNamedOnTheStatusLine() {
        // A photo whose EXIF block claims five entries and ends: it converts, and says so.
        QImage picture(6, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(Path("bad.jpg"), "JPEG"));
        QFile file(Path("bad.jpg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const QByteArray exif("\xFF\xE1\x00\x14" "Exif\0\0" "MM\0*\0\0\0\x08" "\0\x05", 20);
        bytes.insert(2, exif);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        dialogs->importAnswer = std::vector<std::string>{S(Path("bad.jpg"))};
        form->importAction->trigger();
        RunAndWait();
        QVERIFY(form->LastReport().FailedList.empty());
        QVERIFY(form->StatusText(1).startsWith(U("成功:bad.jpg (EXIF block dropped: ")));
    }

    void WholeRunReportsConvertedAndFailedFiles() {
        form->Run().DateTimeText = [] { return std::string("2026-12-31 05:00:00"); };
        WriteBmp24(Path("one.bmp"), 4, 3);
        WriteBmp24(Path("Two.bmp"), 5, 2);
        const QString missing = Path("gone.png");
        dialogs->importAnswer = std::vector<std::string>{S(Path("one.bmp")), S(Path("Two.bmp")), S(missing)};
        form->importAction->trigger();
        form->importAction->trigger();  // every picture twice: the run converts each once
        QCOMPARE(form->pictureListBox->count(), 6);

        bool disabledDuringRun = false;
        QStringList listDuringReport;
        dialogs->duringReport = [&] {
            disabledDuringRun = !form->convertButton->isEnabled() && !form->clearButton->isEnabled() &&
                                !form->pictureListBox->isEnabled() && !form->importAction->isEnabled() &&
                                !form->clearAction->isEnabled() && !form->deleteAction->isEnabled();
            // A drop, a clear or a second run while the run is under way changes nothing.
            form->onFilesDropped({S(Path("one.bmp"))});
            form->onClear();
            form->onConvert();
            listDuringReport = Entries();
        };
        RunAndWait();

        QVERIFY(disabledDuringRun);
        QCOMPARE(listDuringReport, QStringList({missing, Path("one.bmp"), Path("Two.bmp")}));
        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(dialogs->errors.empty());
        QCOMPARE(dialogs->reports[0].caption, U("分析报告"));
        QCOMPARE(dialogs->reports[0].text,
                 U("报告时间 :2026-12-31 05:00:00\r\n\r\n【Vorlix分析】\r\n需要转换 3个图片,实际转换2个图片\r\n\r\n"
                   "【未转换成功】：\r\n") + missing + "\r\n");
        QCOMPARE(form->LastReport().FailedPaths(), std::vector<std::string>{S(missing)});
        // Read back by an independent reader: still the same pictures.
        QCOMPARE(QImage(Path("one.bmp")).size(), QSize(4, 3));
        QCOMPARE(QImage(Path("Two.bmp")).size(), QSize(5, 2));

        QCOMPARE(Entries(), QStringList({missing, Path("one.bmp"), Path("Two.bmp")}));
        QCOMPARE(form->StatusText(0), U("有效图片：3"));
        QCOMPARE(form->StatusText(1), U("成功:Two.bmp"));
        QVERIFY(form->convertButton->isEnabled());
        QVERIFY(form->pictureListBox->isEnabled());
        QVERIFY(!form->statusBar->ProgressBar()->isVisible());
    }

    // The window's resize choice and sizes reach the run; many files on several threads
    // give the same report as one after the other.
    void RunTakesTheWindowsSettingsAndConvertsOnWorkers() {
        std::vector<std::string> paths;
        for (int i = 0; i < 12; ++i) {
            const QString p = Path(QString("pic%1.bmp").arg(i, 2, 10, QChar('0')));
            WriteBmp24(p, 7, 5);
            paths.push_back(S(p));
        }
        paths.push_back(S(Path("broken.bmp")));
        Touch(Path("broken.bmp"));
        dialogs->importAnswer = paths;
        form->importAction->trigger();
        QTest::mouseClick(form->fixedSizeRadio, Qt::LeftButton);
        form->widthEdit->setText("3");
        form->heightEdit->setText(" +2");
        form->SetJobs(4);
        RunAndWait();

        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(dialogs->reports[0].text.contains(U("需要转换 13个图片,实际转换12个图片\r\n\r\n【未转换成功】：\r\n") +
                                                 Path("broken.bmp") + "\r\n"));
        for (int i = 0; i < 12; ++i) QCOMPARE(QImage(QFile::decodeName(paths[i].c_str())).size(), QSize(3, 2));
        QCOMPARE(form->StatusText(1), U("成功:pic11.bmp"));
        // The failed entry tells why when pointed at; the others say nothing.
        QVERIFY(!form->pictureListBox->item(0)->toolTip().isEmpty());
        QVERIFY(form->pictureListBox->item(1)->toolTip().isEmpty());
        QCOMPARE(form->Settings().ResizeMode, int32_t(ResizeFixed));
    }

    void EmptyListRunsToAnEmptyReport() {
        RunAndWait();
        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(dialogs->reports[0].text.endsWith(U("\r\n\r\n【Vorlix分析】\r\n需要转换 0个图片,实际转换0个图片\r\n\r\n")));
        QCOMPARE(form->StatusText(0), U("有效图片：0"));
    }

    void BadSizeTextStopsTheRunWithTheErrorBox() {
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.bmp"))};
        form->importAction->trigger();
        form->importAction->trigger();
        form->statusBar->Panel(1)->setText("before");
        form->widthEdit->setText("55");
        form->heightEdit->setText("abc");
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        QTest::mouseClick(form->convertButton, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!form->Running());
        QVERIFY(dialogs->reports.empty());
        QCOMPARE(dialogs->errors.size(), size_t(1));
        QCOMPARE(dialogs->errors[0].caption, ApplicationTitle());
        QCOMPARE(dialogs->errors[0].text, QStringLiteral("'abc' is not a valid integer value."));
        QCOMPARE(form->Settings().TargetWidth, 55);  // read before the bad edit, kept
        // Nothing after the failing edit was done: the repeat is still listed.
        QCOMPARE(form->pictureListBox->count(), 2);
        QCOMPARE(form->StatusText(0), U("有效图片：2"));
        QCOMPARE(form->StatusText(1), QStringLiteral("before"));
        QVERIFY(form->convertButton->isEnabled());
    }

    // Closing the window during a run stops it without a report, then closes.
    void CloseDuringRunStopsItWithoutReport() {
        WriteBmp24(Path("one.bmp"), 2, 2);
        dialogs->importAnswer = std::vector<std::string>{S(Path("one.bmp"))};
        form->importAction->trigger();
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        form->onConvert();
        QVERIFY(!form->close());  // refused while the run is under way
        QVERIFY(finished.wait(60000));
        QVERIFY(dialogs->reports.empty());
        QVERIFY(!form->isVisible());
    }

    // The real boxes and dialog, answered as soon as they open.
    void DefaultDialogsShowPlainTextAndAskForAnyFiles() {
        TFormDialogs real;
        struct Seen {
            QString text, detailed;
            Qt::TextFormat format = Qt::AutoText;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
        } seen;
        auto answerBox = [&seen] {
            QTimer::singleShot(0, [&seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                seen = {box->text(), box->detailedText(), box->textFormat(), box->icon()};
                box->button(QMessageBox::Ok)->click();
            });
        };
        answerBox();
        real.ShowReport(form.get(), U("分析报告"), U("line <b>1</b>\r\nline 2\r\n"));
        QCOMPARE(seen.text, U("line <b>1</b>\nline 2\n"));
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.icon, QMessageBox::Information);
        QVERIFY(seen.detailed.isEmpty());

        QString longReport;
        for (int i = 0; i < 500; ++i) longReport += QString("/pictures/%1.png\r\n").arg(i);
        answerBox();
        real.ShowReport(form.get(), U("分析报告"), longReport);
        QVERIFY(seen.text.count('\n') < 40);
        QVERIFY(seen.detailed.contains("/pictures/499.png"));

        answerBox();
        real.ShowError(form.get(), ApplicationTitle(), "'abc' is not a valid integer value.");
        QCOMPARE(seen.icon, QMessageBox::Critical);

        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList filters;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            mode = dialog->fileMode();
            filters = dialog->nameFilters();
            dialog->reject();
        });
        QCOMPARE(real.AskImportPaths(form.get()), std::nullopt);
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QVERIFY(filters.isEmpty() || filters == QStringList({"All Files (*)"}));
    }

    void Screenshot() {
        form->pictureListBox->AddPaths({"/home/li/照片/2024 春节/IMG_0012.JPG", "/home/li/照片/2024 春节/IMG_0013.JPG",
                                    "/home/li/照片/2024 春节/全家福.png", "/home/li/照片/表情/笑脸.gif",
                                    "/home/li/照片/扫描/合同-第1页.bmp", "/home/li/照片/扫描/合同-第2页.bmp"});
        form->SetStatusText(0, U("有效图片：6"));
        form->percentRadio->setChecked(true);
        form->zoomPercentEdit->setText("50");
        form->targetFormatCombo->setCurrentIndex(2);
        form->pictureListBox->setFocus();
        const QImage shot = form->grab().toImage();
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(496, 308));
        QVERIFY(shot.save(QStringLiteral(VORLIX_SCREENSHOT_DIR "/window.png")));
        const QByteArray target = qgetenv("VORLIX_WRITE_SCREENSHOT");
        if (!target.isEmpty()) QVERIFY(shot.save(QString::fromLocal8Bit(target)));
    }
};

int main(int argc, char* argv[]) {
    // A real window, but never on the developer's screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
