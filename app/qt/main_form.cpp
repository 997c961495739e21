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
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>
#include <span>

#include "app/messages/choices.h"
#include "app/messages/failure_reasons.h"
#include "app/picture_list.h"
#include "app/qt/fonts.h"
#include "app/qt/form_dialogs.h"
#include "app/qt/form_layout.h"
#include "app/qt/gather_worker.h"
#include "app/qt/group_box.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/row_height_delegate.h"
#include "app/qt/run_texts.h"
#include "app/qt/up_down.h"
#include "app/qt/window_settings.h"
#include "convert/routes.h"
#include "platform/strings.h"

namespace vorlix {
namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString CountText(int n) { return Text("有效图片：") + QString::number(n); }

// Holds a flag up while a modal box is open, on every way out of it.
class TWhileOpen {
public:
    explicit TWhileOpen(bool& flag) : flag_(flag) { flag_ = true; }
    ~TWhileOpen() { flag_ = false; }
    TWhileOpen(const TWhileOpen&) = delete;
    TWhileOpen& operator=(const TWhileOpen&) = delete;

private:
    bool& flag_;
};

// How often a run's progress is shown: often enough to watch, seldom enough that a run of
// many quick files spends its time converting.
constexpr int kProgressIntervalMs = 250;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A number typed into a size or percent edit: digits only, few enough to stay a 32-bit
// number, so that no typed text can refuse a run.
void DigitsOnly(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), edit));
}

// The combo's item whose text is the remembered one; nothing when none is.
void ChooseRemembered(QComboBox* combo, const char* key) {
    const QVariant v = Remembered(key);
    if (!v.isValid()) return;
    const int i = combo->findText(v.toString(), Qt::MatchExactly);
    if (i >= 0) combo->setCurrentIndex(i);
}

void RestoreNumber(QLineEdit* edit, TUpDown* spinner, const char* key) {
    const QString v = Remembered(key).toString();
    if (v.isEmpty()) return;
    int pos = 0;
    QString text = v;
    if (edit->validator() && edit->validator()->validate(text, pos) != QValidator::Acceptable) return;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok) return;
    if (spinner) spinner->SetPosition(n);
    edit->setText(v);
}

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

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), now_(SteadySeconds), dialogs_(std::make_unique<TFormDialogs>()) {
    BuildControls();
    RestoreRemembered();
    RememberChanges();
}

TMainForm::~TMainForm() {
    // The run and the gathering post to this object; they are stopped and waited for while
    // this still exists.
    worker_.reset();
    gather_.reset();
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
    pictureListBox->setAccessibleName(Text("图片列表"));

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
    for (QLineEdit* edit : {zoomPercentEdit, widthEdit, heightEdit}) DigitsOnly(edit);
    // The edits have no label of their own; a screen reader names them by what they hold.
    jpegQualityEdit->setAccessibleName(Text("质量"));
    zoomPercentEdit->setAccessibleName(Text("大小比例（%）"));
    widthEdit->setAccessibleName(Text("宽"));
    heightEdit->setAccessibleName(Text("高"));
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

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressIntervalMs);
    connect(progressTimer_, &QTimer::timeout, this, &TMainForm::ShowRunProgress);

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

void TMainForm::RestoreRemembered() {
    ChooseRemembered(targetFormatCombo, remembered::kTarget);
    ChooseRemembered(pngColorsCombo, remembered::kPngColors);
    ChooseRemembered(gifColorsCombo, remembered::kGifColors);
    bool ok = false;
    const int quality = Remembered(remembered::kJpegQuality).toInt(&ok);
    if (ok) jpegQualitySpinner->SetPosition(quality);
    RestoreNumber(zoomPercentEdit, zoomPercentSpinner, remembered::kZoomPercent);
    RestoreNumber(widthEdit, widthSpinner, remembered::kWidth);
    RestoreNumber(heightEdit, heightSpinner, remembered::kHeight);
    const int mode = Remembered(remembered::kResizeMode).toInt(&ok);
    if (ok) {
        for (QRadioButton* radio : {originalSizeRadio, percentRadio, fixedSizeRadio})
            if (radio->property("tag").toInt() == mode) radio->setChecked(true);
    }
    const QVariant ask = Remembered(remembered::kAskBeforeOverwrite);
    askBeforeOverwrite_ = !ask.isValid() || ask.toBool();
}

void TMainForm::RememberChanges() {
    // Each change is remembered as it is made, so a window that is killed loses none.
    const auto byText = [this](QComboBox* combo, const char* key) {
        connect(combo, &QComboBox::currentIndexChanged, this, [combo, key] { Remember(key, combo->currentText()); });
    };
    byText(targetFormatCombo, remembered::kTarget);
    byText(pngColorsCombo, remembered::kPngColors);
    byText(gifColorsCombo, remembered::kGifColors);
    const auto byEdit = [this](QLineEdit* edit, const char* key) {
        connect(edit, &QLineEdit::textChanged, this, [key](const QString& text) { Remember(key, text); });
    };
    byEdit(jpegQualityEdit, remembered::kJpegQuality);
    byEdit(zoomPercentEdit, remembered::kZoomPercent);
    byEdit(widthEdit, remembered::kWidth);
    byEdit(heightEdit, remembered::kHeight);
    for (QRadioButton* radio : {originalSizeRadio, percentRadio, fixedSizeRadio})
        connect(radio, &QRadioButton::toggled, this, [radio](bool on) {
            if (on) Remember(remembered::kResizeMode, radio->property("tag").toInt());
        });
}

void TMainForm::SetDialogs(std::unique_ptr<TFormDialogs> dialogs) {
    dialogs_ = dialogs ? std::move(dialogs) : std::make_unique<TFormDialogs>();
}

void TMainForm::SetStatusText(int panel, const QString& text) {
    QLabel* label = statusBar->Panel(panel);
    label->setText(text);
    // A text longer than its panel is read whole by pointing at it.
    label->setToolTip(text);
}

QString TMainForm::StatusText(int panel) const { return statusBar->Panel(panel)->text(); }

void TMainForm::ShowException(const TCaughtError& error) {
    dialogs_->ShowError(this, ApplicationTitle(), ErrorBoxText(error.Message, error.Info));
    pictureListBox->setFocus();
}

void TMainForm::RefuseDuringRun() { SetStatusText(1, Text("正在转换，请稍候")); }

void TMainForm::RefuseDuringGathering() { SetStatusText(1, Text("正在查找图片，请稍候")); }

template <class F>
void TMainForm::Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(CaughtError(std::current_exception()));
    }
}

void TMainForm::ShowCount() { SetStatusText(0, CountText(pictureListBox->count())); }

void TMainForm::ShowGathered() {
    pictureListBox->AddPaths(pictureList_.Entries());
    ShowCount();
}

void TMainForm::Gather(std::vector<std::string> paths) {
    // The outcome shown is the last run's; a new list starts without it.
    SetStatusText(1, Text("正在查找图片…"));
    QProgressBar* bar = statusBar->ProgressBar();
    bar->setRange(0, 0);
    bar->resetFormat();
    bar->show();
    gather_ = std::make_unique<TGatherWorker>(std::move(paths), this, [this] { GatherDone(); });
}

void TMainForm::GatherDone() {
    if (!gather_) return;
    const std::unique_ptr<TGatherWorker> done = std::move(gather_);
    statusBar->ProgressBar()->hide();
    SetStatusText(1, QString());
    // As when the search ran in the handler: what it gathered before an error stays
    // gathered, and the error is shown instead of the list growing.
    pictureList_ = std::move(done->List());
    gatherProblems_ = std::move(done->Problems());
    if (done->Error()) ShowException(*done->Error());
    else ShowGathered();
    emit GatherFinished();
}

void TMainForm::onFilesDropped(const std::vector<std::string>& paths) {
    // A running run works on the list it started with.
    if (Running()) return RefuseDuringRun();
    if (Gathering()) return RefuseDuringGathering();
    Guarded([&] { Gather(paths); });
}

void TMainForm::onImport() {
    if (Running()) return RefuseDuringRun();
    if (Gathering()) return RefuseDuringGathering();
    Guarded([&] {
        std::optional<std::vector<std::string>> paths = dialogs_->AskImportPaths(this);
        if (!paths) return;
        Gather(std::move(*paths));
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

int CountOverwritten(const std::vector<std::string>& entries, const ConversionSettings& settings) {
    int n = 0;
    for (const std::string& e : entries)
        if (PictureTarget(e, settings) == e) ++n;
    return n;
}

bool TMainForm::ConfirmOverwrite(const std::vector<std::string>& entries) {
    if (!askBeforeOverwrite_) return true;
    const int count = CountOverwritten(entries, settings_);
    if (count == 0) return true;
    TOverwriteAnswer answer;
    {
        const TWhileOpen open(boxOpen_);
        answer = dialogs_->AskOverwrite(this, count);
    }
    if (answer.overwrite && answer.dontAskAgain) {
        askBeforeOverwrite_ = false;
        Remember(remembered::kAskBeforeOverwrite, false);
    }
    return answer.overwrite;
}

void TMainForm::onConvert() {
    if (Running()) return onStop();
    if (Gathering()) return RefuseDuringGathering();
    try {
        // A text that is not an integer refuses the run before anything else changes.
        ReadSettings();
        std::vector<std::string> entries = PictureListOrder(pictureListBox->Paths());
        // Nothing is written, and the list is left as it is, until the question is answered;
        // a window closed meanwhile starts no run.
        const bool go = ConfirmOverwrite(entries);
        if (closePending_) {
            emit RunFinished();
            close();
            return;
        }
        if (!go) {
            pictureListBox->setFocus();
            emit RunFinished();
            return;
        }
        run_.Jobs = jobs_;
        auto worker = std::make_unique<TRunWorker>(run_, settings_, std::move(entries), this,
                                                   static_cast<TRunSink*>(this), watcher_);
        // Started before the controls are locked, so a thread that cannot start leaves the
        // window usable; what it reports waits until this handler has returned.
        worker->Start();
        worker_ = std::move(worker);
        runStart_ = now_();
        runDone_ = 0;
        runWarnings_.clear();
        runTotal_ = 0;
        SetRunning(true);
        SetStatusText(1, QString());
    } catch (...) {
        ShowException(CaughtError(std::current_exception()));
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
    // The button that had the keyboard is locked until the run ends.
    pictureListBox->setFocus();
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
        progressTimer_->start();
    } else {
        progressTimer_->stop();
    }
    bar->setVisible(running);
}

namespace {

EntryOutcome OutcomeOf(ConvertResult result) {
    switch (result) {
        case ConvertResult::Done:
        case ConvertResult::Animated: return EntryOutcome::Done;
        case ConvertResult::Skipped: return EntryOutcome::Skipped;
        case ConvertResult::Failed: break;
    }
    return EntryOutcome::Failed;
}

// What an entry's description adds to its outcome's word: why it failed or was skipped,
// what a converted file's warnings say, in Chinese.
std::string OutcomeNote(ConvertResult result, const TFileReason& reason) {
    if (result == ConvertResult::Failed || result == ConvertResult::Skipped)
        return ReasonInWords(reason.Text, reason.Error);
    std::string note = result == ConvertResult::Animated ? "gif动画" : "";
    for (const TWarning& w : reason.Warnings) {
        if (!note.empty()) note += "；";
        note += WarningInWords(w);
    }
    return note;
}

}  // namespace

void TMainForm::ShowRunProgress() {
    if (!worker_) return;
    TRunNews news = worker_->TakeNews();
    if (news.started) {
        runTotal_ = static_cast<int>(news.entries.size());
        pictureListBox->SetEntries(std::move(news.entries));
        ShowCount();
    }
    TPictureListModel& model = pictureListBox->Model();
    int first = INT_MAX;
    int last = -1;
    for (const TFileNews& f : news.done) {
        model.SetOutcome(f.index, OutcomeOf(f.result), OutcomeNote(f.result, f.reason));
        if (!f.reason.Warnings.empty() && f.result != ConvertResult::Failed)
            runWarnings_.push_back({model.PathAt(f.index), f.reason.Warnings});
        first = std::min(first, f.index);
        last = std::max(last, f.index);
    }
    runDone_ += static_cast<int>(news.done.size());
    // The view hears of all of them at once and repaints once.
    if (last >= 0) model.Changed(first, last);
    // Redrawn on every call, so that the time left keeps moving while one large file converts.
    ShowProgressText();
    if (news.ended) FinishRun(std::move(news.report), std::move(news.error));
}

void TMainForm::ShowProgressText() {
    ++progressRedraws_;
    QProgressBar* bar = statusBar->ProgressBar();
    bar->setRange(0, runTotal_ > 0 ? runTotal_ : 1);
    bar->setValue(runDone_);
    SetStatusText(1, RunProgressText(runDone_, runTotal_, now_() - runStart_));
}

void TMainForm::FinishRun(std::optional<TRunReport> report, std::optional<TCaughtError> error) {
    worker_.reset();
    const double elapsed = now_() - runStart_;
    // The button is the convert button again while the report is read.
    SetRunning(false);
    if (report) {
        // What the last drop or import could not read fails in every run's report, as
        // vorlix-cli fails it: a folder left out without a word would pass for one with no
        // pictures.
        lastReport_ = WithGatherProblems(*report, gatherProblems_);
        if (report->Stopped) {
            TPictureListModel& model = pictureListBox->Model();
            for (int row = 0; row < model.Count(); ++row)
                if (model.OutcomeAt(row) == EntryOutcome::None) model.SetOutcome(row, EntryOutcome::NotStarted, {});
            if (model.Count() > 0) model.Changed(0, model.Count() - 1);
        }
        SetStatusText(1, RunSummaryText(lastReport_, elapsed));
    }
    {
        const TWhileOpen open(boxOpen_);
        // A run stopped by closing the window still tells what it did before the window goes.
        if (error) ShowException(*error);
        else if (report)
            dialogs_->ShowReport(this, Text("分析报告"),
                                 FromStd(ReportText(lastReport_) + FailureReasonsText(lastReport_.FailedList) +
                                         WarningsSectionText(runWarnings_)));
    }
    pictureListBox->setFocus();
    emit RunFinished();
    if (closePending_) close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (boxOpen_) {
        // The window goes once its report (or the question) is closed.
        closePending_ = true;
        event->ignore();
        return;
    }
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
