#pragma once
// The run's report: the text in a read-only area the user can scroll, select and copy, with
// an information icon and one OK button, as large as the text needs within the screen. A
// report of a hundred thousand failures opens as quickly as a short one: the text area lays
// out only what it shows.
#include <QDialog>

class QPlainTextEdit;

namespace vorlix {

class TReportDialog : public QDialog {
    Q_OBJECT
public:
    // text with "\r\n" or "\n" line ends.
    TReportDialog(QWidget* parent, const QString& caption, const QString& text);
    QPlainTextEdit* TextArea() const { return text_; }

private:
    QPlainTextEdit* text_;
};

}  // namespace vorlix
