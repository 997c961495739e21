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
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace vorlix {
namespace {

// The box grows with its text up to this share of the screen, then scrolls.
constexpr double kScreenShare = 0.8;
constexpr int kMinTextWidth = 320;
// A text of more lines than this fills the largest box at once; its lines are not measured.
constexpr int kMeasuredLines = 2000;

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
    // A path is shown as it is, never read as markup. A long line wraps on the screen but
    // is copied as the one line it is.
    text_->setPlainText(shown);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(text_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);

    // As large as the text, within the screen the box is shown on: as wide as its longest
    // line allows, then as tall as the text is at that width.
    const QSize around = layout->sizeHint() - text_->sizeHint();  // the icon, the buttons, the margins
    const int frame = 2 * text_->frameWidth();
    const int scroll = text_->verticalScrollBar()->sizeHint().width();
    QSize area(1 << 20, 1 << 20);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry().size() * kScreenShare;
    const QStringList lines = shown.split(QLatin1Char('\n'));
    if (lines.size() > kMeasuredLines) {
        resize(area.expandedTo(minimumSizeHint()));
    } else {
        const QFontMetrics metrics(text_->font());
        int longest = 0;
        for (const QString& line : lines) longest = std::max(longest, metrics.horizontalAdvance(line));
        QTextDocument* document = text_->document();
        const int margins = int(std::ceil(2 * document->documentMargin()));
        const int textWidth = std::clamp(longest + margins + 1, kMinTextWidth,
                                         std::max(kMinTextWidth, area.width() - around.width() - frame - scroll));
        // The lines the text area will lay out at that width, each wrapped as it wraps them.
        // (the text area keeps a cursor's width of its own beside the margins)
        const qreal lineWidth = textWidth - margins - 2;
        // (A Chinese line is as high as the font that has its characters makes it.)
        qreal laidOut = 0;
        for (const QString& line : lines) {
            QTextLayout layout(line, text_->font());
            layout.setTextOption(document->defaultTextOption());
            layout.beginLayout();
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(lineWidth);
                laidOut += l.height();
            }
            layout.endLayout();
        }
        // With a line's room to spare: the text area keeps its last line clear of its edge.
        const int textHeight = int(std::ceil(laidOut)) + margins + metrics.lineSpacing();
        const QSize wanted(textWidth + frame + scroll + around.width(), textHeight + frame + around.height());
        resize(wanted.boundedTo(area).expandedTo(minimumSizeHint()));
    }
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}

}  // namespace vorlix
