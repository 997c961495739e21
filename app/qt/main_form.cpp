#include "app/qt/main_form.h"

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
#include <span>

#include "app/picture_list.h"
#include "app/qt/fonts.h"
#include "app/qt/form_dialogs.h"
#include "app/qt/picture_list_box.h"
#include "app/qt/row_height_delegate.h"
#include "app/qt/up_down.h"
#include "app/route_steps.h"
#include "platform/strings.h"

namespace vorlix {
namespace {

// The window's client area; the frame the desktop adds around it makes the outer size.
constexpr int kClientWidth = 496;
constexpr int kClientHeight = 308;
constexpr int kOuterWidth = 504;
constexpr int kOuterHeight = 336;

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString CountText(int n) { return Text("有效图片：") + QString::number(n); }

QComboBox* MakeCombo(QWidget* parent, int x, int y, int w, int h, std::span<const char* const> items, int selected) {
    auto* combo = new QComboBox(parent);
    combo->setGeometry(x, y, w, h);
    for (const char* item : items) combo->addItem(Text(item));
    combo->setItemDelegate(new TRowHeightDelegate(combo, 14));
    combo->setCurrentIndex(selected);
    return combo;
}

QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
    auto* label = new QLabel(Text(text), parent);
    label->setFont(SongtiFont());
    label->adjustSize();
    label->move(x, y);
    return label;
}

QGroupBox* MakeGroup(QWidget* parent, const char* title, int x, int y, int w, int h) {
    auto* group = new QGroupBox(Text(title), parent);
    group->setGeometry(x, y, w, h);
    return group;
}

QLineEdit* MakeEdit(QWidget* parent, int x, int y, int w, int h, const char* text) {
    auto* edit = new QLineEdit(Text(text), parent);
    edit->setGeometry(x, y, w, h);
    return edit;
}

TUpDown* MakeUpDown(QWidget* parent, int x, int y, int w, int h, int min, int max, int position, QLineEdit* edit) {
    auto* upDown = new TUpDown(parent, min, max, position);
    upDown->setGeometry(x, y, w, h);
    upDown->Associate(edit);
    return upDown;
}

QRadioButton* MakeRadio(QWidget* parent, const char* text, int x, int y, int w, int h, int tag) {
    auto* radio = new QRadioButton(Text(text), parent);
    radio->setGeometry(x, y, w, h);
    radio->setProperty("tag", tag);
    return radio;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int x, int y, int w, int h) {
    auto* button = new QPushButton(Text(text), parent);
    button->setGeometry(x, y, w, h);
    button->setFont(SongtiFont());
    return button;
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
    panels_[0]->setFixedWidth(100);
    panels_[1]->setMinimumWidth(50);
    panels_[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(panels_[0]);
    layout->addWidget(panels_[1], 1);
    progress_->setFixedWidth(120);
    progress_->setTextVisible(true);
    progress_->hide();
    layout->addWidget(progress_);
}

TMainForm::TMainForm(QWidget* parent) : QWidget(parent), dialogs_(std::make_unique<TFormDialogs>()) {
    BuildControls();
}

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

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(49);
    GroupBox1 = MakeGroup(Panel1, "JPG", 8, 0, 121, 45);
    Label2 = MakeLabel(GroupBox1, "质量", 8, 24);
    EditJPG = MakeEdit(GroupBox1, 44, 16, 45, 22, "70");
    EditJPG->setReadOnly(true);
    UpDown1 = MakeUpDown(GroupBox1, 89, 16, 15, 22, 0, 100, 70, EditJPG);
    GroupBox2 = MakeGroup(Panel1, "PNG", 131, 0, 175, 45);
    Label1 = MakeLabel(GroupBox2, "色彩", 8, 24);
    ComboBoxPng = MakeCombo(GroupBox2, 44, 16, 115, 22, kPngDepthItems, 1);
    GroupBox3 = MakeGroup(Panel1, "GIF", 312, 0, 175, 45);
    Label4 = MakeLabel(GroupBox3, "色彩", 8, 24);
    ComboBoxGIFColorIndex = MakeCombo(GroupBox3, 44, 16, 115, 22, kGifColorItems, 0);

    ListBoxPic = new TPictureListBox(this);

    Panel2 = new QWidget(this);
    Panel2->setFixedHeight(64);
    GroupBox4 = MakeGroup(Panel2, "调整尺寸大小", 0, 0, 257, 65);
    RadioButtonPicZoom = MakeRadio(GroupBox4, "原始大小", 8, 16, 73, 17, 0);
    RadioButton2 = MakeRadio(GroupBox4, "大小比例", 88, 16, 73, 17, 1);
    RadioButton3 = MakeRadio(GroupBox4, "大小(宽高)", 8, 40, 81, 17, 2);
    RadioButtonPicZoom->setChecked(true);
    EditPicZoomPercent = MakeEdit(GroupBox4, 168, 13, 65, 22, "100");
    UpDown5 = MakeUpDown(GroupBox4, 233, 13, 16, 22, 0, 32767, 100, EditPicZoomPercent);
    EditPicWidth = MakeEdit(GroupBox4, 88, 38, 57, 22, "100");
    UpDown3 = MakeUpDown(GroupBox4, 145, 38, 16, 22, 0, 32767, 100, EditPicWidth);
    EditPicHeight = MakeEdit(GroupBox4, 168, 38, 65, 22, "100");
    UpDown4 = MakeUpDown(GroupBox4, 233, 38, 16, 22, 0, 32767, 100, EditPicHeight);
    GroupBox5 = MakeGroup(Panel2, "转换图片格式", 260, 0, 113, 65);
    static const char* const kTargetItems[] = {"原始格式", "JPG", "PNG", "GIF"};
    ComboBoxPictype = MakeCombo(GroupBox5, 8, 19, 97, 22, kTargetItems, 0);
    ButtonClear = MakeButton(Panel2, "清空图片", 376, 4, 57, 58);
    Buttonqorun = MakeButton(Panel2, "轉換圖片", 432, 4, 57, 58);

    StatusBar = new TStatusBar(this);
    StatusBar->setFixedHeight(25);
    SetStatusText(0, Text("有效图片:0"));
    SetStatusText(1, Text("提示"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(ListBoxPic, 1);
    layout->addWidget(Panel2);
    layout->addWidget(StatusBar);

    PopupMenu1 = new QMenu(this);
    N4 = PopupMenu1->addAction(Text("导入"));
    N3 = PopupMenu1->addSeparator();
    N1 = PopupMenu1->addAction(Text("清空"));
    N2 = PopupMenu1->addAction(Text("删除"));

    setTabOrder(ListBoxPic, RadioButtonPicZoom);
    setTabOrder(RadioButtonPicZoom, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    setTabOrder(RadioButton3, EditPicZoomPercent);
    setTabOrder(EditPicZoomPercent, EditPicWidth);
    setTabOrder(EditPicWidth, EditPicHeight);
    setTabOrder(EditPicHeight, ComboBoxPictype);
    setTabOrder(ComboBoxPictype, ButtonClear);
    setTabOrder(ButtonClear, Buttonqorun);
    setTabOrder(Buttonqorun, EditJPG);
    setTabOrder(EditJPG, ComboBoxPng);
    setTabOrder(ComboBoxPng, ComboBoxGIFColorIndex);

    // The list is where the keyboard starts, as the first control of the focus order.
    ListBoxPic->setFocus();

    connect(ListBoxPic, &TPictureListBox::FilesDropped, this, &TMainForm::HandleDropFiles);
    connect(ListBoxPic, &TPictureListBox::DoubleClicked, this, &TMainForm::ListBoxPicDblClick);
    connect(ListBoxPic, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(ListBoxPic->viewport()->mapToGlobal(at)); });
    connect(N4, &QAction::triggered, this, &TMainForm::N4Click);
    connect(N1, &QAction::triggered, this, &TMainForm::ButtonClearClick);
    connect(N2, &QAction::triggered, this, &TMainForm::N2Click);
    connect(ButtonClear, &QPushButton::clicked, this, &TMainForm::ButtonClearClick);
    connect(Buttonqorun, &QPushButton::clicked, this, &TMainForm::ButtonqorunClick);
    for (QRadioButton* radio : {RadioButtonPicZoom, RadioButton2, RadioButton3})
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (on) RadioButtonPicZoomClick(radio);
        });
}

void TMainForm::SetDialogs(std::unique_ptr<TFormDialogs> dialogs) {
    dialogs_ = dialogs ? std::move(dialogs) : std::make_unique<TFormDialogs>();
}

void TMainForm::SetStatusText(int panel, const QString& text) { StatusBar->Panel(panel)->setText(text); }

QString TMainForm::StatusText(int panel) const { return StatusBar->Panel(panel)->text(); }

void TMainForm::ShowException(const std::string& message) {
    dialogs_->ShowError(this, ApplicationTitle(), FromStd(message) + QLatin1Char('.'));
}

template <class F>
void TMainForm::Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(ErrorMessage(std::current_exception()));
    }
}

void TMainForm::ShowCount() { SetStatusText(0, CountText(ListBoxPic->count())); }

void TMainForm::ShowGathered() {
    ListBoxPic->AddPaths(pictureList_.Entries());
    ShowCount();
}

void TMainForm::HandleDropFiles(const std::vector<std::string>& paths) {
    // A running run works on the list it started with.
    if (Running()) return;
    Guarded([&] {
        GatherPaths(paths, pictureList_);
        ShowGathered();
    });
}

void TMainForm::N4Click() {
    if (Running()) return;
    Guarded([&] {
        const std::optional<std::vector<std::string>> paths = dialogs_->AskImportPaths(this);
        if (!paths) return;
        GatherPaths(*paths, pictureList_);
        ShowGathered();
    });
}

void TMainForm::N2Click() {
    if (Running()) return;
    Guarded([&] {
        if (ListBoxPic->DeleteSelected() > 0) ShowCount();
    });
}

void TMainForm::ButtonClearClick() {
    if (Running()) return;
    Guarded([&] {
        pictureList_.Clear();
        ListBoxPic->clear();
        ShowCount();
    });
}

void TMainForm::ListBoxPicDblClick() {
    if (Running()) return;
    Guarded([&] { ListBoxPic->clear(); });
}

void TMainForm::RadioButtonPicZoomClick(QRadioButton* sender) {
    resizeMode_ = sender->property("tag").toInt();
    // A running run keeps the mode it started with; the next one takes the new mode.
    if (!Running()) settings_.ResizeMode = resizeMode_;
}

void TMainForm::ReadSettings() {
    settings_.JpegQuality = StrToInt(EditJPG->text().toStdString());
    settings_.PngDepthIndex = ComboBoxPng->currentIndex();
    settings_.GifColorIndex = ComboBoxGIFColorIndex->currentIndex();
    settings_.TargetFormat = ComboBoxPictype->currentIndex();
    settings_.TargetWidth = StrToInt(EditPicWidth->text().toStdString());
    settings_.TargetHeight = StrToInt(EditPicHeight->text().toStdString());
    settings_.ZoomPercent = StrToInt(EditPicZoomPercent->text().toStdString());
    settings_.ResizeMode = resizeMode_;
}

void TMainForm::ButtonqorunClick() {
    if (Running()) return;
    try {
        // A text that is not an integer refuses the run before anything else changes.
        ReadSettings();
        run_.Jobs = jobs_;
        auto worker =
            std::make_unique<TRunWorker>(run_, settings_, ListBoxPic->Paths(), this, static_cast<TRunSink*>(this));
        // Started before the controls are locked, so a thread that cannot start leaves the
        // window usable; what it reports is queued until this handler has returned.
        worker->Start();
        worker_ = std::move(worker);
        SetRunning(true);
    } catch (...) {
        ShowException(ErrorMessage(std::current_exception()));
        emit RunFinished();
    }
}

void TMainForm::SetRunning(bool running) {
    running_ = running;
    for (QWidget* w : std::initializer_list<QWidget*>{ListBoxPic, ButtonClear, Buttonqorun}) w->setEnabled(!running);
    for (QAction* a : {N4, N1, N2}) a->setEnabled(!running);
    QProgressBar* bar = StatusBar->ProgressBar();
    if (running) {
        bar->setRange(0, 0);
        bar->setValue(0);
    }
    bar->setVisible(running);
}

void TMainForm::RunStarted(const std::vector<std::string>& entries) {
    ListBoxPic->clear();
    ListBoxPic->AddPaths(entries);
    ShowCount();
    runTotal_ = static_cast<int>(entries.size());
}

void TMainForm::RunFileDone(int index, const std::string& path, ConvertResult result, const std::string& reason) {
    // The report names the file; the entry itself says why, when pointed at.
    if (result == ConvertFailed)
        for (int row : ListBoxPic->RowsOf(path)) ListBoxPic->item(row)->setToolTip(FromStd(reason));
    std::string status = FileStatusText(path, result);
    if (result != ConvertFailed && !reason.empty()) status += " (" + reason + ")";
    SetStatusText(1, FromStd(status));
    QProgressBar* bar = StatusBar->ProgressBar();
    bar->setRange(0, runTotal_ > 0 ? runTotal_ : 1);
    bar->setValue(index + 1);
}

void TMainForm::RunEnded(const std::optional<TRunReport>& report, const std::optional<std::string>& error) {
    worker_.reset();
    StatusBar->ProgressBar()->hide();
    if (report) lastReport_ = *report;
    if (!closePending_) {
        if (error) ShowException(*error);
        else if (report) dialogs_->ShowReport(this, Text("分析报告"), FromStd(report->Text()));
    }
    SetRunning(false);
    emit RunFinished();
    if (closePending_) close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Running()) {
        // Stop at the next pause between files, then close; written files stay whole.
        closePending_ = true;
        if (worker_) worker_->Abandon();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace vorlix
