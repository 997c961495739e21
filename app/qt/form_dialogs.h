#pragma once
// The window's modal boxes and its file dialog, behind one seam: the tests replace them to
// read what would be shown and to answer the dialog.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vorlix {

// The answer to the question before a run that would write over listed pictures.
struct TOverwriteAnswer {
    bool overwrite = false;     // 覆盖原文件; false for 取消 (and for closing the box)
    bool dontAskAgain = false;  // the box's 不再询问 was checked
};

class TFormDialogs {
public:
    virtual ~TFormDialogs() = default;
    // The run's report: an information box with the text to scroll and copy and one OK
    // button; returns when it is closed.
    virtual void ShowReport(QWidget* parent, const QString& caption, const QString& text);
    // An error that left a handler: a stop box with one OK button.
    virtual void ShowError(QWidget* parent, const QString& caption, const QString& text);
    // The import dialog: several files and folders, the pictures the list takes or every
    // file; nothing when cancelled. Paths come back as the file system's bytes. It opens in
    // the folder it was last left in.
    virtual std::optional<std::vector<std::string>> AskImportPaths(QWidget* parent);
    // Before a run whose pictures would be written over count listed originals: asks
    // whether to go on, 取消 being the default.
    virtual TOverwriteAnswer AskOverwrite(QWidget* parent, int count);
};

// The question's text for count originals.
QString OverwriteQuestion(int count);
// The import dialog's filters: the pictures the list takes, then every file.
QStringList ImportNameFilters();

}  // namespace vorlix
