#include "app/qt/picture_list_box.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "app/picture_list.h"
#include "app/qt/row_height_delegate.h"

namespace vorlix {
namespace {

constexpr int kPathRole = Qt::UserRole;

QByteArray PathBytes(const QListWidgetItem* item) { return item->data(kPathRole).toByteArray(); }

std::string ToStd(const QByteArray& bytes) { return std::string(bytes.constData(), static_cast<size_t>(bytes.size())); }

bool CarriesFiles(const QMimeData* mime) { return mime && (mime->hasFormat("text/uri-list") || mime->hasUrls()); }

}  // namespace

TPictureListBox::TPictureListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setUniformItemSizes(true);
    setItemDelegate(new TRowHeightDelegate(this, 14));
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A long path keeps its file name in view; the tooltip holds it whole.
    setTextElideMode(Qt::ElideMiddle);
}

int TPictureListBox::LowerRow(const std::string& path, bool upper) const {
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const std::string at = PathAt(mid);
        if (upper ? !PictureOrderLess(path, at) : PictureOrderLess(at, path)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

void TPictureListBox::AddPath(const std::string& path) {
    // After the entries that sort equal, so a repeated path shows after its first copy.
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    auto* item = new QListWidgetItem(QFile::decodeName(bytes));
    item->setData(kPathRole, bytes);
    item->setToolTip(item->text());
    insertItem(LowerRow(path, true), item);
}

std::vector<int> TPictureListBox::RowsOf(const std::string& path) const {
    std::vector<int> rows;
    for (int row = LowerRow(path, false); row < count() && PathAt(row) == path; ++row) rows.push_back(row);
    return rows;
}

void TPictureListBox::AddPaths(const std::vector<std::string>& paths) {
    setUpdatesEnabled(false);
    for (const std::string& p : paths) AddPath(p);
    setUpdatesEnabled(true);
}

std::vector<std::string> TPictureListBox::Paths() const {
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count()));
    for (int i = 0; i < count(); ++i) paths.push_back(PathAt(i));
    return paths;
}

std::string TPictureListBox::PathAt(int row) const { return ToStd(PathBytes(item(row))); }

int TPictureListBox::DeleteSelected() {
    int deleted = 0;
    for (int i = count() - 1; i >= 0; --i) {
        if (item(i)->isSelected()) {
            delete takeItem(i);
            ++deleted;
        }
    }
    return deleted;
}

void TPictureListBox::SetOutcome(const std::string& path, const QString& outcome) {
    for (int row : RowsOf(path)) {
        QListWidgetItem* entry = item(row);
        entry->setToolTip(entry->text() + QLatin1Char('\n') + outcome);
    }
}

std::vector<std::string> TPictureListBox::DroppedPaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime) return paths;
    if (mime->hasFormat("text/uri-list")) {
        for (QByteArray line : mime->data("text/uri-list").split('\n')) {
            line = line.trimmed();
            if (line.isEmpty() || line.startsWith('#')) continue;
            if (!line.startsWith("file:")) continue;
            QByteArray rest = line.mid(5);
            if (rest.startsWith("//")) {
                // file://host/path: only this machine's files ("" or "localhost") are ours.
                const qsizetype slash = rest.indexOf('/', 2);
                if (slash < 0) continue;
                const QByteArray host = rest.mid(2, slash - 2);
                if (!host.isEmpty() && host != "localhost") continue;
                rest = rest.mid(slash);
            }
            if (!rest.startsWith('/')) continue;
            paths.push_back(ToStd(QByteArray::fromPercentEncoding(rest)));
        }
        return paths;
    }
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths.push_back(ToStd(QFile::encodeName(url.toLocalFile())));
    return paths;
}

void TPictureListBox::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void TPictureListBox::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesFiles(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void TPictureListBox::dropEvent(QDropEvent* event) {
    if (!CarriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit FilesDropped(DroppedPaths(event->mimeData()));
}

void TPictureListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit DoubleClicked();
}

void TPictureListBox::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit EnterPressed();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

}  // namespace vorlix
