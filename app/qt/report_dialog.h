#pragma once
// The run's report: the text in a read-only area the user can scroll, select and copy, with
// an information icon and one OK button, as large as the text needs within the screen.
#include <QDialog>

class QTextEdit;

namespace vorlix {

class TReportDialog : public QDialog {
    Q_OBJECT
public:
    // text with "\r\n" or "\n" line ends.
    TReportDialog(QWidget* parent, const QString& caption, const QString& text);
    QTextEdit* TextArea() const { return text_; }

private:
    QTextEdit* text_;
};

}  // namespace vorlix
