#pragma once
#include <QStyledItemDelegate>

namespace vorlix {

// Every row of a list or a drop-down the same height, as the window was laid out.
class TRowHeightDelegate : public QStyledItemDelegate {
public:
    TRowHeightDelegate(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(height_);
        return s;
    }

private:
    int height_;
};

}  // namespace vorlix
