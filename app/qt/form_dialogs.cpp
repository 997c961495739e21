#include "app/qt/form_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "app/qt/report_dialog.h"

namespace vorlix {

void TFormDialogs::ShowReport(QWidget* parent, const QString& caption, const QString& text) {
    TReportDialog box(parent, caption, text);
    box.exec();
}

void TFormDialogs::ShowError(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, QString(), QMessageBox::Ok, parent);
    // A path in the message is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    box.exec();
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
