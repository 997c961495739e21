#pragma once
// The window's modal boxes and its file dialog, behind one seam: the tests replace them to
// read what would be shown and to answer the dialog.
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vorlix {

class TFormDialogs {
public:
    virtual ~TFormDialogs() = default;
    // The run's report: an information box with the text to scroll and copy and one OK
    // button; returns when it is closed.
    virtual void ShowReport(QWidget* parent, const QString& caption, const QString& text);
    // An error that left a handler: a stop box with one OK button.
    virtual void ShowError(QWidget* parent, const QString& caption, const QString& text);
    // The import dialog: several files, every kind of file shown; nothing when cancelled.
    // Paths come back as the file system's bytes.
    virtual std::optional<std::vector<std::string>> AskImportPaths(QWidget* parent);
};

}  // namespace vorlix
