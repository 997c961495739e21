#pragma once
// The list of pictures to convert: kept sorted by the picture list's own order, duplicates
// allowed, several entries selectable, and a target for files dropped from a file manager.
#include <QListWidget>
#include <string>
#include <vector>

class QMimeData;

namespace vorlix {

class TPictureListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TPictureListBox(QWidget* parent);

    // Paths are kept as the bytes the file system gave, whatever their encoding; the shown
    // text is only their decoded form.
    void AddPath(const std::string& path);
    void AddPaths(const std::vector<std::string>& paths);
    std::vector<std::string> Paths() const;
    std::string PathAt(int row) const;
    // The rows holding path (repeats sit side by side in the sorted list).
    std::vector<int> RowsOf(const std::string& path) const;
    // Deletes the selected entries; returns how many went.
    int DeleteSelected();
    // What the last run did with path, shown under it in its entries' tooltip.
    void SetOutcome(const std::string& path, const QString& outcome);

    // The local paths a drop carries, byte for byte (text/uri-list is read raw so that
    // names which are not valid UTF-8 survive).
    static std::vector<std::string> DroppedPaths(const QMimeData* mime);

signals:
    void FilesDropped(const std::vector<std::string>& paths);
    // A double-click anywhere in the list, on an entry or not.
    void DoubleClicked();
    // Enter or Return pressed in the list.
    void EnterPressed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The first row whose path does not sort before path (upper: after path).
    int LowerRow(const std::string& path, bool upper) const;
};

}  // namespace vorlix
