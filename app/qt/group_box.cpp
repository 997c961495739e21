#include "app/qt/group_box.h"

#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

namespace vorlix {
namespace {

// The frame keeps this far from the box's left, right and bottom edges; the title starts
// this far inside the frame, with a gap of kTitleGap on either side of its text.
constexpr int kFrameInset = 2;
constexpr int kTitleIndent = 6;
constexpr int kTitleGap = 2;

}  // namespace

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect TGroupBox::TitleRect() const {
    const QFontMetrics metrics = fontMetrics();
    const int width = metrics.horizontalAdvance(title()) + 2 * kTitleGap;
    return QRect(kFrameInset + kTitleIndent, 0, width, metrics.height());
}

QRect TGroupBox::FrameRect() const {
    // The top line runs through the middle of the title.
    const int top = fontMetrics().height() / 2;
    return QRect(kFrameInset, top, width() - 2 * kFrameInset, height() - top - kFrameInset);
}

void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect title = TitleRect();

    painter.save();
    // The frame's top line stops on either side of the title; an etched line, as the
    // window's boxes were drawn.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(title)));
    qDrawShadeRect(&painter, FrameRect(), palette(), true, 1, 0);
    painter.restore();

    style()->drawItemText(&painter, title.adjusted(kTitleGap, 0, -kTitleGap, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          palette(), isEnabled(), this->title(), QPalette::WindowText);
}

}  // namespace vorlix
