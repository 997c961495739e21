#include "app/qt/main_form.h"
#include "app/messages/report_text.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

#include "app/messages/choices.h"
#include "app/messages/failure_reasons.h"
#include "app/picture_list.h"
#include "app/qt/fonts.h"
#include "app/qt/form_dialogs.h"
#include "app/qt/form_layout.h"
#include "app/qt/group_box.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/row_height_delegate.h"
#include "app/qt/up_down.h"
#include "platform/strings.h"

namespace vorlix {
namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString CountText(int n) { return Text("有效图片：") + QString::number(n); }

// Gives a control its designed name and puts it where the design has it.
template <class W>
W* Placed(W* widget, const char* objectName) {
    widget->setObjectName(QString::fromLatin1(objectName));
    const TDesignedPlace* place = FindDesignedPlace(objectName);
    Q_ASSERT(place);
    if (!place) return widget;
    if (place->width > 0) widget->setGeometry(place->x, place->y, place->width, place->height);
    else widget->move(place->x, place->y);
    return widget;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, std::span<const char* const> items, int selected) {
    auto* combo = new QComboBox(parent);
    for (const char* item : items) combo->addItem(Text(item));
    combo->setItemDelegate(new TRowHeightDelegate(combo, 14));
    combo->setCurrentIndex(selected);
    return Placed(combo, name);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(Text(text), parent);
    label->setFont(SongtiFont());
    label->adjustSize();
    return Placed(label, name);
}

QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* title) {
    return Placed(new TGroupBox(Text(title), parent), name);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text) {
    return Placed(new QLineEdit(Text(text), parent), name);
}

TUpDown* MakeUpDown(QWidget* parent, const char* name, int min, int max, int position, QLineEdit* edit) {
    auto* upDown = new TUpDown(parent, min, max, position);
    upDown->Associate(edit);
    return Placed(upDown, name);
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const char* text, int tag) {
    auto* radio = new QRadioButton(Text(text), parent);
    radio->setProperty("tag", tag);
    return Placed(radio, name);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(Text(text), parent);
    button->setFont(SongtiFont());
    return Placed(button, name);
}

}  // namespace

QString ApplicationTitle() { return QStringLiteral("Vorlix"); }

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), progress_(new QProgressBar(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panels_[i]->setTextFormat(Qt::PlainText);
    }
    // The first panel keeps its width; the last one takes what is left, so a long file
    // name after "成功:" stays readable.
    panels_[0]->setFixedWidth(kStatusPanel0Width);
    panels_[1]->setMinimumWidth(kStatusPanel1MinWidth);
    panels_[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(panels_[0]);
    layout->addWidget(panels_[1], 1);
    progress_->setFixedWidth(120);
    progress_->setTextVisible(true);
    progress_->hide();
    layout->addWidget(progress_);
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), dialogs_(std::make_unique<TFormDialogs>()) { BuildControls(); }

TMainForm::~TMainForm() {
    // The run posts to this object; it is stopped and waited for while this still exists.
    worker_.reset();
}

void TMainForm::BuildControls() {
    setWindowTitle(QStringLiteral("Vorlix1.0"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(TahomaFont());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
    }

    setObjectName(QStringLiteral("MainForm"));
    settingsPanel = new QWidget(this);
    settingsPanel->setObjectName(QStringLiteral("Panel1"));
    settingsPanel->setFixedHeight(kSettingsPanelHeight);
    jpegGroup = MakeGroup(settingsPanel, "GroupBox1", "JPG");
    jpegQualityLabel = MakeLabel(jpegGroup, "Label2", "质量");
    jpegQualityEdit = MakeEdit(jpegGroup, "EditJPG", "70");
    jpegQualityEdit->setReadOnly(true);
    jpegQualitySpinner = MakeUpDown(jpegGroup, "UpDown1", 0, 100, 70, jpegQualityEdit);
    pngGroup = MakeGroup(settingsPanel, "GroupBox2", "PNG");
    pngColorsLabel = MakeLabel(pngGroup, "Label1", "色彩");
    pngColorsCombo = MakeCombo(pngGroup, "ComboBoxPng", ItemTexts(kPngColorItems), 1);
    gifGroup = MakeGroup(settingsPanel, "GroupBox3", "GIF");
    gifColorsLabel = MakeLabel(gifGroup, "Label4", "色彩");
    gifColorsCombo = MakeCombo(gifGroup, "ComboBoxGIFColorIndex", ItemTexts(kGifColorItems), 0);

    pictureListBox = new TPictureListBox(this);
    pictureListBox->setObjectName(QStringLiteral("ListBoxPic"));

    conversionPanel = new QWidget(this);
    conversionPanel->setObjectName(QStringLiteral("Panel2"));
    conversionPanel->setFixedHeight(kConversionPanelHeight);
    resizeGroup = MakeGroup(conversionPanel, "GroupBox4", "调整尺寸大小");
    originalSizeRadio = MakeRadio(resizeGroup, "RadioButtonPicZoom", kResizeItems[0].Text, 0);
    percentRadio = MakeRadio(resizeGroup, "RadioButton2", kResizeItems[1].Text, 1);
    fixedSizeRadio = MakeRadio(resizeGroup, "RadioButton3", kResizeItems[2].Text, 2);
    originalSizeRadio->setChecked(true);
    zoomPercentEdit = MakeEdit(resizeGroup, "EditPicZoomPercent", "100");
    zoomPercentSpinner = MakeUpDown(resizeGroup, "UpDown5", 0, 32767, 100, zoomPercentEdit);
    widthEdit = MakeEdit(resizeGroup, "EditPicWidth", "100");
    widthSpinner = MakeUpDown(resizeGroup, "UpDown3", 0, 32767, 100, widthEdit);
    heightEdit = MakeEdit(resizeGroup, "EditPicHeight", "100");
    heightSpinner = MakeUpDown(resizeGroup, "UpDown4", 0, 32767, 100, heightEdit);
    targetFormatGroup = MakeGroup(conversionPanel, "GroupBox5", "转换图片格式");
    targetFormatCombo = MakeCombo(targetFormatGroup, "ComboBoxPictype", ItemTexts(kTargetItems), 0);
    clearButton = MakeButton(conversionPanel, "ButtonClear", "清空图片");
    convertButton = MakeButton(conversionPanel, "Buttonqorun", "轉換圖片");

    statusBar = new TStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setFixedHeight(kStatusBarHeight);
    SetStatusText(0, Text("有效图片:0"));
    SetStatusText(1, Text("提示"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(settingsPanel);
    layout->addWidget(pictureListBox, 1);
    layout->addWidget(conversionPanel);
    layout->addWidget(statusBar);

    listMenu = new QMenu(this);
    listMenu->setObjectName(QStringLiteral("PopupMenu1"));
    importAction = listMenu->addAction(Text("导入"));
    importAction->setObjectName(QStringLiteral("N4"));
    menuSeparator = listMenu->addSeparator();
    menuSeparator->setObjectName(QStringLiteral("N3"));
    clearAction = listMenu->addAction(Text("清空"));
    clearAction->setObjectName(QStringLiteral("N1"));
    deleteAction = listMenu->addAction(Text("删除"));
    deleteAction->setObjectName(QStringLiteral("N2"));

    setTabOrder(pictureListBox, originalSizeRadio);
    setTabOrder(originalSizeRadio, percentRadio);
    setTabOrder(percentRadio, fixedSizeRadio);
    setTabOrder(fixedSizeRadio, zoomPercentEdit);
    setTabOrder(zoomPercentEdit, widthEdit);
    setTabOrder(widthEdit, heightEdit);
    setTabOrder(heightEdit, targetFormatCombo);
    setTabOrder(targetFormatCombo, clearButton);
    setTabOrder(clearButton, convertButton);
    setTabOrder(convertButton, jpegQualityEdit);
    setTabOrder(jpegQualityEdit, pngColorsCombo);
    setTabOrder(pngColorsCombo, gifColorsCombo);

    // The list is where the keyboard starts, as the first control of the focus order.
    pictureListBox->setFocus();

    connect(pictureListBox, &TPictureListBox::FilesDropped, this, &TMainForm::onFilesDropped);
    connect(pictureListBox, &TPictureListBox::DoubleClicked, this, &TMainForm::onListDoubleClick);
    connect(pictureListBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { listMenu->popup(pictureListBox->viewport()->mapToGlobal(at)); });
    connect(importAction, &QAction::triggered, this, &TMainForm::onImport);
    connect(clearAction, &QAction::triggered, this, &TMainForm::onClear);
    connect(deleteAction, &QAction::triggered, this, &TMainForm::onDelete);
    connect(clearButton, &QPushButton::clicked, this, &TMainForm::onClear);
    connect(convertButton, &QPushButton::clicked, this, &TMainForm::onConvert);
    for (QRadioButton* radio : {originalSizeRadio, percentRadio, fixedSizeRadio})
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (on) onResizeModeClick(radio);
        });
    BindKeys();
}

void TMainForm::BindKeys() {
    importAction->setShortcut(QKeySequence::Open);
    addAction(importAction);
    deleteAction->setShortcut(QKeySequence::Delete);
    deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    pictureListBox->addAction(deleteAction);
    // Ctrl+A selects every entry as the list's own key.
    connect(pictureListBox, &TPictureListBox::EnterPressed, this, [this] {
        if (!Running()) onConvert();
    });
    stopAction = new QAction(this);
    stopAction->setObjectName(QStringLiteral("StopRun"));
    stopAction->setShortcut(QKeySequence(Qt::Key_Escape));
    stopAction->setEnabled(false);
    addAction(stopAction);
    connect(stopAction, &QAction::triggered, this, &TMainForm::onStop);
}

void TMainForm::SetDialogs(std::unique_ptr<TFormDialogs> dialogs) {
    dialogs_ = dialogs ? std::move(dialogs) : std::make_unique<TFormDialogs>();
}

void TMainForm::SetStatusText(int panel, const QString& text) { statusBar->Panel(panel)->setText(text); }

QString TMainForm::StatusText(int panel) const { return statusBar->Panel(panel)->text(); }

void TMainForm::ShowException(const std::string& message) {
    dialogs_->ShowError(this, ApplicationTitle(), FromStd(message) + QLatin1Char('.'));
    pictureListBox->setFocus();
}

void TMainForm::RefuseDuringRun() { SetStatusText(1, Text("正在转换，请稍候")); }

template <class F>
void TMainForm::Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(ErrorMessage(std::current_exception()));
    }
}

void TMainForm::ShowCount() { SetStatusText(0, CountText(pictureListBox->count())); }

void TMainForm::ShowGathered() {
    pictureListBox->AddPaths(pictureList_.Entries());
    ShowCount();
}

void TMainForm::onFilesDropped(const std::vector<std::string>& paths) {
    // A running run works on the list it started with.
    if (Running()) return RefuseDuringRun();
    Guarded([&] {
        // The outcome shown is the last run's; a new list starts without it.
        SetStatusText(1, QString());
        gatherProblems_.clear();
        GatherPaths(paths, pictureList_, &gatherProblems_);
        ShowGathered();
    });
}

void TMainForm::onImport() {
    if (Running()) return RefuseDuringRun();
    Guarded([&] {
        const std::optional<std::vector<std::string>> paths = dialogs_->AskImportPaths(this);
        if (!paths) return;
        SetStatusText(1, QString());
        gatherProblems_.clear();
        GatherPaths(*paths, pictureList_, &gatherProblems_);
        ShowGathered();
    });
}

void TMainForm::onDelete() {
    if (Running()) return;
    Guarded([&] {
        if (pictureListBox->DeleteSelected() > 0) ShowCount();
    });
}

void TMainForm::onClear() {
    if (Running()) return;
    Guarded([&] {
        pictureList_.Clear();
        gatherProblems_.clear();
        pictureListBox->clear();
        ShowCount();
        SetStatusText(1, QString());
    });
}

void TMainForm::onListDoubleClick() {
    if (Running()) return;
    Guarded([&] { pictureListBox->clear(); });
}

void TMainForm::onResizeModeClick(QRadioButton* sender) {
    resizeMode_ = kResizeItems[sender->property("tag").toInt()].Meaning;
    // A running run keeps the mode it started with; the next one takes the new mode.
    if (!Running()) settings_.ResizeMode = resizeMode_;
}

void TMainForm::ReadSettings() {
    settings_.JpegQuality = StrToInt(jpegQualityEdit->text().toStdString());
    settings_.PngColors = kPngColorItems[pngColorsCombo->currentIndex()].Meaning;
    settings_.GifColors = kGifColorItems[gifColorsCombo->currentIndex()].Meaning;
    settings_.TargetFormat = kTargetItems[targetFormatCombo->currentIndex()].Meaning;
    settings_.TargetWidth = StrToInt(widthEdit->text().toStdString());
    settings_.TargetHeight = StrToInt(heightEdit->text().toStdString());
    settings_.ZoomPercent = StrToInt(zoomPercentEdit->text().toStdString());
    settings_.ResizeMode = resizeMode_;
}

void TMainForm::onConvert() {
    if (Running()) return onStop();
    try {
        // A text that is not an integer refuses the run before anything else changes.
        ReadSettings();
        run_.Jobs = jobs_;
        auto worker = std::make_unique<TRunWorker>(run_, settings_, pictureListBox->Paths(), this,
                                                   static_cast<TRunSink*>(this), watcher_);
        // Started before the controls are locked, so a thread that cannot start leaves the
        // window usable; what it reports is queued until this handler has returned.
        worker->Start();
        worker_ = std::move(worker);
        SetRunning(true);
        SetStatusText(1, QString());
    } catch (...) {
        ShowException(ErrorMessage(std::current_exception()));
        emit RunFinished();
    }
}

void TMainForm::onStop() {
    // Between the run's end and its report's closing there is nothing left to stop.
    if (!Running() || !worker_) return;
    worker_->Stop();
    convertButton->setEnabled(false);
    stopAction->setEnabled(false);
    QProgressBar* bar = statusBar->ProgressBar();
    // A bar still waiting for its first file shows no text; give it its scale.
    if (bar->maximum() == 0) bar->setRange(0, std::max(runTotal_, 1));
    bar->setFormat(Text("正在停止…"));
}

void TMainForm::SetRunning(bool running) {
    running_ = running;
    // During a run the list stays open to pointing and scrolling, and to drops, which are
    // refused with a word; what would change it is locked.
    convertButton->setText(Text(running ? "停止" : "轉換圖片"));
    convertButton->setEnabled(true);
    clearButton->setEnabled(!running);
    for (QAction* a : {clearAction, deleteAction}) a->setEnabled(!running);
    stopAction->setEnabled(running);
    QProgressBar* bar = statusBar->ProgressBar();
    if (running) {
        bar->setRange(0, 0);
        bar->setValue(0);
        bar->resetFormat();
    }
    bar->setVisible(running);
}

void TMainForm::RunStarted(const std::vector<std::string>& entries) {
    pictureListBox->clear();
    pictureListBox->AddPaths(entries);
    ShowCount();
    runTotal_ = static_cast<int>(entries.size());
}

void TMainForm::RunFileDone(int index, const std::string& path, ConvertResult result, const TFileReason& reason) {
    // Pointing at the entry tells what became of it, and why a failed one failed.
    pictureListBox->SetOutcome(
        path, FromStd(result == ConvertResult::Failed     ? "失败：" + ReasonInWords(reason.Text, reason.Error)
                      : result == ConvertResult::Animated ? std::string("成功（gif动画）")
                                                          : std::string("成功")));
    SetStatusText(1, FromStd(FileStatusText(path, result, reason.Text)));
    QProgressBar* bar = statusBar->ProgressBar();
    bar->setRange(0, runTotal_ > 0 ? runTotal_ : 1);
    bar->setValue(index + 1);
}

void TMainForm::RunEnded(const std::optional<TRunReport>& report, const std::optional<std::string>& error) {
    worker_.reset();
    statusBar->ProgressBar()->hide();
    // What the last drop or import could not read fails in every run's report, as vorlix-cli
    // fails it: a folder left out without a word would pass for one with no pictures.
    if (report) lastReport_ = WithGatherProblems(*report, gatherProblems_);
    // A run stopped by closing the window still tells what it did before the window goes.
    if (error) ShowException(*error);
    else if (report)
        dialogs_->ShowReport(this, Text("分析报告"),
                             FromStd(ReportText(lastReport_) + FailureReasonsText(lastReport_.FailedList)));
    SetRunning(false);
    pictureListBox->setFocus();
    emit RunFinished();
    if (closePending_) close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Running()) {
        // Stopped as by its button; the window closes once the run has ended.
        closePending_ = true;
        onStop();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace vorlix
