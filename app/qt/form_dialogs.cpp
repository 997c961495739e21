#include "app/qt/form_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include "app/picture_list.h"
#include "app/qt/report_dialog.h"
#include "app/qt/window_settings.h"

namespace vorlix {
namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The file dialog, which also takes folders: the folders and files selected in it are
// imported as they are when it is accepted (a folder is entered by a double-click or
// Enter in the list, or by typing its name).
class TImportDialog : public QFileDialog {
public:
    explicit TImportDialog(QWidget* parent) : QFileDialog(parent) {
        // Qt's own dialog, the one that can hand back folders beside files.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setAcceptMode(QFileDialog::AcceptOpen);
        setNameFilters(ImportNameFilters());
        const QString last = Remembered(remembered::kImportFolder).toString();
        if (!last.isEmpty() && QFileInfo(last).isDir()) setDirectory(last);
        FitOnScreen(parent);
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        const auto* typed = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const bool typedFolder =
            typed && !typed->text().isEmpty() && chosen.size() == 1 && QFileInfo(chosen.front()).isDir();
        bool allThere = !chosen.isEmpty();
        for (const QString& c : chosen) allThere = allThere && QFileInfo::exists(c);
        // A typed folder name is gone into, as the dialog always does; what was picked in
        // the list, folders included, is taken.
        if (allThere && !typedFolder) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    // As large as the dialog likes to be, within the screen, so that its buttons are in
    // reach on a small or scaled screen.
    void FitOnScreen(QWidget* parent) {
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        // Room for the frame the desktop draws around it.
        const QSize room = screen->availableGeometry().size() - QSize(16, 48);
        resize(sizeHint().boundedTo(room).expandedTo(minimumSizeHint()));
    }
};

}  // namespace

QStringList ImportNameFilters() {
    QStringList patterns;
    for (const std::string& e : PictureExtensions()) patterns << QStringLiteral("*") + QString::fromStdString(e);
    return {Text("图片 (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'), Text("所有文件 (*)")};
}

QString OverwriteQuestion(int count) {
    return Text("所选的格式会把转换后的图片写回原文件：%1 个原文件将被覆盖，覆盖后无法恢复。\n\n要覆盖这些原文件吗？")
        .arg(count);
}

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
    TImportDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    Remember(remembered::kImportFolder, dialog.directory().absolutePath());
    std::vector<std::string> paths;
    for (const QString& f : dialog.selectedFiles()) {
        const QByteArray bytes = QFile::encodeName(f);
        paths.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    return paths;
}

TOverwriteAnswer TFormDialogs::AskOverwrite(QWidget* parent, int count) {
    QMessageBox box(QMessageBox::Warning, Text("覆盖原文件"), OverwriteQuestion(count), QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* overwrite = box.addButton(Text("覆盖原文件"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(Text("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    auto* again = new QCheckBox(Text("不再询问"), &box);
    box.setCheckBox(again);
    overwrite->setObjectName(QStringLiteral("Overwrite"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    box.exec();
    const bool yes = box.clickedButton() == overwrite;
    return {yes, yes && again->isChecked()};
}

}  // namespace vorlix
