/*
 * Steps a bounded number shown in a line edit, from two arrow buttons or the edit's Up and Down
 * keys. Both ways meet in Step, which first adopts a number typed in the edit and then goes
 * through SetPosition, where the range is applied and the text rewritten. Typing alone leaves
 * position_ as it was until the next step.
 */
#include "app/qt/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "platform/strings.h"

namespace vorlix {

TUpDown::TUpDown(QWidget* parent, int min, int max, int position)
    : QWidget(parent),
      min_(min),
      max_(max),
      position_(std::clamp(position, min, max)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    for (QToolButton* b : {up_, down_}) {
        // Holding an arrow down keeps stepping; without focus of its own, a click leaves the caret
        // in the edit.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(7, 7));
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // What a screen reader calls the arrows.
    up_->setAccessibleName(QString::fromUtf8("增大"));
    down_->setAccessibleName(QString::fromUtf8("减小"));
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusPolicy(Qt::NoFocus);
}

void TUpDown::Associate(QLineEdit* edit) {
    // The previous edit must lose the filter, or its keys would still pass through here. Null just
    // detaches.
    if (edit_) edit_->removeEventFilter(this);
    edit_ = edit;
    if (edit_) {
        edit_->installEventFilter(this);
        edit_->setText(QString::number(position_));
    }
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    if (edit_) edit_->setText(QString::number(position_));
}

void TUpDown::Step(int delta) {
    // Start from what the user typed when it is a number, so typing 250 and pressing up
    // gives 251; a text that is no number steps from the last position instead.
    if (edit_) {
        int32_t typed = 0;
        // Clamped before the step too: with a maximum of 100, a typed 500 becomes 100, so down
        // gives 99 and up stays at 100.
        if (TryStrToInt(edit_->text().toStdString(), typed)) position_ = std::clamp<int>(typed, min_, max_);
    }
    SetPosition(position_ + delta);
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // Consumed, so the edit does not handle the key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlix
