#include "app/qt/form_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace vorlix {
namespace {

// A report that lists thousands of failed files would make a box taller than the screen:
// beyond this many lines the box shows the head and keeps the whole text in its details.
constexpr int kReportLinesShown = 30;

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, QString(), QMessageBox::Ok, parent);
    // Paths are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = shown.split('\n');
    if (lines.size() > kReportLinesShown) {
        box.setText(lines.mid(0, kReportLinesShown).join('\n'));
        box.setDetailedText(shown);
    } else {
        box.setText(shown);
    }
    box.exec();
}

}  // namespace

void TFormDialogs::ShowReport(QWidget* parent, const QString& caption, const QString& text) {
    ShowBox(parent, QMessageBox::Information, caption, text);
}

void TFormDialogs::ShowError(QWidget* parent, const QString& caption, const QString& text) {
    ShowBox(parent, QMessageBox::Critical, caption, text);
}

std::optional<std::vector<std::string>> TFormDialogs::AskImportPaths(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> paths;
    for (const QString& f : dialog.selectedFiles()) {
        const QByteArray bytes = QFile::encodeName(f);
        paths.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return paths;
}

}  // namespace vorlix
