#pragma once
// A group box drawn as the window was designed: its title sits in the frame's top line, so
// the controls placed at the designed positions (a few pixels below the box's top) lie
// inside the frame instead of on it. The frame keeps off the box's edges, so a box at the
// window's edge does not run into it.
#include <QGroupBox>

namespace vorlix {

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    TGroupBox(const QString& title, QWidget* parent);

    // In the box's own coordinates: where the title is written, and the frame's outer edge.
    QRect TitleRect() const;
    QRect FrameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorlix
