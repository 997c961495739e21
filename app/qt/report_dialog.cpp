#include "app/qt/report_dialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace vorlix {
namespace {

// The box grows with its text up to this share of the screen, then scrolls.
constexpr double kScreenShare = 0.8;
constexpr int kMinTextWidth = 320;

}  // namespace

TReportDialog::TReportDialog(QWidget* parent, const QString& caption, const QString& text)
    : QDialog(parent), text_(new QPlainTextEdit(this)) {
    setWindowTitle(caption);
    setModal(true);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A path is shown as it is, never read as markup; long lines scroll sideways so a path
    // stays on one line, as it is when copied.
    text_->setPlainText(shown);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFrameShape(QFrame::StyledPanel);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);

    // As large as the text, within the screen the window is on.
    const QFontMetrics metrics = text_->fontMetrics();
    int textWidth = kMinTextWidth;
    const QStringList lines = shown.split(QLatin1Char('\n'));
    for (const QString& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int frame = 2 * text_->frameWidth() + 2 * int(text_->document()->documentMargin()) + 4;
    const int scroll = text_->verticalScrollBar()->sizeHint().width();
    // What the icon, the button row and the margins add around the text area.
    const QSize around = layout->sizeHint() - text_->sizeHint();
    QSize wanted(textWidth + frame + scroll + around.width(),
                 int(lines.size()) * metrics.lineSpacing() + frame + scroll + around.height());
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize area = screen->availableGeometry().size() * kScreenShare;
        wanted = wanted.boundedTo(area);
    }
    resize(wanted.expandedTo(minimumSizeHint()));
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}

}  // namespace vorlix
