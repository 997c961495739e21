#pragma once
// A spinner beside an edit: its arrows step the number in the edit, but the edit itself
// stays free text (the run decides later whether the text is a number).
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace vorlix {

class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QWidget* parent, int min, int max, int position);

    // The edit this spinner writes its position into; its Up and Down keys step too.
    void Associate(QLineEdit* edit);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetPosition(int position);
    // One step up (+1) or down (-1) from the number the edit shows, kept within range.
    void Step(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int min_;
    int max_;
    int position_;
    QLineEdit* edit_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace vorlix
