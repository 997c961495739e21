// The main window in a real (offscreen) window: layout, list actions, drops, the import
// dialog at its seam, and whole runs read back from the report box.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app/messages/choices.h"
#include "app/messages/report_text.h"
#include "app/picture_list.h"
#include "app/qt/form_dialogs.h"
#include "app/qt/form_layout.h"
#include "app/qt/group_box.h"
#include "app/qt/main_form.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/report_dialog.h"
#include "app/qt/translations.h"
#include "app/qt/up_down.h"
#include "platform/exceptions.h"
#include "qt/form_fixture.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

// Drives a real offscreen window as a user would and reads back what it shows. Pictures enter
// through Drop, Import or AddPaths, a run starts from the convert button, a key or onConvert, and
// its outcome is read from the recorded boxes, LastReport, the tooltips and the status panels.
// Runs go on outside the test's own thread, so a test waits for RunFinished, or holds the run with
// a TPausingWatcher that it must release before waiting. Tests that need a fresh window per case
// call init and cleanup themselves inside their loops.
QRect ClientRect(const QWidget* w, const QWidget* form) { return QRect(w->mapTo(form, QPoint(0, 0)), w->size()); }

// A chain of folders below folder longer than a path can name (so that no one, root
// included, can look at its end), with a picture at the end; returns the first folder of
// the chain whose path is too long.
std::string MakeTooDeepChain(const std::string& folder, const std::string& level) {
    // The walk goes down by descriptor, naming one level at a time relative to the folder above. A
    // full path would be refused by the system once it passed PATH_MAX, so the far end could never
    // be built that way.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // With the 200-character level used below, 22 levels add 22 * 201 = 4422 characters, more than
    // Linux's PATH_MAX of 4096 whatever the starting folder. A failed open leaves fd negative and
    // ends the loop.
    for (int i = 0; i < 22 && fd >= 0; ++i) {
        ::mkdirat(fd, level.c_str(), 0755);
        // The next level must be opened before fd is closed, since the lookup starts from fd. A
        // level that could not be made shows up here as a negative descriptor.
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    // An empty string tells the caller that the chain was not built; a real result always holds at
    // least the level's name.
    if (fd < 0) return "";
    ::close(::openat(fd, "far.bmp", O_CREAT | O_WRONLY, 0644));
    ::close(fd);
    // Grows the path while it still fits and then adds one more level. From a folder of 30
    // characters, twenty levels of 201 give 4050, which fits in 4096; the next gives 4251 and is
    // the path returned. That is the 21st level, so it exists among the 22 made.
    std::string tooDeep = folder;
    while (tooDeep.size() + 1 + level.size() < PATH_MAX) tooDeep += "/" + level;
    return tooDeep + "/" + level;
}

// Removes the chain from its own end, where no path reaches.
void RemoveTooDeepChain(int folder, const std::string& level) {
    // The caller keeps ownership of the folder descriptor; only sub is opened and closed here.
    // Given an invalid descriptor this open fails too, and nothing is removed.
    const int sub = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
    // This ends the recursion below the last level. It also makes a second removal harmless, when
    // the chain is already gone.
    if (sub < 0) return;
    // The deeper levels go first, because a folder can be removed only when it is empty. The
    // picture lies in the last level, so its unlink simply fails in the levels above.
    RemoveTooDeepChain(sub, level);
    ::unlinkat(sub, "far.bmp", 0);
    ::close(sub);
    ::unlinkat(folder, level.c_str(), AT_REMOVEDIR);
}

}  // namespace

// QTest runs the private slots as tests, in the order they are declared, with init before and
// cleanup after each. The class is defined in a source file, so the moc output has to be included
// at the end of that file.
class MainFormTest : public TFormFixture {
    Q_OBJECT

private:
private slots:
    // Open clears the remembered settings, so no test starts from choices left by an earlier one.
    // Called again by hand, it replaces the window and the recording dialogs but keeps a temporary
    // folder that already exists.
    void init() { Open(); }
    // QTest calls this once more after a test that has already called it; resetting the empty
    // pointers then does nothing.
    void cleanup() { Close(); }

    // Compares names, parents, positions and starting texts with the designed table. The literal
    // numbers and captions here are the reference, so a wanted change to the window has to be made
    // here as well.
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
            // A missing control stops the test here, before the null pointer is used below.
            QVERIFY2(w, p.objectName);
            // Positions in the table are relative to the parent, so the numbers mean something
            // only once the parent is known to be the designed one.
            QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(p.parentName));
            // An entry whose width is not positive fixes only the top left corner and leaves the
            // size to the control.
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
        // The form is compared by its own name alone, since findChild searches its descendants and
        // never returns the form itself. For the others the lookup must also lead back to the same
        // object, so an earlier match under a repeated name would be noticed.
        for (const auto& [object, name] : named) {
            QCOMPARE(object->objectName(), QString::fromLatin1(name));
            if (object != &f) QCOMPARE(f.findChild<QObject*>(QString::fromLatin1(name)), object);
        }
        // The panels and the status bar span the window; the list fills the space between.
        const int listHeight = kClientHeight - kSettingsPanelHeight - kConversionPanelHeight - kStatusBarHeight;
        // These rectangles are in the form's coordinates, not the parent's, which is why they are
        // compared through ClientRect. Together they cover the client area from top to bottom
        // without a gap: settings, list, conversion panel, status bar.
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
        // Pins the sum of the layout constants: a change to one band's height has to be balanced
        // by another, or the list's height moves away from 170.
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
        // This caption is in traditional characters, unlike those around it. The tests of whole
        // runs wait for exactly this text to come back after the stop caption.
        QCOMPARE(f.convertButton->text(), U("轉換圖片"));
        // The starting text has an ASCII colon, while the counts written later have a full-width
        // one. Later tests use the difference to tell an untouched panel from an updated one.
        QCOMPARE(f.StatusText(0), U("有效图片:0"));
        QCOMPARE(f.StatusText(1), U("提示"));
        QCOMPARE(f.statusBar->Panel(0)->width(), kStatusPanel0Width);
        QVERIFY(f.statusBar->Panel(1)->width() >= kStatusPanel1MinWidth);
        // isVisible is also false for a child of a hidden window. Open has already shown the form,
        // so this says that the bar itself is hidden.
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
        // A row has to exist before its height can be asked, as sizeHintForRow gives -1 for a row
        // that is not there. The path need not exist on disk.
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

    // Each box's title and frame clear the controls placed in it, and its frame lies within
    // the window, off the window's edge.
    void GroupBoxesFrameTheirControlsWithoutCrossingThem() {
        TMainForm& f = *form;
        for (QGroupBox* g : {f.jpegGroup, f.pngGroup, f.gifGroup, f.resizeGroup, f.targetFormatGroup}) {
            // The members are plain QGroupBox pointers; the title and frame rectangles come from
            // TGroupBox. The cast gives null if a box was made as the base type.
            auto* box = qobject_cast<TGroupBox*>(g);
            QVERIFY(box);
            const QRect title = box->TitleRect();
            // Takes two pixels off each side: a frame at (0, 6) sized 100 x 50 leaves (2, 8) sized
            // 96 x 46 for the controls.
            const QRect inside = box->FrameRect().adjusted(2, 2, -2, -2);  // within the etched lines
            QVERIFY(QFontMetrics(box->font()).horizontalAdvance(box->title()) <= title.width());
            // Only direct children have a geometry in the box's own coordinates. The inner widgets
            // of a combo box, for instance, are placed relative to the combo and would be compared
            // wrongly.
            const QList<QWidget*> controls = box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            // Without this check a box that lost its controls would pass, because the loop below
            // would have nothing to test.
            QVERIFY(!controls.isEmpty());
            for (QWidget* control : controls) {
                QVERIFY2(!control->geometry().intersects(title),
                         qPrintable(box->title() + control->metaObject()->className()));
                QVERIFY2(inside.contains(control->geometry()),
                         qPrintable(box->title() + control->metaObject()->className()));
            }
            // Moves the frame from the box's coordinates to the window's; the size is not changed
            // by the move.
            const QRect frame(box->mapTo(&f, box->FrameRect().topLeft()), box->FrameRect().size());
            // QRect's right is the last column inside the rectangle. In a window 500 wide the last
            // column is 499, so the frame has to end at 498 or before to leave a pixel free.
            QVERIFY2(frame.left() > 0 && frame.top() > 0 && frame.right() < f.width() - 1, qPrintable(box->title()));
            // The panel shows the whole frame (a box may reach past its panel's bottom).
            QVERIFY2(box->y() + box->FrameRect().bottom() < box->parentWidget()->height(), qPrintable(box->title()));
        }
    }

    // The order of the items matters as much as their words, since choices are made and compared
    // by index. PNG starts at index 1, the 256 colours, while GIF and the target format start at
    // their first item.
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
            {form->targetFormatCombo, U("原始格式,JPG,PNG,GIF,WebP,AVIF,JPEG XL,HEIC,TIFF").split(','), 0},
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
        const QList<QWidget*> expected = {
            f.pictureListBox,  f.originalSizeRadio, f.percentRadio,      f.fixedSizeRadio, f.zoomPercentEdit,
            f.widthEdit,       f.heightEdit,        f.targetFormatCombo, f.clearButton,    f.convertButton,
            f.jpegQualityEdit, f.pngColorsCombo,    f.gifColorsCombo};
        // Collects the walk in the order met. Widgets that are not expected are passed over,
        // because the focus chain also holds labels, panels and inner parts of controls.
        QList<QWidget*> seen;
        QWidget* w = f.pictureListBox;
        do {
            if (expected.contains(w)) seen << w;
            // The chain is a ring, so the walk normally ends when it is back at the list. The
            // limit on what was seen ends it as well if the ring never comes back there.
            w = w->nextInFocusChain();
        } while (w != f.pictureListBox && seen.size() <= expected.size());
        QCOMPARE(seen, expected);
    }

    // Every Chinese caption can be drawn by one of the installed families the control asks for.
    void ChineseTextsRenderWithInstalledFonts() {
        TMainForm& f = *form;
        const QList<QPair<QWidget*, QString>> texts = {
            {f.jpegQualityLabel, f.jpegQualityLabel->text()}, {f.clearButton, f.clearButton->text()},
            {f.convertButton, f.convertButton->text()},       {f.resizeGroup, f.resizeGroup->title()},
            {f.fixedSizeRadio, f.fixedSizeRadio->text()},     {f.pngColorsCombo, f.pngColorsCombo->itemText(9)},
            {f.statusBar->Panel(0), f.StatusText(0)}};
        for (const auto& [widget, text] : texts) {
            const QStringList families = widget->font().families();
            // The check reads the list of families set on the control, so a control with a single
            // default font and no list fails here.
            QVERIFY2(!families.isEmpty(), qPrintable(text));
            for (const QChar ch : text) {
                // ASCII letters, digits and punctuation are skipped; only the characters beyond
                // them need a Chinese font.
                if (ch.unicode() < 0x80) continue;
                bool covered = false;
                for (const QString& family : families) {
                    // A font of one family at a time shows which of the listed families has the
                    // character. One that covers it is enough, and different characters may be
                    // covered by different families.
                    QFont one(family);
                    one.setPixelSize(12);
                    if (QRawFont::fromFont(one, QFontDatabase::SimplifiedChinese).supportsCharacter(ch)) covered = true;
                }
                QVERIFY2(covered, qPrintable(text));
            }
        }
    }

    void SpinnersStepFromTheTypedNumberAndEditsTakeDigitsOnly() {
        // setText changes the edit without telling the spinner, so the step has to read the text
        // again: 250 becomes 251, not 101 from the starting position of 100.
        form->widthEdit->setText("250");
        form->widthSpinner->Step(+1);
        QCOMPARE(form->widthEdit->text(), QStringLiteral("251"));
        form->widthEdit->setText("");
        form->widthSpinner->Step(-1);  // not a number: steps from the last position
        // The last position was 251, left by the step before, so one step down from the empty edit
        // gives 250.
        QCOMPARE(form->widthEdit->text(), QStringLiteral("250"));
        form->widthEdit->setText("32767");
        QTest::keyClick(form->widthEdit, Qt::Key_Up);
        // 32767 is the spinner's upper limit, so Up leaves it as it is and does not wrap round to
        // 0.
        QCOMPARE(form->widthEdit->text(), QStringLiteral("32767"));
        QTest::keyClick(form->widthEdit, Qt::Key_Down);
        QCOMPARE(form->widthEdit->text(), QStringLiteral("32766"));
        // Typing takes the digits and nothing else, nine at most, so what is typed is always a
        // number a run takes.
        for (QLineEdit* edit : {form->zoomPercentEdit, form->widthEdit, form->heightEdit}) {
            edit->clear();
            // The digits in this text are 1234567890123. The first nine are kept and the rest
            // refused, and the largest number of nine digits, 999999999, still fits a 32-bit int.
            QTest::keyClicks(edit, "x1 y-2+3.4e5abc67890123");
            QCOMPARE(edit->text(), QStringLiteral("123456789"));
        }
        // The read-only quality edit is still driven by its spinner.
        form->jpegQualitySpinner->SetPosition(101);
        // 101 lies above the quality spinner's limit of 100 and is cut back to it, and the edit
        // shows the cut value.
        QCOMPARE(form->jpegQualityEdit->text(), QStringLiteral("100"));
    }

    void RadioButtonsSetTheResizeModeFromTheirTags() {
        QCOMPARE(form->ResizeMode(), TResizeMode::None);
        QTest::mouseClick(form->fixedSizeRadio, Qt::LeftButton);
        QCOMPARE(form->ResizeMode(), TResizeMode::Fixed);
        // The settings follow the click at once, before a run has read them.
        QCOMPARE(form->Settings().ResizeMode, TResizeMode::Fixed);
        QTest::mouseClick(form->percentRadio, Qt::LeftButton);
        QCOMPARE(form->ResizeMode(), TResizeMode::Percent);
        QTest::mouseClick(form->originalSizeRadio, Qt::LeftButton);
        QCOMPARE(form->ResizeMode(), TResizeMode::None);
    }

    void DroppedFolderListsOnlyPicturesFoundInsideIt() {
        QDir(dir->path()).mkpath("drop/sub");
        Touch(Path("drop/a.JPG"));
        Touch(Path("drop/b.txt"));
        Touch(Path("drop/c"));
        Touch(Path("drop/sub/d.png"));
        Drop({QUrl::fromLocalFile(Path("drop"))});
        // The extension counts whatever its case, so a.JPG is taken. The text file and the file
        // without an extension are left out, and the subfolder is searched too.
        QCOMPARE(Entries(), QStringList({Path("drop/a.JPG"), Path("drop/sub/d.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：2"));
        QVERIFY(dialogs->errors.empty());

        // A second drop adds to what is listed, repeats included, kept in order.
        Drop({QUrl::fromLocalFile(Path("drop/a.JPG")), QUrl::fromLocalFile(Path("B.gif"))});
        // B.gif was never created on disk, yet it is listed. For a file dropped by name the
        // extension decides, and a missing file comes to light only when a run tries to open it.
        QCOMPARE(Entries(),
                 QStringList({Path("B.gif"), Path("drop/a.JPG"), Path("drop/a.JPG"), Path("drop/sub/d.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：4"));
    }

    // Long paths are kept whole, so a picture deep in a folder tree is found and converted;
    // the list shows its file name (cut in the middle) and the whole path when pointed at.
    void DroppedLongPathIsKeptWhole() {
        // Each level adds 24 characters until the folder has at least 240. The 12 of /picture.bmp
        // then bring the whole path to 252 or more, past the 250 checked below.
        QString deep = dir->path();
        while (deep.size() < 240) deep += "/folder_with_a_long_name";
        QVERIFY(QDir().mkpath(deep));
        const QString file = deep + "/picture.bmp";
        QVERIFY(file.size() > 250);
        Touch(file);
        Drop({QUrl::fromLocalFile(file)});
        QCOMPARE(Entries(), QStringList({file}));
        QCOMPARE(form->pictureListBox->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(ToolTip(0), file);
    }

    void ListBoxKeepsThePictureListOrderWithRepeats() {
        form->pictureListBox->AddPaths(
            {"/p/b.png", "/p/a.png", "/p/A.png", "/p/B.gif", "/p/a.png", "/p/10.png", "/p/_.png"});
        // Case does not separate the names, so B.gif stands between a.png and b.png. The
        // underscore (0x5F) comes before the letters, which fits comparing in lower case ('a' is
        // 0x61) but not in upper case ('A' is 0x41). A.png precedes a.png although it was added
        // after one of them.
        const std::vector<std::string> expected = {"/p/10.png", "/p/_.png", "/p/A.png", "/p/a.png",
                                                   "/p/a.png",  "/p/B.gif", "/p/b.png"};
        QCOMPARE(form->pictureListBox->Paths(), expected);
        // The search is for the exact path: A.png in row 2 is not counted as a match, and both
        // repeats are found.
        QCOMPARE(form->pictureListBox->RowsOf("/p/a.png"), (std::vector<int>{3, 4}));
        QVERIFY(form->pictureListBox->RowsOf("/p/c.png").empty());
    }

    void DropCarriesNamesThatAreNotUtf8() {
        // The data is given as raw bytes, because the escape %E9 alone is not valid UTF-8 and must
        // reach the list as the single byte 0xE9.
        QMimeData mime;
        mime.setData("text/uri-list",
                     "# comment\r\nfile:///tmp/caf%E9.png\r\nfile://localhost/tmp/x%20y.gif\r\n"
                     "file://elsewhere/tmp/z.png\r\nhttp://example.org/a.png\r\n");
        const std::vector<std::string> paths = TPictureListBox::DroppedPaths(&mime);
        // Of the four addresses two are taken: the one without a host and the one on localhost.
        // The other host, the web address and the comment line give nothing.
        QCOMPARE(paths.size(), size_t(2));
        QCOMPARE(paths[0], std::string("/tmp/caf\xE9.png"));
        QCOMPARE(paths[1], std::string("/tmp/x y.gif"));
        form->pictureListBox->AddPaths(paths);
        // The list has to give back the same bytes. A name turned into text and back with a
        // replacement character would no longer open the file.
        QCOMPARE(form->pictureListBox->Paths(), paths);
    }

    void RightClickOnTheListOpensItsMenu() {
        QWidget* viewport = form->pictureListBox->viewport();
        // The event carries the position twice, in the viewport's coordinates and in the screen's,
        // as a real right click does.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 30), viewport->mapToGlobal(QPoint(20, 30)));
        QApplication::sendEvent(viewport, &click);
        // The menu can be checked straight after the event because it opens without a loop of its
        // own; a menu that blocked would hold sendEvent until someone closed it.
        QVERIFY(form->listMenu->isVisible());
        form->listMenu->hide();
    }

    void ImportGoesThroughTheDialog() {
        Touch(Path("one.png"));
        dialogs->importAnswer = std::nullopt;  // cancelled
        Import();
        QCOMPARE(dialogs->imports, 1);
        QCOMPARE(form->pictureListBox->count(), 0);
        // The colon is still the ASCII one of the starting text, so a cancelled dialog did not
        // even rewrite the count.
        QCOMPARE(form->StatusText(0), U("有效图片:0"));

        dialogs->importAnswer = std::vector<std::string>{S(Path("one.png")), S(Path("notes.txt"))};
        Import();
        Import();
        // Two imports of the same answer list the picture twice, and the text file is left out
        // both times.
        QCOMPARE(Entries(), QStringList({Path("one.png"), Path("one.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：2"));
    }

    void DeleteClearAndDoubleClick() {
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.png")), S(Path("b.png")), S(Path("c.png"))};
        Import();
        QCOMPARE(form->StatusText(0), U("有效图片：3"));

        // A marker text no handler would write: if it is still there after the delete, the panel
        // was not touched.
        form->statusBar->Panel(0)->setText("unchanged");
        form->pictureListBox->clearSelection();
        form->deleteAction->trigger();  // nothing selected: nothing happens
        QCOMPARE(form->pictureListBox->count(), 3);
        QCOMPARE(form->StatusText(0), QStringLiteral("unchanged"));

        // Select adds to the selection, so rows 0 and 2 are both chosen. Their being apart
        // matters: removing row 0 first moves the old row 2 to row 1, and the delete must still
        // take the right entry.
        Select(0);
        Select(2);
        form->deleteAction->trigger();
        QCOMPARE(Entries(), QStringList({Path("b.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：1"));

        // A double-click empties the list but leaves the count shown.
        QTest::mouseDClick(form->pictureListBox->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 100));
        // One row 14 pixels high was left, so the click at y = 100 fell on the empty part of the
        // list below it.
        QCOMPARE(form->pictureListBox->count(), 0);
        QCOMPARE(form->StatusText(0), U("有效图片：1"));

        // The dialog still gives the three pictures set at the start, so each import fills the
        // emptied list again.
        Import();
        QTest::mouseClick(form->clearButton, Qt::LeftButton);
        QCOMPARE(form->pictureListBox->count(), 0);
        // The box and the form's own picture list are checked separately, since emptying what is
        // shown does not prove that the data behind it is gone.
        QCOMPARE(form->PictureList().Count(), 0);
        QCOMPARE(form->StatusText(0), U("有效图片：0"));
        Import();
        form->clearAction->trigger();
        QCOMPARE(form->pictureListBox->count(), 0);
    }

    void HandlerErrorsReachTheErrorBox() {
        // The exception is thrown from inside the dialog call, so it has to be caught by the
        // form's handler and turned into a box instead of passing on through Qt's event delivery.
        dialogs->duringImport = [] { throw EOutOfMemory(); };
        Import();
        QCOMPARE(dialogs->errors.size(), size_t(1));
        QCOMPARE(dialogs->errors[0].caption, ApplicationTitle());
        QCOMPARE(dialogs->errors[0].text, U("内存不足。"));
    }

    void DroppedMetadataIsNamedOnItsEntry() {
        // A photo whose EXIF block claims five entries and ends: it converts, and says so.
        QImage picture(6, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(Path("bad.jpg"), "JPEG"));
        QFile file(Path("bad.jpg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        // The size is given because the literal holds null bytes, at the first of which a plain
        // string would end. The parts count 4 + 6 + 8 + 2 = 20.
        const QByteArray exif(
            "\xFF\xE1\x00\x14"
            "Exif\0\0"
            "MM\0*\0\0\0\x08"
            "\0\x05",
            20);
        // A JPEG file opens with a two-byte start marker, and the EXIF block has to follow it
        // directly, hence position 2.
        bytes.insert(2, exif);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        dialogs->importAnswer = std::vector<std::string>{S(Path("bad.jpg"))};
        Import();
        RunAndWait();
        // Losing the metadata is not a failure: the picture counts as converted and only carries a
        // remark.
        QVERIFY(form->LastReport().FailedList.empty());
        QCOMPARE(ToolTip(0), Path("bad.jpg") + U("\n成功（EXIF 信息无法保留，已舍弃）"));
        // And the report tells it under 【提示】.
        QVERIFY(dialogs->reports[0].text.endsWith(U("【提示】：\r\n") + Path("bad.jpg") +
                                                  U("\r\n    EXIF 信息无法保留，已舍弃\r\n")));
    }

    void WholeRunReportsConvertedAndFailedFiles() {
        // A fixed time makes the report the same in each run of the test, so it can be compared
        // word for word.
        form->Run().DateTimeText = [] { return std::string("2026-12-31 05:00:00"); };
        WriteBmp24(Path("one.bmp"), 4, 3);
        WriteBmp24(Path("Two.bmp"), 5, 2);
        // This file is never created; it is the one failure the report below has to tell of.
        const QString missing = Path("gone.png");
        dialogs->importAnswer = std::vector<std::string>{S(Path("one.bmp")), S(Path("Two.bmp")), S(missing)};
        Import();
        Import();  // every picture twice: the run converts each once
        QCOMPARE(form->pictureListBox->count(), 6);

        // While the run is under way, a drop or a clear changes nothing; the drop is refused
        // with a word.
        TPausingWatcher watcher(0);
        form->SetRunWatcher(&watcher);
        // The spy is set up before the click so that the signal cannot be missed, however soon the
        // run ends.
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        QTest::mouseClick(form->convertButton, Qt::LeftButton);
        QTRY_VERIFY(watcher.reached);
        form->ShowRunProgress();
        QCOMPARE(form->convertButton->text(), U("停止"));
        QVERIFY(form->convertButton->isEnabled() && !form->clearButton->isEnabled() &&
                !form->clearAction->isEnabled() && !form->deleteAction->isEnabled());
        // Drop itself checks that the event is accepted, so during a run the refusal shows in the
        // status panel and the unchanged list, not in the drop event.
        Drop({QUrl::fromLocalFile(Path("one.bmp"))});
        QCOMPARE(form->StatusText(1), U("正在转换，请稍候"));
        // Called directly, because the button and the menu entry are locked; the handler has to
        // refuse by itself during a run.
        form->onClear();
        // The six entries have become three: the repeats went when the run began, and neither the
        // drop nor the clear changed anything after that.
        QCOMPARE(Entries(), QStringList({missing, Path("one.bmp"), Path("Two.bmp")}));
        // The button is the convert button again as soon as the run has ended, while its
        // report is read.
        QString buttonDuringReport;
        dialogs->duringReport = [&] { buttonDuringReport = form->convertButton->text(); };
        // Without this the run would stay held until the watcher gives up by itself after 60
        // seconds, as long as the wait below allows.
        watcher.Release();
        QVERIFY(finished.wait(60000));
        // The watcher is a local of this test while the form lives on until cleanup, so the form
        // must let go of it first.
        form->SetRunWatcher(nullptr);
        QCOMPARE(buttonDuringReport, U("轉換圖片"));

        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(dialogs->errors.empty());
        QCOMPARE(dialogs->reports[0].caption, U("分析报告"));
        // The run's own text, then why each file failed (the system's words after the colon
        // follow the locale).
        const QString runText =
            U("报告时间 :2026-12-31 05:00:00\r\n\r\n【Vorlix分析】\r\n需要转换 3个图片,实际转换2个图片\r\n\r\n"
              "【未转换成功】：\r\n") +
            missing + "\r\n";
        // ReportText gives the run's part alone. The reasons for the failures are added only in
        // the text handed to the box, which is why that one is compared by its start.
        QCOMPARE(QString::fromStdString(ReportText(form->LastReport())), runText);
        QVERIFY(dialogs->reports[0].text.startsWith(runText + U("【失败原因】：\r\n") + missing +
                                                    U("\r\n    无法打开文件 \"") + missing + U("\"：")));
        QVERIFY(dialogs->reports[0].text.endsWith("\r\n"));
        QCOMPARE(form->LastReport().FailedPaths(), std::vector<std::string>{S(missing)});
        // Read back by an independent reader: still the same pictures.
        QCOMPARE(QImage(Path("one.bmp")).size(), QSize(4, 3));
        QCOMPARE(QImage(Path("Two.bmp")).size(), QSize(5, 2));

        QCOMPARE(Entries(), QStringList({missing, Path("one.bmp"), Path("Two.bmp")}));
        QCOMPARE(form->StatusText(0), U("有效图片：3"));
        QCOMPARE(form->convertButton->text(), U("轉換圖片"));
        QVERIFY(form->convertButton->isEnabled() && form->clearButton->isEnabled());
        QVERIFY(form->pictureListBox->isEnabled());
        QVERIFY(!form->statusBar->ProgressBar()->isVisible());
    }

    // The window's resize choice and sizes reach the run; many files on several threads
    // give the same report as one after the other.
    void RunTakesTheWindowsSettingsAndConvertsOnWorkers() {
        std::vector<std::string> paths;
        for (int i = 0; i < 12; ++i) {
            // Two digits with a leading zero (pic00 to pic11) make the order of the names the
            // order of the numbers, so row and index can be matched below.
            const QString p = Path(QString("pic%1.bmp").arg(i, 2, 10, QChar('0')));
            WriteBmp24(p, 7, 5);
            paths.push_back(S(p));
        }
        // The empty file sorts before the others, as b comes before p. It therefore stands in row
        // 0, and paths[0] in row 1.
        paths.push_back(S(Path("broken.bmp")));
        Touch(Path("broken.bmp"));
        dialogs->importAnswer = paths;
        Import();
        QTest::mouseClick(form->fixedSizeRadio, Qt::LeftButton);
        form->widthEdit->setText("3");
        // setText does not pass through the filter for typed keys. The run reads the leading space
        // and the plus sign as the number 2.
        form->heightEdit->setText(" +2");
        form->SetJobs(4);
        // The first call gives 100.0 and later ones 102.5, so the time taken is 2.5 seconds
        // however often the clock is read after the start.
        form->SetClock([calls = 0]() mutable { return calls++ == 0 ? 100.0 : 102.5; });
        RunAndWait();

        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(dialogs->reports[0].text.contains(U("需要转换 13个图片,实际转换12个图片\r\n\r\n【未转换成功】：\r\n") +
                                                  Path("broken.bmp") + "\r\n"));
        // Both sides are taken as given: 7 x 5 becomes 3 x 2, although the proportions differ.
        for (int i = 0; i < 12; ++i) QCOMPARE(QImage(QFile::decodeName(paths[i].c_str())).size(), QSize(3, 2));
        // The status bar sums the run up rather than naming its last file.
        QCOMPARE(form->StatusText(1), U("成功 12，失败 1，用时 2.5 秒"));
        // Pointing at an entry shows its path and what became of it.
        QVERIFY(ToolTip(0).startsWith(Path("broken.bmp") + U("\n失败：")));
        QCOMPARE(ToolTip(1), QFile::decodeName(paths[0].c_str()) + U("\n成功"));
        QCOMPARE(form->Settings().ResizeMode, TResizeMode::Fixed);
    }

    void EmptyListRunsToAnEmptyReport() {
        // RunAndWait also checks that the form says it is running right after the click, so an
        // empty list takes the same way as a full one and is not turned away at once.
        RunAndWait();
        QCOMPARE(dialogs->reports.size(), size_t(1));
        QVERIFY(
            dialogs->reports[0].text.endsWith(U("\r\n\r\n【Vorlix分析】\r\n需要转换 0个图片,实际转换0个图片\r\n\r\n")));
        QCOMPARE(form->StatusText(0), U("有效图片：0"));
    }

    // What the last drop or import could not read fails in each run's report in its place
    // in the list, with its reason in words; a clear forgets it and a new import replaces it.
    void GatheringProblemsFailInTheReport() {
        QVERIFY(QDir(dir->path()).mkpath("top/deep"));
        // An empty file has the right extension, so it is listed, but it cannot be read as a
        // picture and fails in the run.
        Touch(Path("top/c.bmp"));
        WriteBmp24(Path("top/ok.bmp"), 4, 3);
        Touch(Path("top/z.bmp"));
        const std::string level(200, 'd');
        const std::string tooDeep = MakeTooDeepChain(S(Path("top/deep")), level);
        QVERIFY(!tooDeep.empty());
        // May run more than once: if the chain or the folder is gone, there is nothing to open and
        // nothing happens. It is also called at the end of the scope, since a shared_ptr runs its
        // deleter even when it holds a null pointer.
        const auto removeChain = [&] {
            const int fd = ::open(S(Path("top/deep")).c_str(), O_RDONLY | O_DIRECTORY);
            RemoveTooDeepChain(fd, level);
            ::close(fd);
        };
        // The temporary folder cannot remove what no path reaches, also after a failed check.
        const std::shared_ptr<void> removeAtEnd(nullptr, [&](void*) { removeChain(); });
        Drop({QUrl::fromLocalFile(Path("top"))});
        QCOMPARE(Entries(), QStringList({Path("top/c.bmp"), Path("top/ok.bmp"), Path("top/z.bmp")}));
        RunAndWait();
        removeChain();
        const std::vector<std::string> runFailures{S(Path("top/c.bmp")), S(Path("top/z.bmp"))};
        // The unreadable folder stands between the two failed files because its path sorts there:
        // c.bmp, then deep, then z.bmp.
        QCOMPARE(form->LastReport().FailedPaths(), (std::vector<std::string>{runFailures[0], tooDeep, runFailures[1]}));
        // Three listed pictures and the folder that could not be read make 4, of which only ok.bmp
        // is converted.
        QCOMPARE(form->LastReport().PictureCount, 4);
        QCOMPARE(form->LastReport().Converted, 1);
        QCOMPARE(dialogs->reports.size(), size_t(1));
        const QString text = dialogs->reports[0].text;
        QVERIFY(text.contains(U("【未转换成功】：\r\n") + Path("top/c.bmp") + "\r\n" +
                              QFile::decodeName(tooDeep.c_str()) + "\r\n" + Path("top/z.bmp") + "\r\n"));
        QVERIFY(text.contains("\r\n" + QFile::decodeName(tooDeep.c_str()) + U("\r\n    文件名太长\r\n")));

        form->onClear();
        RunAndWait();
        QVERIFY(form->LastReport().FailedList.empty());
        // Had the clear emptied the list but kept the gathering problem, the count would be 1
        // here.
        QCOMPARE(form->LastReport().PictureCount, 0);

        // The comparison also proves that the chain was built again, since a failed build gives an
        // empty string.
        QVERIFY(MakeTooDeepChain(S(Path("top/deep")), level) == tooDeep);
        Drop({QUrl::fromLocalFile(Path("top"))});
        dialogs->importAnswer = std::vector<std::string>{S(Path("top/ok.bmp"))};
        Import();
        removeChain();
        RunAndWait();
        // The two empty files are still listed from the drop and fail as before. The folder's
        // problem is gone because the import took the place of the drop's problems.
        QCOMPARE(form->LastReport().FailedPaths(), runFailures);
    }

    // A size edit emptied by the user (or given a text that is no number) refuses the run
    // with a stop box in Chinese.
    void BadSizeTextStopsTheRunWithTheErrorBox() {
        // The resize choice is left at the original size, and the run is still refused: the size
        // edits are read whatever the choice.
        const struct {
            const char* text;
            const char* shown;
        } cases[] = {
            {"", "没有填写数字：尺寸和比例要填一个整数。"},
            {"abc", "'abc' 不是有效的整数。"},
        };
        for (const auto& c : cases) {
            init();
            dialogs->importAnswer = std::vector<std::string>{S(Path("a.bmp"))};
            Import();
            Import();
            // A marker text, to show later that the refused run did not reach the point where it
            // writes to this panel.
            form->statusBar->Panel(1)->setText("before");
            form->widthEdit->setText("55");
            form->heightEdit->setText(c.text);
            QSignalSpy finished(form.get(), &TMainForm::RunFinished);
            QTest::mouseClick(form->convertButton, Qt::LeftButton);
            // The signal has already come when the click returns, so a refused run also reports
            // its end, and does so without going through the event loop.
            QCOMPARE(finished.count(), 1);
            QVERIFY(!form->Running());
            QVERIFY(dialogs->reports.empty());
            QCOMPARE(dialogs->errors.size(), size_t(1));
            QCOMPARE(dialogs->errors[0].caption, ApplicationTitle());
            QCOMPARE(dialogs->errors[0].text, U(c.shown));
            QCOMPARE(form->Settings().TargetWidth, 55);  // read before the bad edit, kept
            // Nothing after the failing edit was done: the repeat is still listed.
            QCOMPARE(form->pictureListBox->count(), 2);
            QCOMPARE(form->StatusText(0), U("有效图片：2"));
            QCOMPARE(form->StatusText(1), QStringLiteral("before"));
            QVERIFY(form->convertButton->isEnabled());
            cleanup();
        }
    }

    // A run of many files stopped after its first by the button, by Esc or by closing the
    // window: no new file starts, nothing is left half-written, the report says it stopped.
    void StoppingARunEndsItAfterTheFileUnderWay() {
        // The last field tells whether the window is gone after the run. Closing during a run is
        // first refused, so close gives false, and the window goes away once the run has ended.
        const struct {
            const char* how;
            std::function<void(TMainForm&)> stop;
            bool closes;
        } cases[] = {
            {"button", [](TMainForm& f) { QTest::mouseClick(f.convertButton, Qt::LeftButton); }, false},
            {"Esc", [](TMainForm& f) { QTest::keyClick(f.pictureListBox, Qt::Key_Escape); }, false},
            {"close", [](TMainForm& f) { QVERIFY(!f.close()); }, true},
        };
        for (const auto& c : cases) {
            init();
            // Qt names a focus widget only while one of its windows is active, and the focus is
            // checked below.
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            form->Run().DateTimeText = [] { return std::string("2026-12-31 05:00:00"); };
            std::vector<std::string> paths;
            for (int i = 0; i < 20; ++i) {
                const QString p = Path(QString("f%1.bmp").arg(i, 2, 10, QChar('0')));
                WriteBmp24(p, 6, 4);
                paths.push_back(S(p));
            }
            // The bytes of the second picture are kept to show afterwards that the stopped run
            // never touched it.
            QByteArray second;
            {
                QFile f(Path("f01.bmp"));
                QVERIFY(f.open(QIODevice::ReadOnly));
                second = f.readAll();
            }
            form->pictureListBox->AddPaths(paths);
            form->targetFormatCombo->setCurrentIndex(ItemOf(kTargetItems, PictureKind::Png));
            TPausingWatcher watcher(0);
            form->SetRunWatcher(&watcher);
            // A clock that stands still gives a time taken of 0.0 seconds in the summary.
            form->SetClock([] { return 7.0; });
            QSignalSpy finished(form.get(), &TMainForm::RunFinished);
            form->onConvert();
            QTRY_VERIFY2(watcher.reached, c.how);
            // The focus is put on the button in all three cases, so finding it on the list
            // afterwards shows that the stop moved it.
            form->convertButton->setFocus();
            c.stop(*form);
            // The text changes as soon as the stop is asked for, while the file under way is still
            // held by the watcher.
            QCOMPARE(form->statusBar->ProgressBar()->format(), U("正在停止…"));
            QVERIFY2(!form->convertButton->isEnabled(), c.how);
            // The keyboard goes back to the list, away from the locked button.
            QCOMPARE(QApplication::focusWidget(), form->pictureListBox);
            watcher.Release();
            QVERIFY(finished.wait(60000));

            QCOMPARE(dialogs->reports.size(), size_t(1));
            QCOMPARE(dialogs->reports[0].text, U("报告时间 :2026-12-31 05:00:00\r\n\r\n【Vorlix分析】\r\n"
                                                 "需要转换 20个图片,实际转换1个图片\r\n【已停止】\r\n\r\n"));
            QVERIFY(form->LastReport().Stopped);
            // The first file written whole, no other written or begun, no temporary left.
            QCOMPARE(QImage(Path("f00.png")).size(), QSize(6, 4));
            // The twenty sources and one new picture, sorted as the folder listing is. Hidden
            // files are listed too, so a temporary left behind under a dotted name would make the
            // two differ.
            QStringList expected;
            for (const std::string& p : paths) expected << QFileInfo(QFile::decodeName(p.c_str())).fileName();
            expected << "f00.png";
            expected.sort();
            QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
            QFile f(Path("f01.bmp"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), second);
            // What the stop left unconverted says so.
            QCOMPARE(ToolTip(0), Path("f00.bmp") + U("\n成功"));
            for (int row = 1; row < 20; ++row)
                QCOMPARE(form->pictureListBox->Model().OutcomeAt(row), EntryOutcome::NotStarted);
            QCOMPARE(ToolTip(1), Path("f01.bmp") + U("\n未开始"));
            // One converted, none failed and nineteen not started add up to the twenty listed.
            QCOMPARE(form->StatusText(1), U("已停止：成功 1，失败 0，未开始 19，用时 0.0 秒"));
            QCOMPARE(form->isVisible(), !c.closes);
            if (!c.closes) {
                QCOMPARE(form->convertButton->text(), U("轉換圖片"));
                QVERIFY(form->convertButton->isEnabled());
            }
            // The watcher ends with this pass of the loop, so the form must not keep its address.
            form->SetRunWatcher(nullptr);
            cleanup();
        }
    }

    // The keys a desktop user reaches for, and the focus back on the list after a box.
    void KeysWorkTheListAndTheRun() {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        TPictureListBox* list = form->pictureListBox;
        WriteBmp24(Path("a.bmp"), 2, 2);
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.bmp")), S(Path("b.png")), S(Path("c.gif"))};
        // The shortcut does not go through the fixture's Import, so the test has to wait for the
        // end of the gathering itself.
        QSignalSpy gathered(form.get(), &TMainForm::GatherFinished);
        QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs->imports, 1);
        QVERIFY(gathered.wait(60000));
        QCOMPARE(list->count(), 3);

        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list->SelectedCount(), 3);
        // Delete in an edit is the edit's own.
        form->widthEdit->setFocus();
        QTest::keyClick(form->widthEdit, Qt::Key_Delete);
        QCOMPARE(list->count(), 3);
        list->setFocus();
        // Ctrl+A left all three rows selected; without this the delete below would empty the list.
        list->clearSelection();
        Select(2);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(Entries(), QStringList({Path("a.bmp"), Path("b.png")}));
        QCOMPARE(form->StatusText(0), U("有效图片：2"));

        // Enter in the list converts; after the report the keyboard is back on the list.
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        // Moves the focus away while the report is up, so that it can be on the list afterwards
        // only if the form has put it back.
        dialogs->duringReport = [&] { form->widthEdit->setFocus(); };
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(form->Running());
        QVERIFY(finished.wait(60000));
        QCOMPARE(dialogs->reports.size(), size_t(1));
        QCOMPARE(QApplication::focusWidget(), list);

        // So after an error box.
        form->widthEdit->setText("abc");
        QTest::mouseClick(form->convertButton, Qt::LeftButton);
        QCOMPARE(dialogs->errors.size(), size_t(1));
        QCOMPARE(QApplication::focusWidget(), list);
        // Esc outside a run does nothing.
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!form->Running());
    }

    // Panel 1 never names a file of an earlier run: clearing, gathering and a new run empty it.
    // Panel 1 never tells of an earlier run: clearing and gathering empty it, and a run (of
    // an empty list here) puts its own summary there.
    void OutcomePanelIsClearedByANewList() {
        WriteBmp24(Path("a.bmp"), 2, 2);
        form->SetClock([] { return 1.0; });
        // The order matters: the run comes before the drop and the import, while the list is still
        // empty, as its summary of 0 and 0 expects.
        const struct {
            const char* how;
            std::function<void()> act;
            const char* shown;
        } cases[] = {
            {"清空", [&] { QTest::mouseClick(form->clearButton, Qt::LeftButton); }, ""},
            {"run", [&] { form->onConvert(); }, "成功 0，失败 0，用时 0.0 秒"},
            {"drop", [&] { Drop({QUrl::fromLocalFile(Path("a.bmp"))}); }, ""},
            {"import", [&] { Import(); }, ""},
        };
        dialogs->importAnswer = std::vector<std::string>{S(Path("a.bmp"))};
        for (const auto& c : cases) {
            // Stands for the outcome of an earlier run, which none of the four actions may leave
            // on the panel.
            form->SetStatusText(1, U("成功:old.bmp"));
            QString seen = form->StatusText(1);
            dialogs->duringReport = [&] { seen = form->StatusText(1); };
            c.act();
            // For a run, the text seen is the one recorded while the report was up, so the summary
            // has to be there before the box opens. The other actions open no report and are read
            // directly.
            if (form->Running()) QTRY_VERIFY(!form->Running());
            else seen = form->StatusText(1);
            QCOMPARE(seen, U(c.shown));
        }
    }

    // The real boxes and dialog, answered as soon as they open.
    void DefaultDialogsShowPlainTextAndAskForAnyFiles() {
        TFormDialogs real;
        struct Seen {
            QString text;
            bool readOnly = false;
            QSize size, screen;
            QString ok;
        } report;
        // Has to be set before ShowReport, which returns only when the box is closed. The timer
        // fires in the box's own event loop, where the box is the active modal widget.
        QTimer::singleShot(0, [&report] {
            auto* box = qobject_cast<TReportDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            report = {box->TextArea()->toPlainText(),
                      box->TextArea()->isReadOnly(),
                      box->size(),
                      box->screen()->availableGeometry().size(),
                      {}};
            auto* buttons = box->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            report.ok = buttons->button(QDialogButtonBox::Ok)->text();
            // The click closes the box and lets ShowReport return; the values wanted were copied
            // before it.
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        real.ShowReport(form.get(), U("分析报告"), U("line <b>1</b>\r\nline 2\r\n"));
        // The tags are shown as typed, so the text is not taken as rich text, and the edit gives
        // each line end back as a single newline.
        QCOMPARE(report.text, U("line <b>1</b>\nline 2\n"));
        QVERIFY(report.readOnly);
        QCOMPARE(report.ok, U("确定"));  // Qt's own button, in Chinese

        // A long report is kept whole and scrolls, in a box that fits on the screen.
        QString longReport;
        for (int i = 0; i < 500; ++i) longReport += QString("/pictures/%1.png\r\n").arg(i);
        QTimer::singleShot(0, [&report] {
            auto* box = qobject_cast<TReportDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // The size is measured with the window's frame, because the frame has to fit on the
            // screen too. The read-only field is simply filled here; it was checked with the first
            // box.
            report = {box->TextArea()->toPlainText(),
                      true,
                      box->frameGeometry().size(),
                      box->screen()->availableGeometry().size(),
                      {}};
            box->accept();
        });
        real.ShowReport(form.get(), U("分析报告"), longReport);
        QVERIFY(report.text.endsWith("/pictures/499.png\n"));
        QVERIFY(report.size.height() <= report.screen.height() && report.size.width() <= report.screen.width());

        // The starting values here and for the file mode below differ from those expected, so a
        // check cannot pass when the timer never ran.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            icon = box->icon();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        real.ShowError(form.get(), ApplicationTitle(), "'abc' is not a valid integer value.");
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(format, Qt::PlainText);

        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList filters;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            mode = dialog->fileMode();
            filters = dialog->nameFilters();
            // Rejecting is the cancel of the dialog, which has to come back as no answer and not
            // as an empty list.
            dialog->reject();
        });
        QCOMPARE(real.AskImportPaths(form.get()), std::nullopt);
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        // The pictures the list takes first, then every file.
        QStringList patterns;
        // The expected filter is built from the same extensions the list takes, so dialog and list
        // cannot drift apart. The fixed names checked at the end keep that shared list from losing
        // a common kind.
        for (const std::string& e : PictureExtensions()) patterns << "*" + QString::fromStdString(e);
        QCOMPARE(filters, QStringList({U("图片 (") + patterns.join(' ') + ")", U("所有文件 (*)")}));
        for (const char* e : {"*.jpg", "*.jpeg", "*.jpe", "*.gif", "*.png", "*.bmp"}) QVERIFY(patterns.contains(e));
    }

    // The README's pictures: the window in the middle of a real run, held after its fifth
    // file, and that run's report with the reasons of its failures.
    void Screenshots() {
        QDir(dir->path()).mkpath(U("照片/2024 春节"));
        QDir(dir->path()).mkpath(U("照片/扫描"));
        // Draws a small gradient. At 160 x 120 the largest values are 159 and 238, so each colour
        // stays within 255.
        auto picture = [&](const char* name, const char* format) {
            QImage image(160, 120, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y * 2, 255 - x));
            QVERIFY(image.save(Path(U(name)), format));
        };
        picture("照片/2024 春节/IMG_0012.jpg", "JPG");
        picture("照片/2024 春节/IMG_0013.jpg", "JPG");
        picture("照片/2024 春节/IMG_0013.png", "PNG");  // would be written by IMG_0013.jpg as well
        picture("照片/2024 春节/全家福.png", "PNG");
        picture("照片/扫描/合同-第1页.bmp", "BMP");
        picture("照片/扫描/合同-第2页.bmp", "BMP");
        QFile damaged(Path(U("照片/扫描/合同-第3页.png")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The first bytes are the PNG signature and no picture follows, so the file looks right by
        // name and by its start but cannot be decoded.
        damaged.write("\x89PNG\r\n\x1a\n but no more");
        damaged.close();
        // A named pipe with a picture's extension. A plain open for reading would wait for a
        // writer that never comes, so a run that tried it would hang.
        QVERIFY(::mkfifo(QFile::encodeName(Path(U("照片/管道.gif"))).constData(), 0600) == 0);
        Drop({QUrl::fromLocalFile(Path(U("照片")))});

        form->Run().DateTimeText = [] { return std::string("2026-12-31 10:24:07"); };
        form->percentRadio->setChecked(true);
        form->zoomPercentEdit->setText("50");
        form->targetFormatCombo->setCurrentIndex(ItemOf(kTargetItems, PictureKind::Gif));
        // Indexes count from 0, so 4 holds the run after its fifth file, and the progress bar has
        // to stand at 5.
        TPausingWatcher watcher(4);
        form->SetRunWatcher(&watcher);
        QSignalSpy finished(form.get(), &TMainForm::RunFinished);
        form->onConvert();
        QTRY_VERIFY(watcher.reached);
        form->ShowRunProgress();
        QCOMPARE(form->statusBar->ProgressBar()->value(), 5);
        form->pictureListBox->setCurrentIndex(form->pictureListBox->model()->index(3, 0));
        // The picture has to be taken before the release, while the window still shows a run under
        // way.
        const QImage shot = form->grab().toImage();
        watcher.Release();
        QVERIFY(finished.wait(60000));
        form->SetRunWatcher(nullptr);
        // The grabbed image is measured in device pixels: on a screen with ratio 2 it is twice the
        // window's size, so it is divided back before comparing.
        QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(kClientWidth, kClientHeight));
        QCOMPARE(dialogs->reports.size(), size_t(1));
        const QString report = dialogs->reports[0].text;
        QVERIFY(report.contains(U("【失败原因】：")));

        // The recording dialogs only keep the text, so a real box is made from it here. It is
        // opened with show, which does not block, so it can be grabbed by the next lines.
        TReportDialog box(form.get(), dialogs->reports[0].caption, report);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QImage reportShot = box.grab().toImage();
        box.accept();

        const QString folder = qEnvironmentVariable("VORLIX_WRITE_SCREENSHOTS");
        // The pictures go to the folder set at build time and, if the environment names one, to
        // that folder as well; an empty name is skipped.
        for (const QString& out : {QStringLiteral(VORLIX_SCREENSHOT_DIR), folder}) {
            if (out.isEmpty()) continue;
            QVERIFY(shot.save(out + "/window.png"));
            QVERIFY(reportShot.save(out + "/report.png"));
        }
    }
};

// The shared runner sets the platform and a settings folder of its own before it creates the
// application, so the tests neither open a window on the screen nor touch the user's settings.
int main(int argc, char* argv[]) { return RunFormTests<MainFormTest>(argc, argv); }

#include "main_form_test.moc"
